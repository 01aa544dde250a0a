#pragma once
// The record layer of a FIT file: the file header, record headers, definitions
// and data messages, each with its byte offsets. The decoder and the byte
// structure walker read through this; each turns failures into its own texts.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_reader.hpp"

namespace orv::ingest {

// FIT seconds count from 1989-12-31T00:00:00Z.
inline constexpr uint32_t kFitEpochUnixOffset = 631065600;

struct FitFieldDefinition {
  uint8_t number = 0;
  uint8_t size = 0;
  uint8_t base_type = 0;  // as written, high bit included
  bool operator==(const FitFieldDefinition&) const = default;
};

struct FitDeveloperFieldDefinition {
  uint8_t number = 0;
  uint8_t size = 0;
  uint8_t developer_index = 0;
  bool operator==(const FitDeveloperFieldDefinition&) const = default;
};

struct FitMessageDefinition {
  std::vector<FitFieldDefinition> fields;
  std::vector<FitDeveloperFieldDefinition> developer_fields;
  uint16_t global_number = 0;
  bool big_endian = false;  // the architecture byte was 1

  uint64_t fields_size() const;
  uint64_t developer_size() const;
  bool has_field(uint8_t number) const;
};

struct FitFileHeader {
  uint8_t header_size = 0;
  uint32_t data_size = 0;   // little-endian at bytes 4..7
  bool has_signature = false;  // bytes 8..11 are ".FIT"
  // Where the records end: the smaller of the file length and header size + data size.
  uint64_t data_end(uint64_t file_size) const;
};

// The first 12 bytes read as a header; nothing when the file is shorter. The
// header size is not checked here: callers refuse what they must.
std::optional<FitFileHeader> read_fit_file_header(const core::ByteReader& bytes);

struct FitRecordHeader {
  bool compressed = false;      // bit 7: a data message with a time offset
  bool definition = false;      // bit 6 of a normal header
  bool developer_data = false;  // bit 5 of a normal definition header
  uint8_t local_type = 0;       // bits 5-6 compressed, bits 0-3 normal
  uint8_t time_offset = 0;      // bits 0-4 of a compressed header
};
FitRecordHeader parse_fit_record_header(uint8_t byte);

// The time of a compressed-header message after `last`: the low 5 bits replaced
// by the offset, 32 more when the offset rolled over; unsigned 32-bit arithmetic.
uint32_t fit_compressed_time(uint32_t last, uint8_t offset);

enum class FitRecordKind : uint8_t { definition, data, end, failure };

enum class FitFailure : uint8_t {
  none,
  definition_cut,       // a part of a definition message lies past the limit
  developer_count_cut,  // the developer field count byte lies past the limit
  no_definition,        // a data message whose local type has no definition
  data_cut,             // a value of a data message lies past the limit
};

struct FitRecord {
  FitRecordKind kind = FitRecordKind::end;
  uint64_t header_offset = 0;  // the record header byte
  FitRecordHeader header;
  // definition: the one just read; data: the one the message is read with.
  // Valid until the next call of next().
  const FitMessageDefinition* definition = nullptr;
  uint64_t content_offset = 0;  // the byte after the record header
  uint64_t end = 0;             // just after the record
  FitFailure failure = FitFailure::none;
  uint64_t failure_offset = 0;  // the first byte of the item that did not fit
};

// Walks records from `start` while the position is before `data_end`; every item
// must lie before `limit` (the decoder passes the data end, a walker may pass the
// file length). After a failure or the end, next() gives the same again.
class FitRecordScanner {
 public:
  FitRecordScanner(core::ByteReader bytes, uint64_t start, uint64_t data_end, uint64_t limit);
  FitRecord next();
  const FitMessageDefinition* definition(uint8_t local_type) const;

 private:
  FitRecord read_definition(uint64_t at, FitRecordHeader header);
  FitRecord read_data(uint64_t at, FitRecordHeader header);
  bool fits(uint64_t offset, uint64_t len) const { return offset <= limit_ && len <= limit_ - offset; }

  core::ByteReader bytes_;
  uint64_t pos_;
  uint64_t data_end_;
  uint64_t limit_;
  std::array<std::optional<FitMessageDefinition>, 16> definitions_;
  std::optional<FitRecord> last_;
};

}  // namespace orv::ingest
