// The noise-floor, bandwidth and stereo-field tests against a second implementation written
// separately in Python and numpy (tests/imprints/data/make_spectra_golden.py), on the same
// samples: every reading and detail exactly, every measure to 1e-9 relative.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "imprints/audio_tests.hpp"
#include "imprints/report.hpp"

namespace orv::imprints {
namespace {

using nlohmann::json;

// Reads and parses the file afresh on each call, from a path under the source tree, so the working
// directory does not matter. A file that does not open is recorded as a failure, and the parse of
// the empty stream then throws, which ends the test.
json golden() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/imprints/data/spectra_golden.json");
  EXPECT_TRUE(in.good());
  return json::parse(in);
}

// The generator's uniform noise: one 32-bit LCG step per value.
std::vector<double> lcg_noise(uint32_t seed, size_t count) {
  std::vector<double> out(count);
  for (double& v : out) {
    // Unsigned arithmetic wraps modulo 2^32, and the recurrence relies on that. The seed is
    // stepped before use, so the seed itself never yields a value.
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits become a value in [-0.5, 0.5), exact in a double. From seed 0 the first
    // state is 1013904223, shifted to 3960563, which gives about -0.26393.
    v = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  }
  return out;
}

// The same operations in the same order as the generator, so the samples are the same bits.
std::vector<double> source_samples(const json& source, size_t length, const json& filters) {
  // A filter that is missing and one that is null mean the same: plain noise.
  const std::string filter = source.contains("filter") && source["filter"].is_string() ? source["filter"] : "";
  if (filter.empty()) return lcg_noise(source["seed"], length);
  const std::vector<double> h = filters.at(filter);
  const size_t k = h.size();
  // The k - 1 extra values let each output use the full filter, with no ramp at the start. At t =
  // 0 the sum reads u[k-1] down to u[0], and the last t reaches exactly the last element.
  const std::vector<double> u = lcg_noise(source["seed"], length + k - 1);
  std::vector<double> y(length, 0.0);
  for (size_t t = 0; t < length; ++t) {
    double acc = 0.0;
    // Summed strictly from j = 0 upwards: floating-point addition is not associative, so another
    // order could change the last bits.
    for (size_t j = 0; j < k; ++j) acc = acc + h[j] * u[t + k - 1 - j];
    y[t] = acc;
  }
  return y;
}

// Makes each source once at full length, then forms each channel as a sum of sources under gains
// that vary in time.
DecodedAudio build(const json& c, const json& filters) {
  const size_t length = c["length"];
  std::vector<std::vector<double>> sources;
  for (const auto& s : c["sources"]) sources.push_back(source_samples(s, length, filters));
  DecodedAudio audio;
  audio.sample_rate = c["rate"];
  for (const auto& terms : c["channels"]) {
    std::vector<double> v(length, 0.0);
    for (const auto& term : terms) {
      // Gain is zero outside the spans. A span is start, end (exclusive) and gain, and a later
      // span overwrites an earlier one where they overlap.
      std::vector<double> g(length, 0.0);
      for (const auto& span : term["gains"])
        for (size_t t = span[0]; t < span[1].get<size_t>(); ++t) g[t] = span[2];
      const std::vector<double>& y = sources[term["source"]];
      for (size_t t = 0; t < length; ++t) v[t] = v[t] + g[t] * y[t];
    }
    // The sum stays in double and is narrowed once here; rounding after each term would give
    // different samples.
    std::vector<float> samples(length);
    for (size_t t = 0; t < length; ++t) samples[t] = static_cast<float>(v[t]);
    audio.channels.push_back(std::move(samples));
  }
  return audio;
}

void expect_finding(const ImprintFinding& got, const json& want, const std::string& what) {
  EXPECT_EQ(outcome_name(got.outcome), want["outcome"].get<std::string>()) << what;
  EXPECT_EQ(reading_name(got.reading), want["reading"].get<std::string>()) << what;
  EXPECT_EQ(got.detail, want["detail"].get<std::string>()) << what;
  // The assertion leaves only this helper, which keeps the loop within both lists; the caller goes
  // on to its next case.
  ASSERT_EQ(got.measures.size(), want["measures"].size()) << what;
  for (size_t i = 0; i < got.measures.size(); ++i) {
    const ImprintMeasure& m = got.measures[i];
    // An expected measure is an array of name, lower, upper and unit.
    const json& w = want["measures"][i];
    const std::string at = what + ": " + w[0].get<std::string>();
    EXPECT_EQ(m.name, w[0].get<std::string>()) << at;
    EXPECT_EQ(m.unit, w[3].get<std::string>()) << at;
    const double lower = w[1], upper = w[2];
    // The absolute value keeps the tolerance positive for negative levels: -120 allows 1.2e-7. An
    // expected zero allows nothing and must match exactly.
    EXPECT_NEAR(m.lower, lower, 1e-9 * std::fabs(lower)) << at;
    EXPECT_NEAR(m.upper, upper, 1e-9 * std::fabs(upper)) << at;
  }
}

std::vector<float> mono_of(const DecodedAudio& audio) {
  return audio.channels.size() == 1 ? audio.channels.front() : mix_to_mono(audio.channels);
}

// The golden figures hold only for the settings stored beside them, so a changed default shows up
// here as the cause and not just as drifting measures elsewhere.
TEST(SpectraGolden, SettingsAreTheDefaults) {
  const json g = golden();
  const json& s = g["settings"];
  const ImprintsConfig d;
  EXPECT_EQ(s["floor_block_s"].get<double>(), d.floor_block_s);
  EXPECT_EQ(s["floor_quantile"].get<double>(), d.floor_quantile);
  EXPECT_EQ(s["self_noise_dbfs"].get<double>(), d.self_noise_dbfs);
  EXPECT_EQ(s["zero_run_s"].get<double>(), d.zero_run_s);
  EXPECT_EQ(s["quiet_dbfs"].get<double>(), d.quiet_dbfs);
  EXPECT_EQ(s["welch_segment"].get<uint64_t>(), d.welch_segment);
  EXPECT_EQ(s["smoothing_hz"].get<double>(), d.smoothing_hz);
  EXPECT_EQ(s["edge_depth_db"].get<double>(), d.edge_depth_db);
  EXPECT_EQ(s["edge_window_hz"].get<double>(), d.edge_window_hz);
  EXPECT_EQ(s["half_rate_tolerance"].get<double>(), d.half_rate_tolerance);
  EXPECT_EQ(s["coherence_segment"].get<uint64_t>(), d.coherence_segment);
  EXPECT_EQ(s["dual_mono_coherence"].get<double>(), d.dual_mono_coherence);
  EXPECT_EQ(s["low_band_coherence"].get<double>(), d.low_band_coherence);
}

// One run per test, so a failure names the branch it reached.
void run_cases(const std::string& test) {
  const json g = golden();
  const ImprintsConfig config;
  // Counts the matching cases, because a name that matches none would otherwise pass without
  // checking anything.
  size_t seen = 0;
  for (const auto& c : g["cases"]) {
    if (c["test"] != test) continue;
    ++seen;
    const std::string name = c["name"];
    const DecodedAudio audio = build(c, g["filters"]);
    if (test == "noise_floor") {
      expect_finding(noise_floor_finding(audio, config), c["finding"], name);
    } else if (test == "bandwidth") {
      expect_finding(bandwidth_finding(mono_of(audio), audio.sample_rate, config), c["finding"], name);
    } else if (test == "stereo_field") {
      expect_finding(stereo_field_finding(audio, config), c["finding"], name);
    } else {
      // Names other than the three above run the whole report, which shows that the findings come
      // out the same there as when called alone.
      const ImprintReport r = analyse_audio_imprints(audio, name, std::nullopt, config);
      ASSERT_EQ(r.findings.size(), 4u);
      expect_finding(r.findings[0], c["findings"][0], name + " (noise floor)");
      expect_finding(r.findings[1], c["findings"][1], name + " (bandwidth)");
      // The report's stereo field finding is at index 3 but the golden list holds three entries,
      // so it is compared with entry 2; the report's finding at index 2 is not compared here.
      expect_finding(r.findings[3], c["findings"][2], name + " (stereo field)");
    }
  }
  EXPECT_GT(seen, 0u) << test;
}

TEST(SpectraGolden, NoiseFloor) { run_cases("noise_floor"); }
TEST(SpectraGolden, Bandwidth) { run_cases("bandwidth"); }
TEST(SpectraGolden, StereoField) { run_cases("stereo_field"); }
TEST(SpectraGolden, TheThreeAsTheReportRunsThem) { run_cases("report"); }

}  // namespace
}  // namespace orv::imprints
