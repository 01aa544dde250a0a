/*
 * Estimates the level of the quietest parts of a recording and looks for stretches of exact zeros
 * inside it. The audio is cut into whole blocks, each block gets a level in dB, and a low quantile
 * of the sorted levels serves as the floor. Zero runs are searched separately, sample by sample.
 * The reading is then chosen in a fixed order: zero runs first, then a floor too low, then one too
 * high, and otherwise Present.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"
#include "imprints/dsp.hpp"

namespace orv::imprints {

namespace {

using core::fixed_decimals;
using core::saturating_round;

constexpr std::string_view kElement = "noise_floor";
constexpr std::string_view kMethod = "floor:block-quantile";
// A finite value in place of log10(0), so silent blocks pass the isfinite filter and still pull
// the quantile down.
constexpr double kSilentLevelDb = -300.0;

// Mean-square level of each whole block over every channel, -300 dB for silence.
std::vector<double> block_levels(const std::vector<std::vector<float>>& channels, size_t block) {
  // Samples after the last whole block are left out: 1050 samples in blocks of 100 give 10 levels.
  // Needs at least one channel, equal lengths and a block above 0.
  const size_t count = channels.front().size() / block;
  // Dividing by channels times samples makes the level independent of the channel count: a
  // constant 0.1 in every channel has a mean square of 0.01, or -20 dB.
  const double scale = static_cast<double>(channels.size()) * static_cast<double>(block);
  std::vector<double> levels(count);
  for (size_t i = 0; i < count; ++i) {
    double sum = 0;
    for (const auto& ch : channels)
      for (size_t m = i * block; m < (i + 1) * block; ++m) sum += static_cast<double>(ch[m]) * ch[m];
    const double mean_square = sum / scale;
    levels[i] = mean_square > 0 ? 10.0 * std::log10(mean_square) : kSilentLevelDb;
  }
  return levels;
}

// longest can be above 0 while counted is 0, when every run is shorter than min_run.
struct ZeroRuns {
  uint64_t counted = 0;  // runs at least min_run long
  uint64_t total = 0;    // their summed length
  uint64_t longest = 0;  // longest run of any length
};

// Runs of positions where every channel holds exactly 0.0, between the first and the last
// position that is not silent (leading and trailing silence is not a run).
ZeroRuns interior_zero_runs(const std::vector<std::vector<float>>& channels, uint64_t min_run) {
  const size_t n = channels.front().size();
  auto silent = [&](size_t i) {
    for (const auto& ch : channels)
      if (!(ch[i] == 0.0f)) return false;  // a NaN sample is not silent
    return true;
  };
  ZeroRuns r;
  size_t first = 0;
  while (first < n && silent(first)) ++first;
  // All silent: there is no interior. Past this point a sounding position exists, so the backward
  // scan stops at first at the latest.
  if (first == n) return r;
  size_t last = n - 1;
  while (silent(last)) --last;
  uint64_t run = 0;
  // For 0 0 5 0 0 0 7 0 in one channel and min_run 2, first is 2 and last is 6, so the run of
  // three zeros gives counted 1, total 3 and longest 3. The i <= last test keeps silent() from
  // reading position n.
  for (size_t i = first; i <= last + 1; ++i) {
    if (i <= last && silent(i)) {
      ++run;
      continue;
    }
    if (run > 0) {
      r.longest = std::max(r.longest, run);
      if (run >= min_run) {
        ++r.counted;
        r.total += run;
      }
    }
    run = 0;
  }
  return r;
}

}  // namespace

ImprintFinding noise_floor_finding(const DecodedAudio& audio, const ImprintsConfig& config,
                                   std::optional<NonFiniteSamples> counted) {
  // Must come first: the helpers index every channel by the length of the first.
  require_equal_channel_lengths(audio.channels);
  // A caller that has already counted passes its result in and spares a second pass over the
  // samples.
  const uint64_t non_finite = (counted ? *counted : count_non_finite(audio.channels)).all;
  if (non_finite > 0) return non_finite_finding(kElement, kMethod, non_finite);
  const double rate = audio.sample_rate;
  // At least one sample, since block is a divisor. A floor_block_s of 0.05 at 48000 Hz gives 2400
  // samples.
  const uint64_t block = std::max<uint64_t>(1, saturating_round<uint64_t>(config.floor_block_s * rate));
  // Without channels the length is 0, which the ten-block test below refuses before a helper calls
  // front(). That test divides the length rather than multiplying the block, so it cannot
  // overflow: for blocks of 100, 999 samples fail and 1000 pass.
  const size_t length = audio.channels.empty() ? 0 : audio.channels.front().size();
  if (length / 10 < block)
    return make_imprint_finding(kElement, kMethod, ImprintOutcome::BelowResolution, ImprintReading::Open,
                                "fewer than ten blocks of audio");

  std::vector<double> levels = block_levels(audio.channels, block);
  std::vector<double> finite;
  for (double v : levels)
    if (std::isfinite(v)) finite.push_back(v);
  std::sort(finite.begin(), finite.end());
  double floor = std::numeric_limits<double>::quiet_NaN();
  if (!finite.empty()) {
    const double q = std::clamp(config.floor_quantile, 0.0, 1.0);
    // Nearest rank, without interpolation: q = 0.1 over 21 levels gives 0.1 * 20 = 2, the third
    // lowest.
    const size_t at = saturating_round<size_t>(q * static_cast<double>(finite.size() - 1));
    floor = finite[std::min(at, finite.size() - 1)];
  }
  // Gives levels away, so it has to follow the copy into finite.
  const double median = median_of_finite(std::move(levels));

  const uint64_t min_run = std::max<uint64_t>(1, saturating_round<uint64_t>(config.zero_run_s * rate));
  const ZeroRuns runs = interior_zero_runs(audio.channels, min_run);
  const double total_s = static_cast<double>(runs.total) / rate;
  const double longest_s = static_cast<double>(runs.longest) / rate;
  // Runs are counted in whole samples, so the durations below carry half a sample either way.
  const double half_sample = 0.5 / rate;

  ImprintReading reading;
  std::string detail;
  // Zero runs are tested before the floor because they decide even where the floor looks ordinary:
  // a short gap may touch too few blocks to move the quantile.
  if (runs.counted > 0) {
    reading = ImprintReading::Absent;
    detail = fmt::format("{} interior run(s) of exact digital silence, {} s in all, longest {} s", runs.counted,
                         fixed_decimals(total_s, 3), fixed_decimals(longest_s, 3));
  } else if (floor < config.self_noise_dbfs) {
    reading = ImprintReading::Absent;
    detail = fmt::format("floor at {} dBFS, below any converter's self-noise ({} dBFS)", fixed_decimals(floor, 1),
                         core::shortest_positional(config.self_noise_dbfs));
  } else if (floor > config.quiet_dbfs) {
    reading = ImprintReading::Open;
    detail = fmt::format("no quiet passage: the quietest blocks are at {} dBFS, so the floor lies under the programme",
                         fixed_decimals(floor, 1));
  } else {
    reading = ImprintReading::Present;
    detail = fmt::format("continuous floor at {} dBFS (median level {} dBFS)", fixed_decimals(floor, 1),
                         fixed_decimals(median, 1));
  }
  ImprintFinding f = make_imprint_finding(kElement, kMethod, ImprintOutcome::Reading, reading, detail);
  f.measures = {
      make_measure("floor level", floor, floor, "dBFS"),
      make_measure("median level", median, median, "dBFS"),
      make_measure("interior digital silence", total_s - half_sample, total_s + half_sample, "s"),
      make_measure("longest interior zero run", longest_s - half_sample, longest_s + half_sample, "s"),
  };
  f.depth = 1;
  return f;
}

}  // namespace orv::imprints
