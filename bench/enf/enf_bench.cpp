// Times check_enf on a synthetic grid record at 1 s resolution: a 10-minute
// track in a 1-day claimed window and a 1-hour track in a 7-day window, each
// with the claim test's one-hour search margin, and the pruned lag sweep
// against the direct one on the same input.
//   orv_enf_bench [--direct-week]   (the direct sweep of the week case takes minutes)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/number_text.hpp"
#include "geocode/enf.hpp"
#include "geocode/enf_fixtures.hpp"
#include "geocode/sampled_series.hpp"

using namespace orv::geocode;

namespace {

constexpr double kStart = 1'700'000'000;
constexpr double kMargin = 3600;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A seeded random walk pulled back towards 50 Hz, one row a second, with a correlation time of 30
// s. The kick is scaled by sqrt(1 - phi^2), so the long-run spread is 0.02 Hz whatever phi is;
// here it comes to about 0.0051 Hz a step.
std::vector<std::pair<double, double>> ou_record(size_t rows) {
  std::mt19937_64 rng(1);
  std::normal_distribution<double> g;
  const double phi = std::exp(-1.0 / 30), kick = 0.02 * std::sqrt(1 - phi * phi);
  std::vector<std::pair<double, double>> r;
  r.reserve(rows);
  double x = 0;
  for (size_t i = 0; i < rows; ++i) {
    r.emplace_back(kStart + static_cast<double>(i), 50 + x);
    x = phi * x + kick * g(rng);
  }
  return r;
}

// One timed set-up, all lengths in seconds. goal_s only marks the printed line; missing it does
// not change the exit status.
struct Case {
  const char* name;
  double track_s;
  double window_s;
  double goal_s;
};

void run(const Case& c, const std::string& folder, bool direct_too) {
  const double claim_from = kStart + kMargin + 100, claim_to = claim_from + c.window_s;
  const double search_from = claim_from - kMargin, search_to = claim_to + kMargin;
  // The record must outlast a track that begins at the latest searched lag. For 10 minutes in a
  // day the search ends 93,700 s after kStart, the track 600 s later, and 94,500 rows leave 200 s
  // to spare.
  const auto rows = ou_record(static_cast<size_t>(search_to - kStart + c.track_s + 200));
  const std::string csv = folder + "/grid.csv";
  {
    // The inner block closes the stream, which flushes the file before check_enf is given its
    // path.
    std::ofstream out(csv);
    out << "timestamp,frequency_hz\n";
    for (const auto& [t, f] : rows)
      out << orv::core::shortest_positional(t) << ',' << orv::core::fixed_decimals(f, 4) << '\n';
  }
  const SampledSeries series = series_from_samples(rows, 2);
  // A third into the claim and 0.3 s off a whole second, so the true start does not fall on a row
  // of the record.
  const double true_start = claim_from + c.window_s / 3 + 0.3;
  // The hum track is made by hand, so no audio is decoded or analysed and the time below is that
  // of the check alone.
  EnfAudio audio;
  audio.finding.detail = "hum";
  audio.track.emplace();
  audio.track->nominal_hz = 50;
  std::mt19937_64 rng(2);
  std::normal_distribution<double> noise(0, 0.002);
  const ReferenceTrack truth = reference_track(series, true_start, true_start + c.track_s, 4);
  // The truth has ten points a second, hence the index t * 10: t = 2 reads point 20. Leaving out 2
  // s at both ends gives a 600 s track 597 points.
  for (double t = 2; t <= c.track_s - 2; t += 1) {
    const double f = truth.points[static_cast<size_t>(std::lround(t * 10))];
    audio.track->points.push_back({t, f + noise(rng), 34, 0, 0});  // the SNR such a scatter shows
  }
  const ReferenceDataset dataset = testing::grid_dataset(csv, "urn:bench:grid");

  auto t0 = std::chrono::steady_clock::now();
  CheckOutcome o = check_enf(audio, dataset, 50, claim_from, claim_to, search_from, search_to, {});
  const double took = seconds_since(t0);
  // A check that returned no band counts as not placed; the test for a band must come before it is
  // read.
  const bool placed = o.band && o.band->lower <= true_start && true_start <= o.band->upper;
  std::printf("%s: check_enf %.3f s (goal < %.0f s), %zu frames, %s%s\n", c.name, took, c.goal_s,
              audio.track->points.size(), placed ? "true start inside the band" : "NOT PLACED",
              took < c.goal_s ? "" : "  ** over the goal **");

  // The parts: reference track (memory per 0.1 s) and the sweep, pruned and direct.
  const auto pairs = hum_track_pairs(*audio.track);
  // The sweeps below use the span that check_enf reports it searched, so their times belong to the
  // same work.
  const double g = o.searched->start, h = o.searched->end;
  t0 = std::chrono::steady_clock::now();
  // Has to reach from the first track point at the smallest lag to the last point at the largest,
  // or some lags would have nothing to compare with.
  const ReferenceTrack ref = reference_track(series, pairs.front().first + g, pairs.back().first + h, 4);
  const double ref_s = seconds_since(t0);
  // Capacity, not size, so spare room in the vector is counted too; without any it is 8 bytes a
  // point.
  const double bytes = static_cast<double>(ref.points.capacity() * sizeof(double));
  std::printf("  reference track: %zu points over %.0f s in %.3f s, %.1f B per 0.1 s\n", ref.points.size(),
              pairs.back().first + h - pairs.front().first - g, ref_s, bytes / static_cast<double>(ref.points.size()));
  EnfTolerances tol{0.006, 0.01, 0.9, 0.008, 1e-7};
  t0 = std::chrono::steady_clock::now();
  LagSearch pruned = search_lags(pairs, ref, g, h, claim_from, claim_to, 0.5, tol);
  const double pruned_s = seconds_since(t0);
  std::printf("  lag sweep, pruned: %.3f s for %llu lags\n", pruned_s,
              static_cast<unsigned long long>(pruned.evaluated));
  if (direct_too) {
    t0 = std::chrono::steady_clock::now();
    // Same input and tolerances as the pruned call; the last argument selects the direct sweep.
    LagSearch direct = search_lags(pairs, ref, g, h, claim_from, claim_to, 0.5, tol, nullptr, true);
    const double direct_s = seconds_since(t0);
    // Compared exactly, with no tolerance: pruning may skip work but must not alter the band or
    // the best RMS.
    std::printf("  lag sweep, direct: %.3f s (pruned is %.1fx faster; same band: %s)\n", direct_s, direct_s / pruned_s,
                direct.band == pruned.band && direct.best_rms == pruned.best_rms ? "yes" : "NO");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool direct_week = argc > 1 && std::string(argv[1]) == "--direct-week";
  std::string folder = (std::filesystem::temp_directory_path() / "orv-enf-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X characters in the string's own buffer, so folder
  // holds the real path afterwards.
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  // The day case is short enough to run the direct sweep each time. Both cases write grid.csv in
  // this folder, one after the other.
  run({"10 min in 1 day", 600, 86400, 1}, folder, true);
  run({"1 h in 7 days", 3600, 7 * 86400, 60}, folder, direct_week);
  std::filesystem::remove_all(folder);
  return 0;
}
