// The tracker against a second implementation written separately in Python and numpy
// (tests/imprints/data/make_hum_golden.py), frame by frame.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "imprints/hum.hpp"

namespace orv::imprints {
namespace {

// Hex text carries a double bit for bit, with no decimal rounding. std::from_chars takes no 0x
// prefix, so sign and prefix are stripped first, sign before prefix: "-0x1.8p+1" becomes "1.8p+1",
// read as 3 and returned as -3. Text that can't be parsed fails the test but returns zero and
// carries on.
double from_hex(const std::string& text) {
  std::string_view t = text;
  bool negative = !t.empty() && t.front() == '-';
  if (negative) t.remove_prefix(1);
  if (t.starts_with("0x")) t.remove_prefix(2);
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::hex);
  EXPECT_EQ(r.ec, std::errc()) << text;
  return negative ? -v : v;
}

// The golden signal, made by exactly the operations the generator uses.
std::vector<float> golden_signal(const nlohmann::json& g) {
  const size_t n = g["samples"];
  const size_t seg = g["segment_samples"];
  std::vector<double> amps = g["amplitudes"];
  const double noise = g["noise"];
  // Indexed by segment, then tone; each pair is the cosine and sine of the phase step per sample.
  std::vector<std::vector<std::pair<double, double>>> steps;
  for (const auto& row : g["steps"]) {
    steps.emplace_back();
    for (const auto& cs : row) steps.back().emplace_back(from_hex(cs[0]), from_hex(cs[1]));
  }
  // Each tone starts at phase zero. The state is never reset at a segment boundary, so frequency
  // changes there but phase stays continuous.
  std::vector<double> c(amps.size(), 1.0), s(amps.size(), 0.0);
  uint32_t seed = g["seed"];
  std::vector<float> x(n);
  for (size_t m = 0; m < n; ++m) {
    const auto& st = steps[m / seg];
    double v = 0.0;
    for (size_t k = 0; k < amps.size(); ++k) v = v + amps[k] * s[k];
    // Unsigned 32-bit wrap-around is part of the generator; a wider type would give another noise
    // sequence.
    seed = seed * 1664525u + 1013904223u;
    // The shift keeps the top 24 bits, and dividing by 2^24 gives [0, 1), so the noise lies in
    // [-0.5, 0.5) times its scale.
    v = v + (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * noise;
    x[m] = static_cast<float>(v);
    for (size_t k = 0; k < amps.size(); ++k) {
      // Both new values need the old pair, hence the temporaries. Turning after the sample is
      // stored means sample m has had m turns.
      double nc = c[k] * st[k].first - s[k] * st[k].second;
      double ns = c[k] * st[k].second + s[k] * st[k].first;
      c[k] = nc;
      s[k] = ns;
    }
  }
  return x;
}

void expect_track(const HumTrack& got, const nlohmann::json& want, const std::string& what) {
  EXPECT_EQ(got.nominal_hz, want["nominal_hz"].get<double>()) << what;
  EXPECT_EQ(got.harmonic, want["harmonic"].get<uint32_t>()) << what;
  EXPECT_NEAR(got.continuity, want["continuity"].get<double>(), 1e-12) << what;
  // Stops this helper before a missing point could be indexed; the calling test itself goes on.
  ASSERT_EQ(got.points.size(), want["points"].size()) << what;
  for (size_t i = 0; i < got.points.size(); ++i) {
    const auto& p = got.points[i];
    const auto& w = want["points"][i];
    std::string at = what + " point " + std::to_string(i);
    EXPECT_NEAR(p.time_s, w["time_s"].get<double>(), 1e-9) << at;
    EXPECT_NEAR(p.frequency_hz, w["frequency_hz"].get<double>(), 1e-9) << at;
    EXPECT_NEAR(p.snr_median_db, w["snr_median_db"].get<double>(), 1e-9) << at;
    EXPECT_NEAR(p.snr_peak_db, w["snr_peak_db"].get<double>(), 1e-9) << at;
    // Power has no fixed scale, so its tolerance is relative to the expected value.
    double pw = w["power"].get<double>();
    EXPECT_NEAR(p.power, pw, 1e-9 * std::fabs(pw)) << at;
  }
}

TEST(TrackMainsHumGolden, AgreesWithTheSecondImplementation) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/imprints/data/hum_golden.json");
  ASSERT_TRUE(in.good());
  auto g = nlohmann::json::parse(in);
  auto x = golden_signal(g);
  const double fs = g["sample_rate"];
  for (const auto& c : g["cases"]) {
    const auto& k = c["config"];
    // A fresh config per case, so no setting leaks from one case into the next.
    ImprintsConfig cfg;
    cfg.window_s = k["window_s"];
    cfg.hop_s = k["hop_s"];
    cfg.tolerance_hz = k["tolerance_hz"];
    cfg.min_snr_median_db = k["min_snr_median_db"];
    cfg.min_isolation_db = k["min_isolation_db"];
    cfg.min_points = k["min_points"];
    cfg.min_fraction = k["min_fraction"];
    cfg.max_step_hz = k["max_step_hz"];
    cfg.min_continuity = k["min_continuity"];
    cfg.harmonics = k["harmonics"];
    auto r = track_mains_hum(x, fs, cfg);
    const auto& want = c["result"];
    std::string what = "window " + std::to_string(cfg.window_s);
    EXPECT_EQ(r.frames, want["frames"].get<uint64_t>()) << what;
    EXPECT_EQ(r.best_points, want["best_points"].get<uint64_t>()) << what;
    // Presence must agree first, because the next line reads the expected track.
    ASSERT_EQ(r.best.has_value(), !want["best"].is_null()) << what;
    if (r.best) expect_track(*r.best, want["best"], what + " best");
    ASSERT_EQ(r.others.size(), want["others"].size()) << what;
    // Tracks are paired by index, so their order must agree too.
    for (size_t i = 0; i < r.others.size(); ++i) expect_track(r.others[i], want["others"][i], what + " other");
  }
}

}  // namespace
}  // namespace orv::imprints
