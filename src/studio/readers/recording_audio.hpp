#pragma once
// The decoded audio of a recording and its imprint analysis, shared by the
// imprints and geocode readers of one file: both are fixed by the bytes, so
// an hour of audio is decoded and its hum tracked once, not twice and thrice.
// Kept audio counts in the sample budget until the geocode reader releases it,
// or is given up when a decode needs the room (its next reader decodes again).
#include <memory>
#include <string>

#include "core/result.hpp"
#include "geocode/claim_run.hpp"
#include "imprints/decode.hpp"
#include "studio/readers/reader.hpp"

namespace orv::studio {

struct AnalysedRecording {
  std::shared_ptr<const imprints::DecodedAudio> audio;
  std::shared_ptr<const geocode::ClaimAudioAnalysis> analysis;  // default settings, the file's name and digest
};

// Decodes and analyses the file at the context's path, or takes what an
// earlier reader of the same digest and name made. Errors: the decoder's.
core::Result<AnalysedRecording> analysed_recording(const ReaderContext& context);

// Drops what is kept for the digest: the last reader of a file calls it.
void release_analysed_recording(const ReaderContext& context);

// How many recordings are kept at most (one per worker that runs at once).
inline constexpr size_t kKeptRecordings = 4;

}  // namespace orv::studio
