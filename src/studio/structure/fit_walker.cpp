/*
 * Walks a FIT file record by record and lists its header, definitions, data messages and CRC as
 * parts, with selected values as fields. fit_structure drives the record scanner and carries the
 * last known time from message to message, since compressed headers hold only an offset to it.
 * fit_messages handles a single data message: it adds the part, settles the time stamp and passes
 * file_id, session and record messages to their own readers. Those look fields up through
 * find_field, because the layout of a message is known only from its definition. On an error, the
 * parts and fields added so far stay in the Structure.
 */
#include "studio/structure/fit_walker.hpp"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/number_text.hpp"

namespace orv::studio {

namespace {

using ingest::FitFieldDefinition;
using ingest::FitMessageDefinition;

constexpr uint8_t kTimestampField = 253;
constexpr double kFitEpoch = ingest::kFitEpochUnixOffset;

struct NamedMessage {
  uint16_t number;
  const char* name;
};

constexpr std::array<NamedMessage, 25> kMessageNames = {{
    {0, "file_id"},
    {1, "capabilities"},
    {2, "device_settings"},
    {3, "user_profile"},
    {7, "zones_target"},
    {12, "sport"},
    {18, "session"},
    {19, "lap"},
    {20, "record"},
    {21, "event"},
    {22, "source"},
    {23, "device_info"},
    {26, "workout"},
    {34, "activity"},
    {49, "file_creator"},
    {55, "monitoring"},
    {78, "hrv"},
    {101, "length"},
    {104, "device_aux_battery_info"},
    {113, "segment_lap"},
    {140, "physiological_metrics"},
    {141, "epo_status"},
    {206, "field_description"},
    {207, "developer_data_id"},
    {216, "time_in_zone"},
}};

// Where a field of a data message lies: its definition and its first byte.
struct FieldAt {
  // Points into the definition that was searched, so it must not outlive it. Null means the
  // message has no such field, which the read functions test before they use the offset.
  const FitFieldDefinition* definition = nullptr;
  uint64_t offset = 0;
};

// The first field of that number in the message, or none.
FieldAt find_field(const FitMessageDefinition& def, uint64_t content_start, uint8_t number) {
  // Fields lie back to back in definition order, so a field starts where the sizes before it end.
  // With sizes 4, 4 and 2 the third starts at content_start + 8. Developer fields are not
  // searched.
  uint64_t p = content_start;
  for (const auto& f : def.fields) {
    if (f.number == number) return {&f, p};
    p += f.size;
  }
  return {};
}

std::optional<uint64_t> read_unsigned(const core::ByteReader& bytes, const FieldAt& at, bool big_endian) {
  if (!at.definition) return std::nullopt;
  uint8_t size = at.definition->size;
  // Other sizes, such as those of strings and arrays, give no value.
  if (size != 1 && size != 2 && size != 4) return std::nullopt;
  return big_endian ? bytes.uint_be_n(at.offset, size) : bytes.uint_le_n(at.offset, size);
}

std::optional<uint32_t> read_u32(const core::ByteReader& bytes, const FieldAt& at, bool big_endian) {
  // The exact size matters: reading 4 bytes from a shorter field would take in its neighbour.
  if (!at.definition || at.definition->size != 4) return std::nullopt;
  return big_endian ? bytes.u32be(at.offset) : bytes.u32le(at.offset);
}

std::optional<int32_t> read_i32(const core::ByteReader& bytes, const FieldAt& at, bool big_endian) {
  if (!at.definition || at.definition->size != 4) return std::nullopt;
  return big_endian ? bytes.i32be(at.offset) : bytes.i32le(at.offset);
}

// The field must have been found, as the definition is dereferenced without a test. Callers get
// here only after a successful read.
std::vector<FieldRange> range_of(const FieldAt& at) { return {{at.offset, at.offset + at.definition->size}}; }

void file_id_fields(const core::ByteReader& bytes, const FitMessageDefinition& def, uint64_t content,
                    std::optional<uint32_t> part, Structure& s) {
  struct Wanted {
    uint8_t number;
    const char* name;
  };
  static constexpr Wanted kWanted[] = {
      {1, "fit.file_id.manufacturer"},
      {2, "fit.file_id.product"},
      {3, "fit.file_id.serial_number"},
      {4, "fit.file_id.time_created"},
  };
  for (const auto& w : kWanted) {
    FieldAt at = find_field(def, content, w.number);
    auto v = read_unsigned(bytes, at, def.big_endian);
    if (!v) continue;
    // FIT marks an unset unsigned field by setting all its bits. For a 2-byte field that is (1 <<
    // 16) - 1 = 65535.
    uint64_t all_set = at.definition->size == 8 ? UINT64_MAX : (uint64_t{1} << (8 * at.definition->size)) - 1;
    if (*v == all_set) continue;
    // A serial number uses 0 for "not set".
    if (w.number == 3 && *v == 0) continue;
    double value = static_cast<double>(*v);
    // FIT seconds count from FIT's own epoch; the offset makes them Unix seconds.
    if (w.number == 4) value += kFitEpoch;
    add_field(s, w.name, value, range_of(at), std::nullopt, part);
  }
}

void session_fields(const core::ByteReader& bytes, const FitMessageDefinition& def, uint64_t content,
                    std::optional<uint32_t> part, Structure& s) {
  struct Wanted {
    uint8_t number;
    const char* name;
    double divisor;
    double addend;
  };
  // The result is raw / divisor + addend. A raw elapsed time of 3600000 ms gives 3600 s, and a raw
  // distance of 123456 cm gives 1234.56 m.
  static constexpr Wanted kWanted[] = {
      {2, "fit.session.start_time", 1, kFitEpoch},
      {7, "fit.session.total_elapsed_time", 1000, 0},
      {9, "fit.session.total_distance", 100, 0},
  };
  for (const auto& w : kWanted) {
    FieldAt at = find_field(def, content, w.number);
    auto v = read_u32(bytes, at, def.big_endian);
    if (!v || *v == 0xFFFFFFFFu) continue;
    add_field(s, w.name, static_cast<double>(*v) / w.divisor + w.addend, range_of(at), std::nullopt, part);
  }
}

void record_fields(const core::ByteReader& bytes, const FitMessageDefinition& def, uint64_t content,
                   std::optional<uint32_t> part, Structure& s) {
  FieldAt lat_at = find_field(def, content, 0);
  FieldAt lon_at = find_field(def, content, 1);
  auto lat = read_i32(bytes, lat_at, def.big_endian);
  auto lon = read_i32(bytes, lon_at, def.big_endian);
  // 0x7FFFFFFF is the unset value of a signed 32-bit field. A position is added only when both
  // halves are valid.
  if (!lat || !lon || *lat == 0x7FFFFFFF || *lon == 0x7FFFFFFF) return;
  // Coordinates are stored in semicircles, where 2^31 stands for 180 degrees: 1073741824 * 180 /
  // 2147483648 = 90.
  double lat_deg = static_cast<double>(*lat) * 180.0 / 2147483648.0;
  double lon_deg = static_cast<double>(*lon) * 180.0 / 2147483648.0;
  std::string text = core::shortest_positional(lat_deg);
  text += ',';
  text += core::shortest_positional(lon_deg);
  // The number is the latitude; the text holds latitude and longitude, and each has its own range.
  add_field(s, "fit.record.position", lat_deg,
            {{lat_at.offset, lat_at.offset + 4}, {lon_at.offset, lon_at.offset + 4}}, std::move(text), part);
}

// Offsets are absolute, as the header opens the file. The caller has made sure that it has at
// least 12 bytes; the CRC exists only in headers of 14 bytes or more.
void add_header_parts(Structure& s, uint8_t header_size) {
  auto header = add_part(s, std::nullopt, "file header", "header", 0, header_size);
  add_part(s, header, "header size", "field", 0, 1);
  add_part(s, header, "protocol version", "field", 1, 2);
  add_part(s, header, "profile version", "field", 2, 4);
  add_part(s, header, "data size", "field", 4, 8);
  add_part(s, header, "\".FIT\"", "field", 8, 12);
  if (header_size >= 14) add_part(s, header, "header CRC", "field", 12, 14);
}

}  // namespace

std::string fit_message_name(uint16_t global_number) {
  for (const auto& m : kMessageNames)
    if (m.number == global_number) return m.name;
  return fmt::format("message {}", global_number);
}

FitMessageTimestamp fit_messages(const core::ByteReader& bytes, uint64_t header_offset,
                                 const FitMessageDefinition& def, std::optional<uint32_t> compressed_time,
                                 Structure& s) {
  // The message's content starts right after its one-byte record header.
  const uint64_t content = header_offset + 1;
  // Developer fields follow the ordinary ones, so they count towards the part's length although no
  // value is read from them.
  const uint64_t end = content + def.fields_size() + def.developer_size();
  std::string name = fit_message_name(def.global_number);
  auto part = add_part_named(s, std::nullopt, "data: " + name, "message", header_offset, end);

  FitMessageTimestamp result;
  FieldAt ts_at = find_field(def, content, kTimestampField);
  auto ts = read_u32(bytes, ts_at, def.big_endian);
  std::string ts_name = "fit." + name + ".timestamp";
  // The message's own time stamp wins over the compressed one. Only this case is reported as
  // usable; the caller already keeps the compressed time itself.
  if (ts && *ts != 0xFFFFFFFFu) {
    add_field(s, std::move(ts_name), static_cast<double>(*ts) + kFitEpoch, range_of(ts_at), std::nullopt, part);
    result = {true, *ts};
  } else if (compressed_time) {
    // The range is the record header byte, because that is where the time offset is stored.
    add_field(s, std::move(ts_name), static_cast<double>(*compressed_time) + kFitEpoch,
              {{header_offset, header_offset + 1}}, std::string("compressed timestamp"), part);
  }

  // These are the global numbers of file_id, session and record, the same as in kMessageNames.
  switch (def.global_number) {
    case 0:
      file_id_fields(bytes, def, content, part, s);
      break;
    case 18:
      session_fields(bytes, def, content, part, s);
      break;
    case 20:
      record_fields(bytes, def, content, part, s);
      break;
    default:
      break;
  }
  return result;
}

core::Result<void> fit_structure(Structure& s, const core::ByteReader& bytes) {
  const uint64_t n = bytes.size();
  auto header = ingest::read_fit_file_header(bytes);
  if (!header) return core::err("shorter than a FIT header");
  const uint8_t h = header->header_size;
  // The fixed header fields take 12 bytes. Checking the size first keeps the header parts within
  // the file.
  if (h < 12 || h > n) return core::err("FIT header size out of range");
  add_header_parts(s, h);

  const uint64_t data_end = header->data_end(n);
  // Messages are checked against the file's end, not the data end, so a last
  // message that crosses the data end is still taken.
  ingest::FitRecordScanner scanner(bytes, h, data_end, n);
  // Base for compressed headers. It stays empty until a message with a valid time stamp of its own
  // is seen.
  std::optional<uint32_t> last_time;
  for (;;) {
    ingest::FitRecord rec = scanner.next();
    if (rec.kind == ingest::FitRecordKind::end) break;
    const uint64_t at = rec.header_offset;
    if (rec.kind == ingest::FitRecordKind::failure) {
      switch (rec.failure) {
        case ingest::FitFailure::definition_cut:
          return core::err(fmt::format("definition at byte {} runs past the end", at));
        case ingest::FitFailure::developer_count_cut:
          return core::err("developer field count past the end");
        case ingest::FitFailure::no_definition:
          if (rec.header.compressed) return core::err(fmt::format("compressed header at byte {} with no definition", at));
          return core::err(fmt::format("data message at byte {} with no definition", at));
        // Both cases share one text, so a failure that carries no reason ends the walk too.
        case ingest::FitFailure::data_cut:
        case ingest::FitFailure::none:
          return core::err(fmt::format("data message at byte {} runs past the end", at));
      }
    }
    if (rec.kind == ingest::FitRecordKind::definition) {
      const FitMessageDefinition& def = *rec.definition;
      add_part_named(s, std::nullopt,
                     fmt::format("definition: {} (local {})", fit_message_name(def.global_number),
                                 rec.header.local_type),
                     "definition", at, rec.end);
      continue;
    }
    if (rec.header.compressed) {
      std::optional<uint32_t> time;
      if (last_time) {
        // The result becomes the new base, so a run of compressed headers moves the time on step
        // by step. Without a base, the message is still listed but gets no time from its header.
        last_time = ingest::fit_compressed_time(*last_time, rec.header.time_offset);
        time = last_time;
      }
      fit_messages(bytes, at, *rec.definition, time, s);
    } else {
      FitMessageTimestamp ts = fit_messages(bytes, at, *rec.definition, std::nullopt, s);
      if (ts.usable) last_time = ts.raw;
    }
  }

  // Testing data_end <= n first keeps the unsigned subtraction from wrapping. The CRC is listed
  // only if both its bytes are there.
  if (data_end <= n && n - data_end >= 2) add_part(s, std::nullopt, "file CRC", "crc", data_end, data_end + 2);
  // This check comes last, so a truncated file still shows what could be read before the error is
  // returned. The sum is taken in 64 bits and cannot wrap.
  if (n < uint64_t{h} + header->data_size) return core::err("the file is shorter than its header's data size");
  return {};
}

}  // namespace orv::studio
