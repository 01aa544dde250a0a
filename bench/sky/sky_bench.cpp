// Times the shadow and star checks against the cost of ERFA's own chain
// (eraAtco13, one call per trial instant) in the same run, and prints both.
// Usage: orv_sky_bench [--full]; without --full the 7-day ERFA figure is scaled
// from a timed sample of the same calls.
#include <erfa.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/time.hpp"
#include "geocode/sky_checks.hpp"

using namespace orv::geocode;

namespace {

// Degrees to radians. ERFA takes and returns radians, while the catalogue, the site and the
// bearings here are in degrees.
constexpr double kRad = M_PI / 180.0;
// 180 * 3600 / pi. Proper motions in milliarcseconds are divided by 1000 and then by this to give
// radians per year.
constexpr double kArcsecPerRad = 206264.80624709636;
constexpr double kLat = 48.2, kLon = 16.37, kDut1 = 0.3;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The proper motion in right ascension already includes the cos(dec) factor. Two places depend on
// this table's shape: erfa_chain_seconds indexes it with i % 3, and main writes the epoch to the
// CSV as a literal 2000, so a new row or another epoch needs a change there too.
const CatalogueStar kStars[] = {
    {"Vega", 279.23473479, 38.78368896, 200.94, 286.23, 2000.0},
    {"Altair", 297.6958273, 8.8683212, 536.23, 385.29, 2000.0},
    {"Deneb", 310.35797975, 45.28033881, 1.99, 1.95, 2000.0},
};

// Returns the observed altitude in degrees and stores the azimuth through az. t is in seconds
// since 1970, the same scale as t0 in main.
double atco13_alt(const CatalogueStar& s, double t, double* az) {
  // eraAtco13 wants the rate of right ascension itself, so the cos(dec) factor is divided out:
  // Vega's 200.94 becomes about 258 mas a year at declination 38.8.
  const double cosd = std::cos(s.dec_deg * kRad);
  double aob, zob, hob, dob, rob, eo;
  eraAtco13(s.ra_deg * kRad, s.dec_deg * kRad, s.pmra_mas_yr / 1000 / kArcsecPerRad / cosd,
            s.pmdec_mas_yr / 1000 / kArcsecPerRad, 0, 0, 2440587.5, t / 86400.0, kDut1, kLon * kRad, kLat * kRad, 0,
            0, 0, 1010, 10, 0, 0.55, &aob, &zob, &hob, &dob, &rob, &eo);
  *az = aob / kRad;
  // ERFA gives a zenith distance, so a star 30 degrees from the zenith has altitude 60.
  return 90 - zob / kRad;
}

// Seconds for `calls` eraAtco13 evaluations, timing at most `sample` of them.
double erfa_chain_seconds(uint64_t calls, uint64_t sample, double t0) {
  // With 300,000 calls and a sample of 100,000, a third are timed and the elapsed time is
  // multiplied by 3.
  const uint64_t timed = std::min(calls, sample);
  double sink = 0, az = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < timed; ++i) sink += atco13_alt(kStars[i % 3], t0 + 0.02 * double(i), &az);
  const double elapsed = seconds_since(start);
  // Reading the sum gives the loop a visible result, so the optimiser cannot drop the calls being
  // timed.
  if (sink == 12345.678) std::printf("!");
  return elapsed * double(calls) / double(timed);
}

}  // namespace

