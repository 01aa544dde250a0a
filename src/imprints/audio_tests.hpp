#pragma once
// The four audio imprint tests, each giving one finding about one element.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "imprints/decode.hpp"
#include "imprints/findings.hpp"
#include "imprints/hum.hpp"
#include "imprints/settings.hpp"

namespace orv::imprints {

// Samples that are not finite numbers, counted once for the tests of one analysis.
struct NonFiniteSamples {
  uint64_t all = 0;        // in every channel
  uint64_t first_two = 0;  // in the first two channels, all the stereo test reads
};
NonFiniteSamples count_non_finite(const std::vector<std::vector<float>>& channels);
uint64_t count_non_finite(std::span<const float> samples);

// Each of the three tests below is precondition_unmet on audio holding samples that are not
// finite numbers, so no reading, measure or detail of theirs shows NaN or infinity. A count
// the caller took is used as given; without one the test counts for itself.

// Continuous self-noise and room tone, and interior runs of exact zeros ("floor:block-quantile").
ImprintFinding noise_floor_finding(const DecodedAudio& audio, const ImprintsConfig& config,
                                   std::optional<NonFiniteSamples> counted = std::nullopt);

// The anti-alias roll-off below fs/2, or a brick-wall edge at half a lower standard rate
// ("bandwidth:welch-edge"). `mono` is the mix of the channels (as long as the first channel);
// `non_finite` is the count over those channels, else the mix's own samples are counted.
ImprintFinding bandwidth_finding(std::span<const float> mono, double rate, const ImprintsConfig& config,
                                 std::optional<uint64_t> non_finite = std::nullopt);

// Coherence of the first two channels in three bands ("stereo:coherence").
ImprintFinding stereo_field_finding(const DecodedAudio& audio, const ImprintsConfig& config,
                                    std::optional<NonFiniteSamples> counted = std::nullopt);

// The finding of a test that cannot read audio holding `count` samples that are not finite.
ImprintFinding non_finite_finding(std::string_view element, std::string_view method, uint64_t count);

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
