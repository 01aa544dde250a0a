#pragma once
// FIT: the file header with its fields, every definition and data message and
// the file CRC as parts; the time stamp of every data message, the file_id and
// session facts and every record position as fields. Reads the record layer of
// the FIT decoder and checks no CRC.
#include <cstdint>
#include <optional>
#include <string>

#include "core/byte_reader.hpp"
#include "core/result.hpp"
#include "ingest/fit/records.hpp"
#include "studio/structure/structure.hpp"

namespace orv::studio {

core::Result<void> fit_structure(Structure& structure, const core::ByteReader& bytes);

// "file_id", "record", ... by global message number; "message {}" for others.
std::string fit_message_name(uint16_t global_number);

struct FitMessageTimestamp {
  bool usable = false;  // the message carried a valid 4-byte field 253
  uint32_t raw = 0;     // its value in FIT seconds
};

// The part and the fields of one data message whose header byte is at
// `header_offset`. `compressed_time` is the time the compressed header gives
// (FIT seconds), when it gives one.
FitMessageTimestamp fit_messages(const core::ByteReader& bytes, uint64_t header_offset,
                                 const ingest::FitMessageDefinition& definition,
                                 std::optional<uint32_t> compressed_time, Structure& structure);

}  // namespace orv::studio
