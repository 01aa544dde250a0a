#pragma once
// Text files read as UTF-8: encoding, lines and words, and every date,
// coordinate pair and web address written in them, each at its bytes.
#include <string_view>

#include "studio/readers/reader.hpp"

namespace orv::studio {

// Files above this size (32 MiB) are not read.
inline constexpr uint64_t kTextReadLimit = 33554432;
// Values listed per multivalued slot; the rest are counted.
inline constexpr size_t kTextOccurrenceCap = 200;

class TextReader final : public Reader {
 public:
  const ReaderInfo& info() const override;
  bool applies(const ReaderContext& context) const override;
  ReaderOutput run(const ReaderContext& context) const override;
};

const ReaderInfo& text_reader_info();

// The run's work on bytes already read (the size cap is the caller's).
ReaderOutput read_text_bytes(std::string_view bytes);

}  // namespace orv::studio
