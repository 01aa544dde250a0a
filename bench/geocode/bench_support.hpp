#pragma once
// What the geocode reader's benchmarks share: the reader's context for a
// recording claimed at the Augustus Bridge, and the peak resident size of the process.
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/file_digest.hpp"
#include "studio/model/supplied.hpp"
#include "studio/readers/reader.hpp"
#include "studio/structure/file_entry.hpp"

namespace orv::bench {

inline studio::Supplied supplied(const std::string& slot, const std::string& value) {
  studio::Supplied s;
  s.slot = slot;
  s.value = value;
  s.at = 1;
  return s;
}

// The recording `wav` of workspace `ws`, claimed at the Augustus Bridge within
// 250 m between `from` and `to` (ISO 8601 texts).
inline studio::ReaderContext claim_context(const std::string& ws, const std::string& wav, const std::string& from,
                                           const std::string& to) {
  studio::ReaderContext context;
  context.workspace = ws;
  context.path = wav;
  if (auto entry = studio::build_file_entry(ws, wav)) context.file = *entry;
  context.sha256 = platform::sha256_file_hex(wav).value();
  context.supplied = {supplied("claim.place", "51.0535, 13.7416"), supplied("claim.radius_m", "250"),
                      supplied("claim.from", from), supplied("claim.to", to)};
  return context;
}

// The peak resident size so far, in bytes.
inline double peak_bytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) * 1024;
  return 0;
}

}  // namespace orv::bench
