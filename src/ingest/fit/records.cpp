/*
 * Splits the data part of a FIT file into records and checks their extents without interpreting
 * any value. The scanner keeps a position and up to 16 definitions by local type; a definition
 * message fills or replaces one, and a data message takes its length from the one its header
 * names. A record is handed out as data only when all its fields fit, so readers can take the
 * bytes without checking again. The end and a failure are kept and repeated by later calls.
 */
#include "ingest/fit/records.hpp"

#include <algorithm>

namespace orv::ingest {

uint64_t FitMessageDefinition::fields_size() const {
  uint64_t n = 0;
  for (const auto& f : fields) n += f.size;
  return n;
}

uint64_t FitMessageDefinition::developer_size() const {
  uint64_t n = 0;
  for (const auto& f : developer_fields) n += f.size;
  return n;
}

// Tells what the definition lists, not whether a message holds a valid value there.
bool FitMessageDefinition::has_field(uint8_t number) const {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.number == number; });
}

// Added in 64 bits, so a data size near the 32-bit maximum cannot wrap to a small end.
uint64_t FitFileHeader::data_end(uint64_t file_size) const {
  uint64_t wanted = uint64_t{header_size} + data_size;
  return std::min(file_size, wanted);
}

std::optional<FitFileHeader> read_fit_file_header(const core::ByteReader& bytes) {
  // This check covers all the dereferences below, the last of which reads bytes 8 to 11.
  if (bytes.size() < 12) return std::nullopt;
  FitFileHeader h;
  h.header_size = *bytes.u8(0);
  h.data_size = *bytes.u32le(4);
  h.has_signature = bytes.text(8, 4) == std::string_view(".FIT");
  return h;
}

// Bit 7 decides the layout. 0xA5 is compressed with local type 1 and offset 5; 0x63 is a
// definition with developer fields for local type 3. On a normal data header bit 5 is ignored.
FitRecordHeader parse_fit_record_header(uint8_t b) {
  FitRecordHeader h;
  if (b & 0x80) {
    h.compressed = true;
    h.local_type = static_cast<uint8_t>((b >> 5) & 0x3);
    h.time_offset = static_cast<uint8_t>(b & 0x1F);
  } else {
    h.definition = (b & 0x40) != 0;
    h.developer_data = h.definition && (b & 0x20) != 0;
    h.local_type = static_cast<uint8_t>(b & 0x0F);
  }
  return h;
}

// With last 1000 the low bits are 8 and the base is 992. Offset 10 gives 1002; offset 5 is below
// 8, so it has rolled over and gives 997 + 32 = 1029. An equal offset means the same second.
uint32_t fit_compressed_time(uint32_t last, uint8_t offset) {
  uint32_t t = (last & ~uint32_t{0x1F}) + offset;
  if ((last & 0x1F) > offset) t += 32;
  return t;
}

// Both bounds are cut to the byte count, so a position that passes them can be read.
FitRecordScanner::FitRecordScanner(core::ByteReader bytes, uint64_t start, uint64_t data_end, uint64_t limit)
    : bytes_(bytes), pos_(start), data_end_(std::min(data_end, bytes.size())), limit_(std::min(limit, bytes.size())) {}

const FitMessageDefinition* FitRecordScanner::definition(uint8_t local_type) const {
  if (local_type >= definitions_.size() || !definitions_[local_type]) return nullptr;
  return &*definitions_[local_type];
}

// The position moves only after success. Each record takes at least its header byte, so a loop
// over next() comes to an end.
FitRecord FitRecordScanner::next() {
  if (last_) return *last_;
  if (pos_ >= data_end_) {
    FitRecord r;
    r.kind = FitRecordKind::end;
    r.header_offset = r.content_offset = r.end = pos_;
    last_ = r;
    return r;
  }
  uint64_t at = pos_;
  FitRecordHeader header = parse_fit_record_header(*bytes_.u8(at));
  FitRecord r = header.definition ? read_definition(at, header) : read_data(at, header);
  if (r.kind == FitRecordKind::failure) last_ = r;
  else pos_ = r.end;
  return r;
}