int main(int argc, char** argv) {
  const bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;
  // The process id keeps simultaneous runs out of each other's folder.
  const std::string dir = "/tmp/orv_sky_bench_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const std::string catalogue = dir + "/stars.csv";
  {
    // The stream lives in its own block so that it is flushed and closed before check_stars reads
    // the file.
    std::ofstream out(catalogue);
    out << "name,ra_deg,dec_deg,pmra_mas_yr,pmdec_mas_yr,epoch_jyear\n";
    // Default formatting keeps six significant digits, so 279.23473479 is stored as 279.235; the
    // bearings below leave 0.01 degrees either side.
    for (const CatalogueStar& s : kStars)
      out << s.name << "," << s.ra_deg << "," << s.dec_deg << "," << s.pmra_mas_yr << "," << s.pmdec_mas_yr << ",2000\n";
  }
  ReferenceDataset dataset;
  dataset.id = "urn:x:bench-stars";
  dataset.distribution = DatasetDistribution{DatasetDistribution::Local{
      catalogue, DatasetFormat::of(DatasetFormat::Kind::StarCatalogueCsv), "file://" + catalogue, std::nullopt}};
  const std::vector<ReferenceDataset> datasets{dataset};

  // 21:30 UTC on 15 August 2024, the middle of every window below.
  const double t0 = 86400.0 * double(orv::core::days_from_civil(2024, 8, 15)) + 21.5 * 3600;
  std::vector<StarBearing> bearings;
  // Bearings come from ERFA's own positions at t0, so the star windows contain an instant that
  // fits all three.
  for (const CatalogueStar& s : kStars) {
    double az;
    const double alt = atco13_alt(s, t0, &az);
    bearings.push_back({AngleInterval{az - 0.01, az + 0.01}, AngleInterval{alt - 0.01, alt + 0.01}, s.name, 0});
  }

  std::printf("sky checks against eraAtco13 (one ERFA chain per trial instant)\n");
  for (double days : {1.0, 7.0}) {
    // 43200 s is half a day, so 7 days reach 302400 s either side of t0. The search adds an hour
    // at each end.
    const double from = t0 - days * 43200, to = t0 + days * 43200;
    const StarSettings settings;
    const auto start = std::chrono::steady_clock::now();
    const StarCheck check = check_stars(true, bearings, datasets, kLat, kLon, 0, from - 3600, to + 3600,
                                        std::nullopt, settings, dir);
    const double ours = seconds_since(start);
    const uint64_t instants = *trial_instant_count(from - 3600 - 0.9, to + 3600 + 0.9, settings.lag_step_s);
    // Without --full at most 100,000 calls are timed, and the printed note marks a scaled figure.
    const double erfa = erfa_chain_seconds(instants, full ? instants : 100'000, t0);
    std::printf("check_stars, 3 bearings, %g-day window: %.3f s for %llu instants (%.1f ns each); "
                "eraAtco13 x %llu: %.3f s%s (%.1f ns each); ratio %.3f; %s\n",
                days, ours, (unsigned long long)instants, ours / double(instants) * 1e9, (unsigned long long)instants,
                erfa, full || instants <= 100'000 ? "" : " (scaled from 1e5 calls)", erfa / double(instants) * 1e9,
                ours / erfa, check.first_frame.outcome == SolutionOutcome::Band ? "band" : "no band");
  }
  {
    const double from = t0 - 3.5 * 86400, to = t0 + 3.5 * 86400;
    // Nine hours before t0 is 12:30 UTC, when the sun is up at this site.
    const double tn = t0 - 9 * 3600;  // morning in Vienna
    const SunPosition sun = solar_position(tn, kLat, kLon);
    // A shadow points away from the sun, hence the half turn; an azimuth of 250 gives 430 before
    // reduction.
    const double shadow = reduce_degrees(sun.azimuth_deg + 180);
    const std::vector<ShadowBearing> shadows{{shadow - 0.5, shadow + 0.5, 0}, {shadow - 2, shadow + 2, 300}};
    const ShadowSettings settings;
    const auto start = std::chrono::steady_clock::now();
    const CheckOutcome o = check_shadow(true, shadows, kLat, kLon, from, to, from - 3600, to + 3600, settings);
    const double ours = seconds_since(start);
    const uint64_t instants = *trial_instant_count(from - 3600, to + 3600, settings.lag_step_s);
    // Sample equals calls, so this figure is measured in full even without --full.
    const double erfa = erfa_chain_seconds(instants, instants, t0);
    std::printf("check_shadow, 2 bearings, 7-day window: %.4f s for %llu instants (%.1f ns each); "
                "eraAtco13 x %llu: %.3f s; ratio %.3f; %s\n",
                ours, (unsigned long long)instants, ours / double(instants) * 1e9, (unsigned long long)instants, erfa,
                ours / erfa, o.detail.c_str());
  }
  // Must come after the star checks, which read the catalogue from this folder.
  std::filesystem::remove_all(dir);
  return 0;
}
