/*
 * Tests two ways of checking a claimed time against the sky: shadow bearings against the sun, and
 * star bearings against a star catalogue. Both sweep trial instants over a span and return an
 * outcome, with a band around the instants that fit. The true values come from a golden sun table
 * and from ERFA where an outside reference is wanted, and from the library's own functions where a
 * case needs an exact fit. Star tests write CSV files into the test temp folder, describe them as
 * local datasets and pass that same folder as the workspace, outside which the check refuses to
 * read. Other tests pin the refusals, which have to come before any sweep.
 */
#include "geocode/sky_checks.hpp"

#include <erfa.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/time.hpp"
#include "geocode/distribution.hpp"
#include "geocode/time_scales.hpp"
#include "geocode/sun_golden.hpp"

namespace orv::geocode {
namespace {

// Multiplying by this turns degrees into radians; dividing by it goes back.
constexpr double kRad = M_PI / 180.0;
// Equal to 180 · 3600 / π; dividing arcseconds by it gives radians.
constexpr double kArcsecPerRad = 206264.80624709636;

// The folder star checks may read from. write_file puts its files here, so they count as inside,
// while /etc/hostname does not.
const std::string kWorkspace = ::testing::TempDir();

// Seconds from the 1970 epoch to 00:00 UTC of the given day, the same scale that erfa_bearing
// turns into a Julian date by adding 2440587.5 days.
double midnight(int64_t y, int64_t m, int64_t d) { return 86400.0 * static_cast<double>(core::days_from_civil(y, m, d)); }

std::string write_file(const std::string& name, const std::string& text) {
  // Tests run as processes side by side: each writes its own copy.
  const std::string path = ::testing::TempDir() + "/sky_" + std::to_string(::getpid()) + "_" + name;
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned. Writing a name again in the same process replaces the file, as each
  // StarScene does with identical catalogue text.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

ReferenceDataset local_dataset(const std::string& id, const std::string& path, DatasetFormat::Kind kind) {
  ReferenceDataset d;
  d.id = id;
  d.distribution = DatasetDistribution{DatasetDistribution::Local{path, DatasetFormat::of(kind), "file://" + path, std::nullopt}};
  return d;
}

// ---------------------------------------------------------------- shadows


// Shadows pointing away from astropy's sun, read at a known first-frame time.
TEST(CheckShadow, BandHoldsTheKnownInstantAndAShiftedClaimIsExcluded) {
  int tried = 0;
  for (const testing::SunRow& r : testing::read_sun_golden()) {
    // Rows outside 15 to 60 degrees do not count towards tried. The lower limit keeps the sun well
    // above the 3 degrees that the check asks for.
    if (r.alt < 15 || r.alt > 60) continue;
    // Twelve rows are tested, and the thirteenth suitable one raises tried to 13 and ends the
    // loop. The check after the loop therefore fails if the table is empty or too short, where the
    // loop alone would pass in silence.
    if (++tried > 12) break;
    // A shadow points away from the sun. The sum may pass 360, as with an azimuth of 200, which
    // gives 380, and the check has to accept such a bearing.
    const double shadow = r.az + 180;
    const std::vector<ShadowBearing> bearings{{shadow - 0.05, shadow + 0.05, 0}};
    const ShadowSettings settings;
    // The claim is 600 s either side of the truth and the search 4200 s either side. At 10 s
    // steps, 8400 s make 840 steps and so 841 instants, the number that the detail quotes.
    const CheckOutcome o = check_shadow(true, bearings, r.lat, r.lon, r.t - 600, r.t + 600, r.t - 4200, r.t + 4200,
                                        settings);
    // ASSERT rather than EXPECT: without a band the dereferences below would be undefined.
    ASSERT_EQ(o.outcome, SolutionOutcome::Band) << o.detail;
    ASSERT_TRUE(o.band);
    EXPECT_LE(o.band->lower, r.t);
    EXPECT_GE(o.band->upper, r.t);
    EXPECT_LT(o.band->upper - o.band->lower, 1800) << r.t;
    EXPECT_EQ(o.searched, (SearchedSpan{r.t - 4200, r.t + 4200}));
    EXPECT_EQ(o.depth, 2u);
    EXPECT_EQ(o.basis, Basis::Derived);
    EXPECT_TRUE(o.detail.starts_with("1 bearing(s); ")) << o.detail;
    EXPECT_TRUE(o.detail.ends_with(" of 841 instants fit")) << o.detail;

    // Four hours later the sun has moved on (or set).
    const double later = r.t + 4 * 3600;
    // The new search starts at r.t + 14400 − 4200, which is 10200 s after the true instant, so the
    // truth lies well outside it.
    const CheckOutcome shifted =
        check_shadow(true, bearings, r.lat, r.lon, later - 600, later + 600, later - 4200, later + 4200, settings);
    EXPECT_EQ(shifted.outcome, SolutionOutcome::Excluded) << shifted.detail;
    EXPECT_FALSE(shifted.band);
    EXPECT_EQ(shifted.detail, "1 bearing(s); 0 of 841 instants fit");
  }
  EXPECT_GT(tried, 12);
}

TEST(CheckShadow, TwoBearingsAndASingleFittingInstant) {
  const double t = midnight(2024, 5, 10) + 9 * 3600 + 17;
  const double lat = 52.5, lon = 13.4;
  // These bearings come from the library's own sun, not the golden table, so an instant can fit
  // exactly even with zero tolerance. reduce_degrees brings the azimuth plus 180 back into one
  // turn.
  auto shadow_at = [&](double at) { return reduce_degrees(solar_position(at, lat, lon).azimuth_deg + 180); };
  // One trial instant exactly at t, bearings read there and 20 minutes later.
  const std::vector<ShadowBearing> bearings{{shadow_at(t), shadow_at(t), 0},
                                            {shadow_at(t + 1200), shadow_at(t + 1200), 1200}};
  // With the search running from t to t there is a single trial. The second bearing is tested 1200
  // s after the trial instant, because its third field is its offset from the first frame.
  const CheckOutcome one = check_shadow(true, bearings, lat, lon, t, t, t, t, ShadowSettings{});
  ASSERT_EQ(one.outcome, SolutionOutcome::Band);
  // A band reaches half a step beyond the fitting instants on either side: one instant at 10 s
  // steps gives t − 5 to t + 5, not a band of no width.
  EXPECT_EQ(*one.band, (BandInterval{t - 5, t + 5}));
  EXPECT_EQ(one.detail, "2 bearing(s); 1 of 1 instants fit");
  // With zero tolerance only the instant itself fits among neighbours 10 s apart.
  ShadowSettings strict;
  strict.bearing_tolerance_deg = 0;
  // 120 s at 10 s steps give 13 instants, and the seventh, t − 60 + 60, is exactly t. If the grid
  // missed t, zero tolerance would leave nothing that fits.
  const CheckOutcome tight = check_shadow(true, bearings, lat, lon, t - 60, t + 60, t - 60, t + 60, strict);
  ASSERT_EQ(tight.outcome, SolutionOutcome::Band) << tight.detail;
  EXPECT_EQ(*tight.band, (BandInterval{t - 5, t + 5}));
  EXPECT_EQ(tight.detail, "2 bearing(s); 1 of 13 instants fit");
}

// Kept as written: an interval across north is written with its upper end above 360.
TEST(CheckShadow, IntervalsAcrossNorth) {
  // Local noon at 45 N: the sun due south, shadows due north.
  const double day = midnight(2024, 11, 3);
  // Scans 10:00 to 14:00 UTC at longitude 0 and keeps the instant when the sun is nearest to due
  // south. The start value of day is replaced on the first pass, since best begins far above any
  // angle.
  double noon = day;
  for (double t = day + 10 * 3600, best = 1e9; t < day + 14 * 3600; t += 10) {
    // std::remainder folds the difference into −180 to 180, so the sun counts by its distance from
    // south on either side.
    const double d = std::fabs(std::remainder(solar_position(t, 45, 0).azimuth_deg - 180, 360));
    // The comma puts both assignments under the if; with a semicolon, noon would move at every
    // step.
    if (d < best) best = d, noon = t;
  }
  const ShadowSettings settings;
  const CheckOutcome north = check_shadow(true, {{350, 370, 0}}, 45, 0, noon - 3600, noon + 3600, noon - 7200,
                                          noon + 7200, settings);
  ASSERT_EQ(north.outcome, SolutionOutcome::Band) << north.detail;
  EXPECT_LE(north.band->lower, noon);
  EXPECT_GE(north.band->upper, noon);
  // The same twenty degrees written as 350 to 10 have a lower end above the upper one. They are
  // not unwrapped, so none of the 14400 / 10 + 1 = 1441 instants fits.
  const CheckOutcome wrapped = check_shadow(true, {{350, 10, 0}}, 45, 0, noon - 3600, noon + 3600, noon - 7200,
                                            noon + 7200, settings);
  EXPECT_EQ(wrapped.outcome, SolutionOutcome::Excluded);
  EXPECT_EQ(wrapped.detail, "1 bearing(s); 0 of 1441 instants fit");
}

TEST(CheckShadow, WithoutBearings) {
  const ShadowSettings settings;
  // At the December solstice the noon sun stands at about 90 − latitude − 23.4 degrees: 21.6 at 45
  // N and −13.4 at 80 N. The first latitude gets past the 3 degree test and reaches the missing
  // bearing; the second does not.
  const double dec21 = midnight(2024, 12, 21);
  struct Case {
    bool image;
    double lat, from, to;
    SolutionOutcome outcome;
    const char* detail;
  } cases[] = {
      {false, 45, dec21, dec21 + 86400, SolutionOutcome::ChannelAbsent, "the recording has no image channel"},
      // Polar night at 80 N: never above 3 degrees.
      {true, 80, dec21, dec21 + 86400, SolutionOutcome::PreconditionUnmet,
       "the sun is below 3° throughout the claimed window"},
      {true, 45, dec21, dec21 + 86400, SolutionOutcome::Unmeasured, "no shadow bearing was supplied"},
      // A reversed window tests its start alone (at midnight: night).
      {true, 45, dec21, dec21 - 86400, SolutionOutcome::PreconditionUnmet,
       "the sun is below 3° throughout the claimed window"},
      // Refused, never swept.
      {true, 45, -INFINITY, dec21, SolutionOutcome::PreconditionUnmet, "claim.from is not a finite time"},
      {true, 45, dec21, NAN, SolutionOutcome::PreconditionUnmet, "claim.to is not a finite time"},
      {true, 45, dec21, dec21 + 8 * 86400, SolutionOutcome::PreconditionUnmet,
       "the claimed window is longer than 7 days; narrow it"},
  };
  for (const Case& c : cases) {
    // No row supplies a bearing, so what decides is the channel, the window and the sun's height.
    // The search is an hour wider than the claim at both ends.
    const CheckOutcome o = check_shadow(c.image, {}, c.lat, 10, c.from, c.to, c.from - 3600, c.to + 3600, settings);
    EXPECT_EQ(o.outcome, c.outcome) << c.detail;
    EXPECT_EQ(o.detail, c.detail);
    // An outcome reached before the sweep carries no band, span, depth or basis, so it can't be
    // taken for a measured result.
    EXPECT_FALSE(o.band);
    EXPECT_FALSE(o.searched);
    EXPECT_FALSE(o.depth);
    EXPECT_FALSE(o.basis);
  }
  // With bearings, a searched span that is not finite is refused too.
  const CheckOutcome o = check_shadow(true, {{0, 10, 0}}, 45, 10, dec21, dec21, -INFINITY, dec21, settings);
  EXPECT_EQ(o.outcome, SolutionOutcome::PreconditionUnmet);
  EXPECT_EQ(o.detail, "search.from is not a finite time");
}

TEST(SkySweep, TrialCountsAndAzimuthDistance) {
  // Both ends count: 100 / 10 is ten steps and so eleven instants.
  EXPECT_EQ(trial_instant_count(0, 100, 10), 11u);
  // Part steps are dropped: 99.9 / 10 gives nine whole steps and ten instants, the last one at 90.
  EXPECT_EQ(trial_instant_count(0, 99.9, 10), 10u);
  // A reversed span, like the NaN end below, still gives one trial at the start.
  EXPECT_EQ(trial_instant_count(0, -5, 10), 1u);
  EXPECT_EQ(trial_instant_count(0, NAN, 10), 1u);
  // 1e9 / 0.02 is 5e10 steps, beyond the limit of 50000000 instants, and the empty optional tells
  // the caller to refuse. A zero step has no finite count and gives the same answer.
  EXPECT_EQ(trial_instant_count(0, 1e9, 0.02), std::nullopt);
  EXPECT_EQ(trial_instant_count(0, 10, 0), std::nullopt);
  // The distance takes the shorter way round the circle: 5 and 355 differ by 350, which is 10 the
  // other way. The largest possible value is 180.
  EXPECT_DOUBLE_EQ(azimuth_distance(5, 355), 10);
  EXPECT_DOUBLE_EQ(azimuth_distance(355, 5), 10);
  EXPECT_DOUBLE_EQ(azimuth_distance(0, 360), 0);
  EXPECT_DOUBLE_EQ(azimuth_distance(90, 270), 180);
}

// ---------------------------------------------------------------- stars

const char* const kCatalogue =
    "name,ra_deg,dec_deg,pmra_mas_yr,pmdec_mas_yr,epoch_jyear\n"
    "Vega,279.23473479,38.78368896,200.94,286.23,2000.0\n"
    "Deneb,310.35797975,45.28033881,1.99,1.95,2000.0\n"
    "Altair,297.6958273,8.8683212,536.23,385.29,2000.0\n"
    "Arcturus,213.9153003,19.18240916,-1093.39,-2000.06,2000.0\n"
    "Equator,150.0,-0.1,0,0,2000.0\n";

// Splits the catalogue text at commas without using the library's reader, so the ERFA bearings
// don't depend on the code under test. The header line can't match a star, because its first field
// is "name". An unknown name returns a default star and does not fail, so callers must use names
// from kCatalogue.
CatalogueStar star_named(const std::string& name) {
  std::istringstream in(kCatalogue);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    if (f[0] == name) return {f[0], std::stod(f[1]), std::stod(f[2]), std::stod(f[3]), std::stod(f[4]), std::stod(f[5])};
  }
  return {};
}

// The scene: Vienna on a summer night, a known UT1 - UTC.
constexpr double kLat = 48.2, kLon = 16.37, kDut1 = 0.3;
// 21:30:00.37 UTC; the fraction keeps the true instant off whole seconds.
const double kT0 = midnight(2024, 8, 15) + 21.5 * 3600 + 0.37;

// ERFA's observed place, with its own refraction at 1010 hPa and 10 degrees C.
StarBearing erfa_bearing(const std::string& name, double t, double offset_s) {
  const CatalogueStar s = star_named(name);
  // The catalogue's motion in right ascension already includes the cosine of the declination,
  // while eraAtco13 expects the plain rate in right ascension. The call below therefore divides by
  // it.
  const double cosd = std::cos(s.dec_deg * kRad);
  double aob, zob, hob, dob, rob, eo;
  // Proper motions go from milliarcseconds to radians a year. UTC is passed as a two-part Julian
  // date, 2440587.5 for 1970 plus the days since, which keeps more precision than one large sum.
  // No epoch is passed because ERFA takes catalogue positions at 2000.0, the epoch of each row in
  // kCatalogue. Parallax, radial velocity, height, polar motion and humidity are zero.
  eraAtco13(s.ra_deg * kRad, s.dec_deg * kRad, s.pmra_mas_yr / 1000 / kArcsecPerRad / cosd,
            s.pmdec_mas_yr / 1000 / kArcsecPerRad, 0, 0, 2440587.5, (t + offset_s) / 86400.0, kDut1, kLon * kRad,
            kLat * kRad, 0, 0, 0, 1010, 10, 0, 0.55, &aob, &zob, &hob, &dob, &rob, &eo);
  // ERFA gives the zenith distance, so altitude is 90 minus it. Both intervals have no width: what
  // slack the fit has comes from the check's tolerances.
  const double az = aob / kRad, alt = 90 - zob / kRad;
  return {AngleInterval{az, az}, AngleInterval{alt, alt}, name, offset_s};
}

// Members are initialised in declaration order, and datasets uses the path in catalogue, so
// catalogue has to stay first. Deneb is observed 4 s after the other two, so the three bearings
// agree on one first frame only if the check adds each bearing's offset.
struct StarScene {
  std::string catalogue = write_file("catalogue.csv", kCatalogue);
  std::vector<ReferenceDataset> datasets{local_dataset("urn:x:stars", catalogue, DatasetFormat::Kind::StarCatalogueCsv)};
  std::vector<StarBearing> bearings{erfa_bearing("Vega", kT0, 0), erfa_bearing("Altair", kT0, 0),
                                    erfa_bearing("Deneb", kT0, 4)};
};

TEST(CheckStars, ErfaBearingsGiveTheKnownInstantAndUt1) {
  StarScene scene;
  // All three stars have to stand clear of the 10 degree minimum altitude, or the band below would
  // fail for a reason unrelated to the fit.
  for (const StarBearing& b : scene.bearings) ASSERT_GT(b.altitude->lo, 15) << b.star;
  const StarSettings settings;
  // The claimed radius is 0, so position adds nothing to the tolerance, and the device clock is a
  // pair with equal ends: an exact frame time.
  const StarCheck check = check_stars(true, scene.bearings, scene.datasets, kLat, kLon, 0, kT0 - 300, kT0 + 300,
                                      std::pair{kT0, kT0}, settings, kWorkspace);
  const CheckOutcome& ff = check.first_frame;
  ASSERT_EQ(ff.outcome, SolutionOutcome::Band) << ff.detail;
  EXPECT_LE(ff.band->lower, kT0);
  EXPECT_GE(ff.band->upper, kT0);
  // Widened by the 0.9 s bound on each side, around a fit of a few tenths.
  EXPECT_LT(ff.band->upper - ff.band->lower, 2.5);
  EXPECT_EQ(ff.searched, (SearchedSpan{kT0 - 300, kT0 + 300}));
  EXPECT_TRUE(ff.detail.starts_with("3 bearing(s) of 3 star(s); ")) << ff.detail;
  EXPECT_TRUE(ff.detail.ends_with(" UT1 instants fit in 1 run(s); |UT1 − UTC| < 0.9 s (no Earth-orientation record)"))
      << ff.detail;
  EXPECT_EQ(check.datasets_used, std::vector<std::string>{"urn:x:stars"});
  // Without a record, UT1 − UTC is only known to lie within 0.9 s of zero. This is the fallback
  // band, and eop_used being false tells it from a measured one.
  EXPECT_EQ(check.ut1_band, (BandInterval{-0.9, 0.9}));
  EXPECT_FALSE(check.eop_used);

  // The device clock puts the frame at kT0, so the fit is UT1 - UTC itself.
  ASSERT_TRUE(check.ut1);
  ASSERT_EQ(check.ut1->outcome, SolutionOutcome::Band) << check.ut1->detail;
  EXPECT_LE(check.ut1->band->lower, kDut1);
  EXPECT_GE(check.ut1->band->upper, kDut1);
  // Narrower than the first-frame band, because a known frame time needs no allowance of 0.9 s at
  // each end.
  EXPECT_LT(check.ut1->band->upper - check.ut1->band->lower, 0.3);
  EXPECT_EQ(check.ut1->searched, (SearchedSpan{kT0, kT0}));
  EXPECT_EQ(check.ut1->detail, ff.detail + "; frame UTC from the device clock");
  std::printf("star check: UT1 - UTC band [%.3f, %.3f] s around %.3f s\n", check.ut1->band->lower,
              check.ut1->band->upper, kDut1);

  // A clock 5 s wrong has no fitting instant within 0.9 s; the frame keeps its band.
  const StarCheck wrong = check_stars(true, scene.bearings, scene.datasets, kLat, kLon, 0, kT0 - 300, kT0 + 300,
                                      std::pair{kT0 + 5, kT0 + 5}, settings, kWorkspace);
  // The stars fit a UT1 near kT0 + 0.3, but this clock says kT0 + 5. UT1 − UTC would have to be
  // about −4.7 s, beyond the bound, so ut1 is excluded. The frame result does not rest on the
  // clock and stays.
  EXPECT_EQ(wrong.first_frame.outcome, SolutionOutcome::Band);
  ASSERT_TRUE(wrong.ut1);
  EXPECT_EQ(wrong.ut1->outcome, SolutionOutcome::Excluded);
  EXPECT_FALSE(wrong.ut1->band);
  EXPECT_TRUE(wrong.ut1->detail.ends_with(
      "; no instant within 0.9 s of the frame's UTC fits: the timestamp or the bearings are wrong"));

  // The same bearings with the window an hour and a half later: excluded, no ut1.
  const double later = kT0 + 5400;
  const StarCheck shifted = check_stars(true, scene.bearings, scene.datasets, kLat, kLon, 0, later - 300,
                                        later + 300, std::nullopt, settings, kWorkspace);
  EXPECT_EQ(shifted.first_frame.outcome, SolutionOutcome::Excluded);
  // The UT1 sweep adds 0.9 s to each end of the 600 s window: 601.8 / 0.02 + 1 = 30091 instants.
  // In 5400 s the sky turns by about 22.6 degrees, far more than the tolerance.
  EXPECT_TRUE(shifted.first_frame.detail.find("; 0 of 30091 UT1 instants fit in 0 run(s); ") != std::string::npos)
      << shifted.first_frame.detail;
  // There is no ut1 outcome because no device clock was passed, not because the frame was
  // excluded.
  EXPECT_FALSE(shifted.ut1);
}

TEST(CheckStars, EarthOrientationRecordNarrowsTheBand) {
  StarScene scene;
  // A record that ends before the window, then one that covers it.
  std::string early = "time,ut1_utc_s\n", covering = "time,ut1_utc_s\n";
  // Seven daily rows for each record: the early one runs from 29 July to 4 August, the covering
  // one from 12 to 18 August, around the window on the 15th.
  for (int d = -3; d <= 3; ++d) {
    // The cast writes whole seconds; std::to_string of a double would add six decimals.
    early += std::to_string(int64_t(midnight(2024, 8, 1) + d * 86400)) + ",0.25\n";
    covering += std::to_string(int64_t(midnight(2024, 8, 15) + d * 86400)) + "," + std::to_string(kDut1) + "\n";
  }
  ReferenceDataset first = local_dataset("urn:x:eop-old", write_file("eop_old.csv", early),
                                         DatasetFormat::Kind::EarthOrientationCsv);
  ReferenceDataset second = local_dataset("urn:x:eop", write_file("eop.csv", covering),
                                          DatasetFormat::Kind::EarthOrientationCsv);
  // The stated accuracy widens the record's value on both sides: 0.3 in every row becomes a band
  // from 0.29 to 0.31, which is checked below.
  second.accuracy_s = 0.01;
  const StarSettings settings;

  auto datasets = scene.datasets;
  datasets.push_back(first);
  const StarCheck old_only =
      check_stars(true, scene.bearings, datasets, kLat, kLon, 0, kT0 - 300, kT0 + 300, std::nullopt, settings, kWorkspace);
  // A record that does not cover the window is named in the detail, and the check goes on with the
  // 0.9 s bound instead of failing.
  EXPECT_TRUE(old_only.first_frame.detail.ends_with(
      "; urn:x:eop-old does not cover the window; |UT1 − UTC| < 0.9 s (no Earth-orientation record)"))
      << old_only.first_frame.detail;
  EXPECT_FALSE(old_only.eop_used);

  // A record outside the workspace is not read; its text leads the note.
  auto with_outside = datasets;
  with_outside.push_back(local_dataset("urn:x:eop-etc", "/etc/hostname", DatasetFormat::Kind::EarthOrientationCsv));
  const StarCheck refused = check_stars(true, scene.bearings, with_outside, kLat, kLon, 0, kT0 - 300, kT0 + 300,
                                        std::nullopt, settings, kWorkspace);
  EXPECT_TRUE(refused.first_frame.detail.ends_with(
      "; the distribution file:///etc/hostname lies outside the workspace; it is not read; urn:x:eop-old does not "
      "cover the window; |UT1 − UTC| < 0.9 s (no Earth-orientation record)"))
      << refused.first_frame.detail;

  // Appended behind the old record, so the check has to pass over one that does not cover the
  // window and still find the next. datasets_used then names the catalogue and the covering
  // record, not the old one.
  datasets.push_back(second);
  const StarCheck check =
      check_stars(true, scene.bearings, datasets, kLat, kLon, 0, kT0 - 300, kT0 + 300, std::nullopt, settings, kWorkspace);
  ASSERT_EQ(check.first_frame.outcome, SolutionOutcome::Band) << check.first_frame.detail;
  EXPECT_TRUE(check.eop_used);
  EXPECT_EQ(check.datasets_used, (std::vector<std::string>{"urn:x:stars", "urn:x:eop"}));
  EXPECT_NEAR(check.ut1_band.lower, kDut1 - 0.01, 0.002);
  EXPECT_NEAR(check.ut1_band.upper, kDut1 + 0.01, 0.002);
  const std::string& detail = check.first_frame.detail;
  // Matches just the start of the lower end, which is near +0.29, so the remaining digits may
  // vary.
  EXPECT_TRUE(detail.find("; UT1 − UTC +0.2") != std::string::npos) << detail;
  EXPECT_TRUE(detail.ends_with(" s from urn:x:eop")) << detail;
  const BandInterval band = *check.first_frame.band;
  std::printf("with the record: first-frame band [%+.3f, %+.3f] s around the frame\n", band.lower - kT0, band.upper - kT0);
  EXPECT_LE(band.lower, kT0);
  EXPECT_GE(band.upper, kT0);
  // Without a record the limit was 2.5 s; here 0.9 s at each end has given way to about 0.01 s.
  EXPECT_LT(band.upper - band.lower, 0.5);
}

// Datasets confined once after the load, as the geocode reader does: a refused
// star catalogue or Earth-orientation record gives its refusal, as it does
// when the check confines it itself, instead of being passed over.
TEST(CheckStars, DistributionsRefusedAtTheLoadGiveTheirRefusal) {
  StarScene scene;
  const StarSettings settings;
  const std::string refusal = "the distribution file:///etc/hostname lies outside the workspace; it is not read";
  std::vector<ReferenceDataset> catalogue{
      local_dataset("urn:x:etc", "/etc/hostname", DatasetFormat::Kind::StarCatalogueCsv)};
  // Changes the datasets in place. The refused one has to stay recognisable, or the check would
  // answer that no local star catalogue covers the claim and hide the reason.
  confine_dataset_distributions(catalogue, kWorkspace);
  // A ut1 outcome exists exactly when a device clock is given, and it then repeats the refusal.
  for (bool clock : {false, true}) {
    std::optional<std::pair<double, double>> device;
    if (clock) device = std::pair{kT0, kT0};
    const StarCheck check = check_stars(true, scene.bearings, catalogue, kLat, kLon, 0, kT0 - 300, kT0 + 300, device,
                                        settings, kWorkspace);
    EXPECT_EQ(check.first_frame.outcome, SolutionOutcome::DatasetGap);
    EXPECT_EQ(check.first_frame.detail, refusal);
    ASSERT_EQ(check.ut1.has_value(), clock);
    if (clock) {
      EXPECT_EQ(check.ut1->detail, refusal);
    }
  }

  // A copy, because confining changes the datasets it is given.
  auto with_record = scene.datasets;
  with_record.push_back(local_dataset("urn:x:eop-etc", "/etc/hostname", DatasetFormat::Kind::EarthOrientationCsv));
  confine_dataset_distributions(with_record, kWorkspace);
  const StarCheck check = check_stars(true, scene.bearings, with_record, kLat, kLon, 0, kT0 - 300, kT0 + 300,
                                      std::nullopt, settings, kWorkspace);
  // A refused Earth-orientation record does not end the check as a refused catalogue does: the
  // stars still give a band, and the refusal becomes a note in the detail.
  ASSERT_EQ(check.first_frame.outcome, SolutionOutcome::Band) << check.first_frame.detail;
  EXPECT_TRUE(check.first_frame.detail.ends_with("; " + refusal +
                                                 "; |UT1 − UTC| < 0.9 s (no Earth-orientation record)"))
      << check.first_frame.detail;
  EXPECT_FALSE(check.eop_used);
}

// Many datasets naming one record: one reading for all, and for the catalogue.
TEST(CheckStars, RecordsNamedManyTimesAreReadOnce) {
  StarScene scene;
  std::string early = "time,ut1_utc_s\n";
  for (int d = -3; d <= 3; ++d) early += std::to_string(int64_t(midnight(2024, 8, 1) + d * 86400)) + ",0.25\n";
  const std::string record = write_file("eop_shared.csv", early);
  auto datasets = scene.datasets;
  // Fifty datasets with their own ids but one shared path.
  for (int i = 0; i < 50; ++i)
    datasets.push_back(local_dataset("urn:x:eop" + std::to_string(i), record, DatasetFormat::Kind::EarthOrientationCsv));
  confine_dataset_distributions(datasets, kWorkspace);
  const StarCheck check = check_stars(true, scene.bearings, datasets, kLat, kLon, 0, kT0 - 300, kT0 + 300,
                                      std::nullopt, StarSettings{}, kWorkspace);
  ASSERT_EQ(check.first_frame.outcome, SolutionOutcome::Band) << check.first_frame.detail;
  // Of the fifty, only urn:x:eop0 is noted, so the detail does not grow with the number of
  // datasets that name one record.
  EXPECT_TRUE(check.first_frame.detail.ends_with(
      "; urn:x:eop0 does not cover the window; |UT1 − UTC| < 0.9 s (no Earth-orientation record)"))
      << check.first_frame.detail;
  const auto& reads = datasets.back().distribution->local()->reads;
  ASSERT_TRUE(reads);
  // Datasets confined in one call share one object that holds their readings, so the count below
  // covers the catalogue and all fifty records together.
  EXPECT_EQ(reads.get(), datasets.front().distribution->local()->reads.get());
  // One opening for the catalogue and one for the shared record, not 51.
  EXPECT_EQ(reads->opened(), 2u);
}

TEST(CheckStars, EarlyOutcomes) {
  StarScene scene;
  const StarSettings settings;
  const std::string second_catalogue = write_file("catalogue2.csv", "name,ra_deg,dec_deg\nSirius,101.287,-16.716\n");
  const std::string broken = write_file("catalogue_bad.csv", "name,ra_deg,dec_deg\nSirius,101.287,-96\n");
  auto two = scene.datasets;
  two.push_back(local_dataset("urn:x:more", second_catalogue, DatasetFormat::Kind::StarCatalogueCsv));
  ReferenceDataset remote;
  remote.id = "urn:x:remote";
  // A remote distribution does not count as a local catalogue, so a list holding nothing else ends
  // in a dataset gap.
  remote.distribution = DatasetDistribution{DatasetDistribution::Remote{"https://example.org/stars.csv"}};
  const std::vector<ReferenceDataset> none{remote};
  const std::vector<ReferenceDataset> bad{local_dataset("urn:x:bad", broken, DatasetFormat::Kind::StarCatalogueCsv)};
  // This bearing has an altitude but no azimuth; either may be missing.
  const std::vector<StarBearing> sirius{{std::nullopt, AngleInterval{20, 21}, "Sirius", 0}};
  // Only files inside the workspace are read.
  const std::vector<ReferenceDataset> outside{
      local_dataset("urn:x:etc", "/etc/hostname", DatasetFormat::Kind::StarCatalogueCsv)};
  const std::vector<ReferenceDataset> missing{
      local_dataset("urn:x:gone", kWorkspace + "/sky_no_such.csv", DatasetFormat::Kind::StarCatalogueCsv)};

  // Each row changes one condition, and the order of the checks decides the outcome. A null
  // bearings pointer means an empty list. The window ends at kT0 + 60 in every row, so a start ten
  // days before kT0 makes a span just over ten days, above the limit of nine.
  struct Case {
    bool image;
    const std::vector<StarBearing>* bearings;
    const std::vector<ReferenceDataset>* datasets;
    double from, radius;
    SolutionOutcome outcome;
    std::string detail;
  } cases[] = {
      {false, &scene.bearings, &scene.datasets, kT0, 0, SolutionOutcome::ChannelAbsent,
       "the recording has no image channel"},
      {true, nullptr, &scene.datasets, kT0, 0, SolutionOutcome::Unmeasured, "no star bearing was supplied"},
      {true, &scene.bearings, &none, kT0, 0, SolutionOutcome::DatasetGap, "no local star catalogue covers the claim"},
      {true, &sirius, &bad, kT0, 0, SolutionOutcome::DatasetGap,
       "the star catalogue could not be read: " + std::filesystem::canonical(broken).string() +
           ": line 2: declination out of range"},
      {true, &sirius, &outside, kT0, 0, SolutionOutcome::DatasetGap,
       "the distribution file:///etc/hostname lies outside the workspace; it is not read"},
      // Only the first local catalogue is read, though the second lists the star.
      {true, &sirius, &two, kT0, 0, SolutionOutcome::DatasetGap, "star Sirius is not in the catalogue"},
      {true, &scene.bearings, &scene.datasets, -INFINITY, 0, SolutionOutcome::PreconditionUnmet,
       "search.from is not a finite time"},
      {true, &scene.bearings, &scene.datasets, kT0 - 10 * 86400, 0, SolutionOutcome::PreconditionUnmet,
       "the searched span is longer than 9 days; narrow it"},
      {true, &scene.bearings, &scene.datasets, kT0, NAN, SolutionOutcome::PreconditionUnmet,
       "claim.radius_m is not a finite radius"},
  };
  const std::vector<StarBearing> empty;
  {
    const StarCheck gone = check_stars(true, sirius, missing, kLat, kLon, 0, kT0, kT0 + 60, std::nullopt, settings, kWorkspace);
    EXPECT_EQ(gone.first_frame.outcome, SolutionOutcome::DatasetGap);
    EXPECT_TRUE(gone.first_frame.detail.starts_with("the star catalogue could not be read: ")) << gone.first_frame.detail;
  }
  {
    // A device clock a year off would stretch the sweep past its limit: refused, never swept.
    const StarCheck far = check_stars(true, scene.bearings, scene.datasets, kLat, kLon, 0, kT0, kT0 + 60,
                                      std::pair{kT0 - 365 * 86400.0, kT0 - 365 * 86400.0}, settings, kWorkspace);
    // The sweep has to reach the device time as well: 365 days are 31536000 s, which at 0.02 s is
    // about 1.58 billion instants, far above 50000000. The limit is tested on the count before any
    // instant is tried.
    EXPECT_EQ(far.first_frame.outcome, SolutionOutcome::PreconditionUnmet);
    EXPECT_EQ(far.first_frame.detail, "the trial instants would number more than 50000000; the lag step is too fine");
    ASSERT_TRUE(far.ut1);
    EXPECT_EQ(far.ut1->detail, far.first_frame.detail);
    // A refused sweep rests on no data, so it lists no dataset, although a catalogue was supplied.
    EXPECT_TRUE(far.datasets_used.empty());
  }
  for (const Case& c : cases) {
    // Every row runs without and with a device clock, to show that ut1 takes over the first-frame
    // outcome and detail when it exists.
    for (bool clock : {false, true}) {
      std::optional<std::pair<double, double>> device;
      if (clock) device = std::pair{kT0, kT0};
      const StarCheck check = check_stars(c.image, c.bearings ? *c.bearings : empty, *c.datasets, kLat, kLon,
                                          c.radius, c.from, kT0 + 60, device, settings, kWorkspace);
      EXPECT_EQ(check.first_frame.outcome, c.outcome) << c.detail;
      EXPECT_EQ(check.first_frame.detail, c.detail);
      EXPECT_FALSE(check.first_frame.band);
      EXPECT_FALSE(check.first_frame.searched);
      EXPECT_FALSE(check.first_frame.depth);
      EXPECT_TRUE(check.datasets_used.empty());
      // An early outcome leaves this band at zero; the ±0.9 s fallback appears once a check gets
      // as far as using it.
      EXPECT_EQ(check.ut1_band, (BandInterval{0, 0}));
      EXPECT_FALSE(check.eop_used);
      ASSERT_EQ(check.ut1.has_value(), clock);
      if (clock) {
        EXPECT_EQ(check.ut1->outcome, c.outcome);
        EXPECT_EQ(check.ut1->detail, c.detail);
      }
    }
  }
}

// A star whose highest geometric altitude is 9.9 degrees fails every instant,
// whatever its bearing; at 10.1 degrees it passes near its culmination.
TEST(CheckStars, MinimumAltitudeIsGeometric) {
  StarScene scene;
  const double from = midnight(2024, 3, 1), to = from + 86400 - 1;
  const StarSettings settings;
  // A star's highest altitude is 90 minus the difference between latitude and declination. A
  // latitude 80.1 degrees above the declination gives 9.9, and 79.9 gives 10.1. The apparent place
  // at mid-window is used because the catalogue position alone is too far off for a margin of 0.1
  // degrees.
  const EquatorialPlace place = apparent_star_place(star_named("Equator"), julian_date_tt((from + to) / 2));
  // With neither azimuth nor altitude given, nothing but the minimum altitude can reject an
  // instant.
  const std::vector<StarBearing> anywhere{{std::nullopt, std::nullopt, "Equator", 0}};
  StarSettings coarse = settings;
  // A day at 10 s steps is about 8640 instants instead of 4.3 million. The star stays above 10
  // degrees for about an hour at the lower latitude, so the coarse step can't miss it.
  coarse.lag_step_s = 10;
  const StarCheck low =
      check_stars(true, anywhere, scene.datasets, place.dec_deg + 80.1, 0, 0, from, to, std::nullopt, coarse, kWorkspace);
  EXPECT_EQ(low.first_frame.outcome, SolutionOutcome::Excluded) << low.first_frame.detail;
  const StarCheck high =
      check_stars(true, anywhere, scene.datasets, place.dec_deg + 79.9, 0, 0, from, to, std::nullopt, coarse, kWorkspace);
  EXPECT_EQ(high.first_frame.outcome, SolutionOutcome::Band) << high.first_frame.detail;
  // Two bearings of one star count as one star.
  const std::vector<StarBearing> twice{anywhere[0], anywhere[0]};
  // Just the count of stars matters here, so the outcome is not checked.
  const StarCheck two = check_stars(true, twice, scene.datasets, 0, 0, 0, from, from + 60, std::nullopt, settings, kWorkspace);
  EXPECT_TRUE(two.first_frame.detail.starts_with("2 bearing(s) of 1 star(s); ")) << two.first_frame.detail;
}

// F21: the claimed radius is an angle at the Earth's centre converted to degrees.
TEST(CheckStars, RadiusToleranceInDegrees) {
  const StarSettings settings;
  // 10000 / 6371000 is 0.00157 radians or 0.0899 degrees, and the default tolerance of one
  // arcsecond is added to it. A radius of 0 therefore still leaves that arcsecond.
  EXPECT_NEAR(star_position_tolerance_deg(10000, settings), 10000 / 6371000.0 * 180 / M_PI + 1 / 3600.0, 1e-15);
  EXPECT_NEAR(star_position_tolerance_deg(0, settings), 1 / 3600.0, 1e-15);
  // A bearing 0.05 degrees off in altitude fits within a 10 km radius
  // (0.09 degrees), which the radian figure taken as degrees (0.0016) would not allow.
  StarScene scene;
  StarBearing off = erfa_bearing("Vega", kT0, 0);
  // Both ends move alike, so the interval keeps no width and the tolerance alone can bridge the
  // 0.05 degrees.
  off.altitude->lo += 0.05;
  off.altitude->hi += 0.05;
  // With the azimuth removed, the altitude alone decides.
  off.azimuth.reset();
  for (double radius : {0.0, 10000.0}) {
    const StarCheck check =
        check_stars(true, {off}, scene.datasets, kLat, kLon, radius, kT0 - 1, kT0 + 1, std::nullopt, settings, kWorkspace);
    EXPECT_EQ(check.first_frame.outcome, radius > 0 ? SolutionOutcome::Band : SolutionOutcome::Excluded)
        << radius << ": " << check.first_frame.detail;
  }
}

// F21: over several days the places follow the day of each instant, so a true
// bearing at the window's first day still fits with a sub-arcsecond tolerance.
TEST(CheckStars, PlacesFollowTheDayOfTheSweep) {
  StarScene scene;
  StarSettings settings;
  settings.position_tolerance_arcsec = 0.3;
  // Five days at 0.05 s are about 8.6 million instants, against 21.6 million at the 0.02 s step.
  settings.lag_step_s = 0.05;
  const double day = midnight(2024, 8, 15);
  const double t = day + 43200;  // the middle of the first day
  // The truth by construction from the same chain at the instant itself.
  const double jd = julian_date_tt(t);
  const EquatorialPlace place = apparent_star_place(star_named("Vega"), jd);
  // Local hour angle: mean sidereal angle, plus the equation of the equinoxes to make it apparent,
  // plus east longitude, minus right ascension. t serves here as both UTC and UT1, which the 0.9 s
  // widening of the band allows for.
  const double h = mean_sidereal_angle(t) + equation_of_equinoxes(jd) + kLon - place.ra_deg;
  const HorizontalPlace sky = horizontal_position(h, place.dec_deg, kLat);
  ASSERT_GT(sky.altitude_deg, 10);
  // Azimuth only; the altitude is left open.
  const std::vector<StarBearing> bearing{{AngleInterval{sky.azimuth_deg, sky.azimuth_deg}, std::nullopt, "Vega", 0}};
  const StarCheck check =
      check_stars(true, bearing, scene.datasets, kLat, kLon, 0, day + 1, day + 5 * 86400, std::nullopt, settings, kWorkspace);
  ASSERT_EQ(check.first_frame.outcome, SolutionOutcome::Band) << check.first_frame.detail;
  // Only the lower end is checked. The star comes back to nearly the same azimuth on each
  // following day, so later fits may carry the upper end well past t.
  EXPECT_LE(check.first_frame.band->lower, t);
}

}  // namespace
}  // namespace orv::geocode