// Builds the definition aside and stores it once complete, so a cut message leaves the earlier
// definition for that local type in place.
FitRecord FitRecordScanner::read_definition(uint64_t at, FitRecordHeader header) {
  FitRecord r;
  r.header_offset = at;
  r.header = header;
  r.content_offset = at + 1;
  auto cut = [&](FitFailure why, uint64_t offset) {
    r.kind = FitRecordKind::failure;
    r.failure = why;
    r.failure_offset = offset;
    return r;
  };
  // reserved, architecture, global number (2), field count
  const uint64_t items[4][2] = {{at + 1, 1}, {at + 2, 1}, {at + 3, 2}, {at + 5, 1}};
  // The items are checked one by one, so the failure offset names the first that does not fit
  // rather than the start of the record. This also covers the fixed reads below.
  for (const auto& item : items)
    if (!fits(item[0], item[1])) return cut(FitFailure::definition_cut, item[0]);
  FitMessageDefinition def;
  uint8_t arch = *bytes_.u8(at + 2);
  // Any architecture byte other than 1 is read as little-endian. It must be known before the
  // global number, which is itself stored in that order.
  def.big_endian = arch == 1;
  def.global_number = def.big_endian ? *bytes_.u16be(at + 3) : *bytes_.u16le(at + 3);
  uint8_t count = *bytes_.u8(at + 5);
  uint64_t p = at + 6;
  def.fields.reserve(count);
  for (uint8_t i = 0; i < count; ++i, p += 3) {
    if (!fits(p, 3)) return cut(FitFailure::definition_cut, p);
    def.fields.push_back({*bytes_.u8(p), *bytes_.u8(p + 1), *bytes_.u8(p + 2)});
  }
  if (header.developer_data) {
    if (!fits(p, 1)) return cut(FitFailure::developer_count_cut, p);
    uint8_t dev_count = *bytes_.u8(p);
    ++p;
    def.developer_fields.reserve(dev_count);
    for (uint8_t i = 0; i < dev_count; ++i, p += 3) {
      if (!fits(p, 3)) return cut(FitFailure::definition_cut, p);
      def.developer_fields.push_back({*bytes_.u8(p), *bytes_.u8(p + 1), *bytes_.u8(p + 2)});
    }
  }
  // Overwrites the slot that records returned earlier may point to, which is why their definition
  // pointer lasts only until the next call.
  definitions_[header.local_type] = std::move(def);
  r.kind = FitRecordKind::definition;
  r.definition = &*definitions_[header.local_type];
  r.end = p;
  return r;
}

// Walks the sizes only. With fields of 4, 4 and 1 bytes the record ends 10 bytes after its start,
// header included.
FitRecord FitRecordScanner::read_data(uint64_t at, FitRecordHeader header) {
  FitRecord r;
  r.header_offset = at;
  r.header = header;
  r.content_offset = at + 1;
  const FitMessageDefinition* def = definition(header.local_type);
  if (!def) {
    r.kind = FitRecordKind::failure;
    r.failure = FitFailure::no_definition;
    r.failure_offset = at;
    return r;
  }
  r.definition = def;
  uint64_t p = at + 1;
  // Moves p only when the field fits, so on failure p still points at the start of the field that
  // was cut.
  auto check = [&](uint8_t size) {
    if (!fits(p, size)) return false;
    p += size;
    return true;
  };
  for (const auto& f : def->fields) {
    if (!check(f.size)) {
      r.kind = FitRecordKind::failure;
      r.failure = FitFailure::data_cut;
      r.failure_offset = p;
      return r;
    }
  }
  for (const auto& f : def->developer_fields) {
    if (!check(f.size)) {
      r.kind = FitRecordKind::failure;
      r.failure = FitFailure::data_cut;
      r.failure_offset = p;
      return r;
    }
  }
  r.kind = FitRecordKind::data;
  r.end = p;
  return r;
}

}  // namespace orv::ingest
