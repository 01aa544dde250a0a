#pragma once
// The first reader of every record: what the file system states about the file,
// its digest, and the format recognised from its leading bytes. It reads
// nothing itself; everything comes from the entry and the digest.
#include <optional>
#include <string_view>

#include "studio/model/source.hpp"
#include "studio/readers/reader.hpp"

namespace orv::studio {

class FileReader final : public Reader {
 public:
  const ReaderInfo& info() const override;
  bool applies(const ReaderContext& context) const override;
  // The relative path, the size and the modification time: the run holds all
  // three, so equal bytes under another name or time must not share it.
  std::string inputs(const ReaderContext& context) const override;
  ReaderOutput run(const ReaderContext& context) const override;
};

const ReaderInfo& file_reader_info();

// The bytes that `file.format` rests on for a format with a signature, the end
// clamped to the size; nothing for other formats.
std::optional<BytesSource> format_signature_source(std::string_view format, uint64_t size);

}  // namespace orv::studio
