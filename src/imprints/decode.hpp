#pragma once
// The first audio track of a media file, decoded whole to 32-bit floats.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "imprints/sample_budget.hpp"

namespace orv::imprints {

struct DecodedAudio {
  // One list per channel, in the channel order of the first decoded buffer; full scale [-1, 1).
  // Every list has the same length (short channels are padded with zeros at the end).
  std::vector<std::vector<float>> channels;
  // The codec's short name ("flac", "mp3", "pcm_s16le"); absent when the codec is unknown.
  std::optional<std::string> codec;
  // The rate declared by the track, in Hz (a whole number).
  double sample_rate = 0.0;
  // The sample budget's share for these samples, given back when the last copy of this
  // audio goes (a copy's own samples are not counted again). Empty for audio built in memory.
  std::shared_ptr<const BudgetShare> budget_share;
};

// Decodes the first audio track, in container order, of the file at `path`.
// Errors: "{path}: {system text}", "unrecognised container: {}", "no audio track",
// "unsupported codec: {}", "read error: {}", "decode error: {}",
// "the audio track holds no samples", and "the audio track is too long to analyse
// here ({} of samples; the limit is {})". A file cut short gives the samples so far.
core::Result<DecodedAudio> decode_audio_file(const std::string& path);

// The average of the channels over the first channel's length, summed in channel order
// in float arithmetic; a missing sample of a shorter channel counts as silence.
std::vector<float> mix_to_mono(const std::vector<std::vector<float>>& channels);

}  // namespace orv::imprints