namespace orv::geocode {
namespace {

// Near the zenith the azimuth tolerance grows as 1/cos(alt), but at most twentyfold.
TEST(StarBearingFits, AzimuthToleranceNearTheZenith) {
  const StarSettings settings;
  const double ut1 = midnight(2024, 1, 10) + 3600;
  // Declination and latitude are both 45, so this star crosses the zenith, and its hour angle
  // alone sets how close to it the star stands.
  const EquatorialPlace place{0, 45};
  const double p = 1 / 3600.0;
  // At 0.35 degrees the star is about 0.25 degrees from the zenith, where 1/cos(alt) would be
  // about 230, so the cap of 20 applies. At 30 degrees it is about 21 degrees away and the factor
  // is about 2.8; the 0 in that row means that the loop computes it.
  struct Case {
    double hour_angle;  // puts the star this far from the meridian
    double factor;      // the expected widening of p
  } cases[] = {{0.35, 20}, {30, 0}};
  for (const Case& c : cases) {
    // The star's right ascension is 0, so this longitude makes its local hour angle equal to the
    // one in the row.
    const double lon = c.hour_angle - mean_sidereal_angle(ut1);
    const HorizontalPlace sky = horizontal_position(c.hour_angle, place.dec_deg, 45);
    const double factor = c.factor > 0 ? c.factor : 1 / std::cos(sky.altitude_deg * kRad);
    // One bearing just inside the widened tolerance and one just outside it, which pins the factor
    // to within one percent.
    for (double share : {0.99, 1.01}) {
      const double az = sky.azimuth_deg + share * factor * p;
      const StarBearing bearing{AngleInterval{az, az}, std::nullopt, "x", 0};
      EXPECT_EQ(star_bearing_fits(bearing, place, ut1, 0, 45, lon, p, settings), share < 1)
          << c.hour_angle << " " << share << " alt " << sky.altitude_deg;
    }
  }
}

}  // namespace
}  // namespace orv::geocode
