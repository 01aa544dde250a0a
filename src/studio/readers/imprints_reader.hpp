#pragma once
// The audio imprints of a recording: decodes its first audio track, runs the
// four imprint tests with their default settings, and puts four facts of the
// decoded audio, the four readings and the grid areas the hum points to on
// the record. The whole report rides along as the run's report, which the
// pelk reader hands on.
#include <string>

#include "studio/readers/reader.hpp"

namespace orv::studio {

class ImprintsReader final : public Reader {
 public:
  const ReaderInfo& info() const override;
  bool applies(const ReaderContext& context) const override;
  ReaderOutput run(const ReaderContext& context) const override;
};

const ReaderInfo& imprints_reader_info();

// The media readers' test, shared by the recording readers: audio or video.
bool media_reader_applies(const ReaderContext& context);

}  // namespace orv::studio
