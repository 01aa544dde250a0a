#pragma once
// The four audio imprint tests, each giving one finding about one element.
#include <optional>
#include <span>
#include <vector>

#include "imprints/decode.hpp"
#include "imprints/findings.hpp"
#include "imprints/hum.hpp"
#include "imprints/settings.hpp"

namespace orv::imprints {

// Continuous self-noise and room tone, and interior runs of exact zeros ("floor:block-quantile").
ImprintFinding noise_floor_finding(const DecodedAudio& audio, const ImprintsConfig& config);

// The anti-alias roll-off below fs/2, or a brick-wall edge at half a lower standard rate
// ("bandwidth:welch-edge"). `mono` is the mix of the channels (as long as the first channel).
ImprintFinding bandwidth_finding(std::span<const float> mono, double rate, const ImprintsConfig& config);

// Coherence of the first two channels in three bands ("stereo:coherence").
ImprintFinding stereo_field_finding(const DecodedAudio& audio, const ImprintsConfig& config);

// The mains-hum finding and the tracker's result it rests on (none when a gate stopped it).
struct MainsHumTest {
  ImprintFinding finding;
  std::optional<HumTrackResult> tracked;
};
// The gates on duration and rate, then the tracker over `mono` ("hum:demodulated-harmonics").
MainsHumTest mains_hum_test(std::span<const float> mono, double duration_s, double rate,
                            const ImprintsConfig& config);
// The finding for a tracker's result: track measures, harmonic comparisons and the wander note.
ImprintFinding mains_hum_finding(const HumTrackResult& tracked, const ImprintsConfig& config);

// Every channel must be as long as the first: decoding pads them, so a mismatch is a defect
// of the caller (std::logic_error), never a read past a channel's end.
void require_equal_channel_lengths(const std::vector<std::vector<float>>& channels);

}  // namespace orv::imprints
