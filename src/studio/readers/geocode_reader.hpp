#pragma once
// The claimed place and time of a recording: waits until a person has supplied
// the four claim slots, then tests the claim against the workspace's
// catalogues and the recording's own audio, and puts the verdict, the first
// frame, the covering datasets and each system's outcome on the record. The
// whole geocode report rides along as the run's report.
#include <string>

#include "studio/readers/reader.hpp"

namespace orv::studio {

class GeocodeReader final : public Reader {
 public:
  const ReaderInfo& info() const override;
  bool applies(const ReaderContext& context) const override;
  std::string inputs(const ReaderContext& context) const override;
  ReaderOutput run(const ReaderContext& context) const override;
};

const ReaderInfo& geocode_reader_info();

// The inputs fingerprint from a fresh walk of the workspace (`inputs` keeps a
// walk for a second).
std::string geocode_inputs_fresh(const ReaderContext& context);

}  // namespace orv::studio
