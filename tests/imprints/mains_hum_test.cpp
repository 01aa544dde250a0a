/*
 * Checks how a mains hum track becomes a finding. The finding tests feed hand-built tracker
 * results to mains_hum_finding, so frequencies and frame times are chosen and no audio is
 * involved. The detail text is a chain of notes joined by "; ": the track itself, then the
 * harmonic comparison, then the wander. Texts are mostly compared literally, so changed wording or
 * rounding fails here. The gate tests run mains_hum_test on noise at chosen lengths and rates and
 * look at whether the tracker was reached. A last test covers the lookup from a frequency to grid
 * areas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"
#include "imprints/report.hpp"
#include "synth.hpp"

namespace orv::imprints {
namespace {

using Strings = std::vector<std::string>;

// A track with one point a second from t = 2 s, at 50 Hz plus the given deviations.
HumTrack track(uint32_t harmonic, const std::vector<double>& deviation_hz, double nominal = 50, double start_s = 2) {
  HumTrack t;
  t.nominal_hz = nominal;
  t.harmonic = harmonic;
  t.continuity = 1;
  // Frequencies stay on the fundamental's scale whatever the harmonic: a harmonic 2 track at 60 Hz
  // holds points near 60, not 120. That lets tracks of different harmonics be subtracted directly.
  for (size_t i = 0; i < deviation_hz.size(); ++i)
    t.points.push_back(HumPoint{start_s + static_cast<double>(i), nominal + deviation_hz[i], 20, 12, 1});
  return t;
}

HumTrackResult result(HumTrack best, std::vector<HumTrack> others = {}) {
  HumTrackResult r;
  // The sizes are read before best is moved from below. Claiming two more frames than points makes
  // the two counts distinguishable in the text, as in "4 of 6 frames read".
  r.best_points = best.points.size();
  r.frames = best.points.size() + 2;
  r.best = std::move(best);
  r.others = std::move(others);
  return r;
}

// The detail after its first note (the notes themselves may hold "; ").
std::string rest(const std::string& detail) {
  const size_t at = detail.find("; ");
  return at == std::string::npos ? std::string() : detail.substr(at + 2);
}

// Six points one second apart span 5 s (last time minus first), so the six-point best tracks below
// end their detail with this note.
constexpr const char* kShortTrack = "track spans 5 s; wander is tested from 30 s";

// The deviations sum to zero and each is 40 mHz in size, so the RMS against a shifted, scaled or
// flat track can be worked out by hand.
const std::vector<double> kWobble{0.04, -0.04, 0.04, -0.04, 0.04, -0.04};

TEST(MainsHumFinding, NoTrackIsAbsentWithItsFiveExplanations) {
  HumTrackResult r;
  // With no best track set, the two counts still have to reach the detail text.
  r.best_points = 3;
  r.frames = 7;
  const ImprintFinding f = mains_hum_finding(r, ImprintsConfig{});
  EXPECT_EQ(f.outcome, ImprintOutcome::NoSignal);
  EXPECT_EQ(f.reading, ImprintReading::Absent);
  EXPECT_EQ(f.detail, "no harmonic of 50 or 60 Hz forms a track (3 of 7 frames read at the best harmonic)");
  EXPECT_EQ(f.also_from, (Strings{"battery-powered equipment away from mains", "hum removal",
                                  "notch or high-pass filtering", "close-miking", "heavy filtering"}));
  EXPECT_TRUE(f.measures.empty());
  EXPECT_EQ(f.depth, 0u);
}

TEST(MainsHumFinding, TrackMeasuresAndFirstNote) {
  HumTrack best = track(2, {0.01, -0.01, 0.0, 0.005}, 60);
  best.continuity = 0.75;
  const ImprintFinding f = mains_hum_finding(result(best), ImprintsConfig{});
  EXPECT_EQ(f.outcome, ImprintOutcome::Reading);
  EXPECT_EQ(f.reading, ImprintReading::Present);
  EXPECT_EQ(f.depth, 2u);
  // The bracketed frequency is nominal times harmonic, 60 * 2 = 120 Hz.
  EXPECT_EQ(f.detail,
            "60 Hz nominal, harmonic 2 (120 Hz), 4 of 6 frames read, continuity 0.75; track spans 3 s; wander is "
            "tested from 30 s");
  ASSERT_EQ(f.measures.size(), 3u);
  EXPECT_EQ(f.measures[0].name, "nominal frequency");
  EXPECT_EQ(f.measures[0].lower, 60);
  EXPECT_EQ(f.measures[1].name, "grid frequency");
  // The band runs from the lowest to the highest point, widened by 3 mHz at each end: 60 - 0.01 -
  // 0.003 and 60 + 0.01 + 0.003.
  EXPECT_DOUBLE_EQ(f.measures[1].lower, 59.99 - 0.003);
  EXPECT_DOUBLE_EQ(f.measures[1].upper, 60.01 + 0.003);
  EXPECT_EQ(f.measures[2].name, "wander");
  // The wander is highest minus lowest, 0.02 Hz, and carries the 3 mHz of both ends, hence 6 mHz.
  // Subtracting values near 60 loses digits, so the check allows a tolerance.
  EXPECT_NEAR(f.measures[2].lower, 0.02 - 0.006, 1e-12);
  EXPECT_NEAR(f.measures[2].upper, 0.02 + 0.006, 1e-12);
  // A span below twice the frame width leaves the wander's lower bound at 0.
  const ImprintFinding still = mains_hum_finding(result(track(1, {0, 0.001, 0, 0})), ImprintsConfig{});
  // The spread here is 1 mHz, and 0.001 - 0.006 would be negative.
  EXPECT_EQ(still.measures[2].lower, 0.0);
}

TEST(MainsHumFinding, HarmonicComparisonRules) {
  ImprintsConfig exact;
  exact.agree_rms_hz = 0.0078125;  // 2^-7: the RMS below is exactly this
  std::vector<double> shifted;
  for (double d : kWobble) shifted.push_back(d - 0.0078125);
  ImprintsConfig no_steadier;
  // With no least variation asked of the steadier track, a flat one gets as far as the slope,
  // which has no movement to divide by and comes out NaN.
  no_steadier.steadier_hz = 0;
  std::vector<double> half, mirrored;
  for (double d : kWobble) {
    half.push_back(d / 2);
    mirrored.push_back(-d);
  }
  // The numbers follow from kWobble. Against a flat 0.02 the differences alternate between 0.02
  // and -0.06, so the RMS is sqrt((0.0004 + 0.0036) / 2) = 0.0447 Hz. The mirrored track differs
  // by 0.08 each time, and the halved one by 0.02. The slope is the best track's movement over the
  // other's, so the halved track gives 0.04 / 0.02 = 2.
  struct Case {
    const char* what;
    ImprintsConfig config;
    std::vector<double> other;
    ImprintReading reading;
    std::string note;
  } cases[] = {
      {"rms at agree_rms_hz agrees", exact, shifted, ImprintReading::Present, "harmonic 2 agrees (RMS 7.8 mHz)"},
      {"a steady other is untested", ImprintsConfig{}, std::vector<double>(6, 0.02), ImprintReading::Present,
       "harmonics 1 and 2 differ by RMS 44.7 mHz, but the steadier varies only 0.0 mHz: agreement untested"},
      {"a NaN slope is incoherent", no_steadier, std::vector<double>(6, 0.02), ImprintReading::Incoherent,
       "harmonics 1 and 2 move independently (RMS 44.7 mHz, slope NaN over 6 frames); one grid moves all harmonics "
       "together"},
      {"a negative slope is incoherent", ImprintsConfig{}, mirrored, ImprintReading::Incoherent,
       "harmonics 1 and 2 move independently (RMS 80.0 mHz, slope -1.00 over 6 frames); one grid moves all "
       "harmonics together"},
      {"moving together", ImprintsConfig{}, half, ImprintReading::Present,
       "harmonic 2 moves with it (slope 2.00); the RMS 20.0 mHz difference is noise in the weaker track"},
  };
  for (const Case& c : cases) {
    const ImprintFinding f = mains_hum_finding(result(track(1, kWobble), {track(2, c.other)}), c.config);
    EXPECT_EQ(f.reading, c.reading) << c.what;
    EXPECT_EQ(rest(f.detail), c.note + "; " + kShortTrack) << c.what;
    // Three measures describe the best track and three more come from the compared pair. The
    // assertion stops the test before the indexed reads below could run past the end.
    ASSERT_EQ(f.measures.size(), 6u) << c.what;
    EXPECT_EQ(f.measures[3].name, "harmonic 1 vs 2 disagreement (RMS)");
    EXPECT_EQ(f.measures[3].unit, "Hz");
    EXPECT_EQ(f.measures[4].name, "harmonic 1 vs 2 correlation");
    EXPECT_EQ(f.measures[5].name, "harmonic 1 vs 2 slope");
    EXPECT_EQ(f.measures[5].unit, "1");
  }
  // One step tighter, the same pair no longer agrees: it moves together, offset by 7.8 mHz.
  ImprintsConfig tighter = exact;
  // The limit is inclusive, so lowering it by one representable double is enough to end the
  // agreement. A constant offset leaves the slope at 1, which the next rule accepts.
  tighter.agree_rms_hz = std::nextafter(exact.agree_rms_hz, 0.0);
  EXPECT_EQ(rest(mains_hum_finding(result(track(1, kWobble), {track(2, shifted)}), tighter).detail),
            std::string("harmonic 2 moves with it (slope 1.00); the RMS 7.8 mHz difference is noise in the weaker "
                        "track; ") +
                kShortTrack);
}

TEST(MainsHumFinding, PairsOnlySharedFramesAndSkipsTracksSharingTooFew) {
  // The other track starts three frames late: three shared frames with min_points 4.
  HumTrack late = track(3, {0.04, -0.04, 0.04, 0.0, 0.0, 0.0}, 50, 5);
  // The best track covers t = 2 to 7 and the late one 5 to 10, so they share 5, 6 and 7. A skipped
  // track leaves neither measures nor a note.
  const ImprintFinding skipped = mains_hum_finding(result(track(1, kWobble), {late}), ImprintsConfig{});
  EXPECT_EQ(skipped.measures.size(), 3u);
  EXPECT_EQ(rest(skipped.detail), kShortTrack);

  // Points within 1e-6 s pair; one 2e-6 s off does not; a point between frames pairs with nothing.
  // The unpaired points lie far off, so pairing either of them would show in every measure.
  HumTrack other = track(2, {0.02, -0.02, 0.02, -0.02, 0.02, -0.02});
  // These edits by index come before the insertion, which shifts the points from index 3 onwards.
  other.points[1].time_s += 5e-7;
  other.points[4].time_s += 2e-6;
  other.points[4].frequency_hz = 50.5;
  // Placed between the points at t = 4 and t = 5, so the track stays in time order.
  other.points.insert(other.points.begin() + 3, HumPoint{4.5, 90.0, 20, 12, 1});
  ImprintsConfig five;
  // The pairs left are those at t = 2, 3, 4, 5 and 7, exactly the least number allowed.
  five.min_points = 5;
  const ImprintFinding paired = mains_hum_finding(result(track(1, kWobble), {other}), five);
  ASSERT_EQ(paired.measures.size(), 6u);
  EXPECT_NEAR(paired.measures[3].lower, 0.02, 1e-12);  // five pairs, each 20 mHz apart
  EXPECT_NEAR(paired.measures[4].lower, 1.0, 1e-12);
  EXPECT_NEAR(paired.measures[5].lower, 2.0, 1e-9);
  EXPECT_EQ(rest(paired.detail),
            std::string("harmonic 2 moves with it (slope 2.00); the RMS 20.0 mHz difference is noise in the weaker "
                        "track; ") +
                kShortTrack);
  // Exactly five pairs: too few for six.
  ImprintsConfig six;
  six.min_points = 6;
  const ImprintFinding too_few = mains_hum_finding(result(track(1, kWobble), {other}), six);
  EXPECT_EQ(too_few.measures.size(), 3u);
  EXPECT_EQ(rest(too_few.detail), kShortTrack);
}

TEST(MainsHumFinding, WanderNotes) {
  std::vector<double> twenty(21, 0.0);
  // The track swings by 20 mHz, but 21 points span only 20 s, so the length decides and the
  // movement is not judged.
  for (size_t i = 0; i < twenty.size(); ++i) twenty[i] = (i % 2) ? 0.01 : -0.01;
  EXPECT_EQ(rest(mains_hum_finding(result(track(1, twenty)), ImprintsConfig{}).detail),
            "track spans 20 s; wander is tested from 30 s");

  // It takes 61 points to span 60 s, since the span counts the intervals between them.
  std::vector<double> still(61, 0.0);
  // A spread of 0.5 mHz over a long track is too steady for a grid. The reading turns Incoherent,
  // yet the alternative explanations are still listed.
  for (size_t i = 0; i < still.size(); ++i) still[i] = (i % 2) ? 0.0005 : 0.0;
  const ImprintFinding constant = mains_hum_finding(result(track(1, still)), ImprintsConfig{});
  EXPECT_EQ(constant.reading, ImprintReading::Incoherent);
  EXPECT_EQ(rest(constant.detail),
            "constant to 0.50 mHz over 60 s; a grid's frequency rarely holds that still for so long");
  EXPECT_EQ(constant.also_from.size(), 5u);

  std::vector<double> moving(61, 0.0);
  // The sine's argument runs from 0 to 6, nearly a full turn, so the track reaches both extremes
  // and swings by about 40 mHz. The pattern below leaves the printed figure open.
  for (size_t i = 0; i < moving.size(); ++i) moving[i] = 0.02 * std::sin(0.1 * static_cast<double>(i));
  const ImprintFinding wanders = mains_hum_finding(result(track(1, moving)), ImprintsConfig{});
  EXPECT_EQ(wanders.reading, ImprintReading::Present);
  EXPECT_TRUE(std::regex_match(rest(wanders.detail), std::regex(R"(wanders \d+\.\d mHz over 60 s)")))
      << wanders.detail;
}

TEST(MainsHumTest, GatesOnDurationAndRate) {
  const ImprintsConfig config;
  const auto short_audio = synth::noise(79, 0.01, 1);
  // A rate of 10 Hz could not carry 50 Hz either, so the text also shows that duration is checked
  // before rate.
  MainsHumTest t = mains_hum_test(short_audio, 7.9, 10, config);
  EXPECT_EQ(t.finding.outcome, ImprintOutcome::BelowResolution);
  EXPECT_EQ(t.finding.reading, ImprintReading::Open);
  EXPECT_EQ(t.finding.detail, "7.9 s of audio; 8 s needed for two frames");
  EXPECT_FALSE(t.tracked);

  const auto hundred = synth::noise(2000, 0.01, 2);
  // Twenty seconds is long enough, so here the rate alone fails: 100 lies below the 104.6 Hz gate.
  t = mains_hum_test(hundred, 20, 100, config);
  EXPECT_EQ(t.finding.outcome, ImprintOutcome::BelowResolution);
  EXPECT_EQ(t.finding.detail, "100 Hz does not reach 50 Hz");
  EXPECT_FALSE(t.tracked);

  // At 105 Hz the fundamental's search fits below Nyquist and the tracker reads frames.
  const auto above = synth::noise(2100, 0.01, 3);
  // The search needs 50.3 + 2 = 52.3 Hz, and half of 105 is 52.5, so it just fits.
  t = mains_hum_test(above, 20, 105, config);
  ASSERT_TRUE(t.tracked);
  EXPECT_GT(t.tracked->frames, 0u);
  EXPECT_EQ(t.finding.outcome, ImprintOutcome::NoSignal);

  // At exactly 104.6 Hz (the gate's 2 * (50 + 0.3) + 4) the gate lets the audio through but the
  // tracker skips the harmonic ((50 + 0.3) + 2 reaches 104.6 / 2): no frame is analysed.
  const auto boundary = synth::noise(2092, 0.01, 4);
  // 2092 samples at 104.6 Hz last 20 s. Passing the gate does not promise any frames, so a finding
  // must cope with 0 of 0.
  t = mains_hum_test(boundary, 20, 104.6, config);
  ASSERT_TRUE(t.tracked);
  EXPECT_EQ(t.tracked->frames, 0u);
  EXPECT_EQ(t.finding.outcome, ImprintOutcome::NoSignal);
  EXPECT_EQ(t.finding.detail, "no harmonic of 50 or 60 Hz forms a track (0 of 0 frames read at the best harmonic)");
  // One step below, the gate holds.
  const double below = std::nextafter(104.6, 0.0);
  t = mains_hum_test(boundary, 20, below, config);
  EXPECT_FALSE(t.tracked);
  EXPECT_EQ(t.finding.outcome, ImprintOutcome::BelowResolution);
  // The expected text uses the formatter because the double just below 104.6 needs many digits.
  EXPECT_EQ(t.finding.detail, core::shortest_positional(below) + " Hz does not reach 50 Hz");
}

TEST(GridAreas, NominalFrequencies) {
  const auto fifty = grid_areas_for(50.02);
  ASSERT_EQ(fifty.size(), 48u);
  EXPECT_EQ(fifty.front().name, "United Kingdom");
  EXPECT_EQ(fifty.back().name, "Japan (east)");
  // Each lookup matches a measured frequency to a nominal one, but the area carries the value
  // passed in, 50.02, not a rounded 50.
  EXPECT_EQ(fifty.front().nominal_hz, 50.02);
  const auto sixty = grid_areas_for(60);
  ASSERT_EQ(sixty.size(), 22u);
  EXPECT_EQ(sixty.front().name, "United States");
  EXPECT_EQ(sixty.back().name, "Japan (west)");
  EXPECT_EQ(sixty.front().basis, Basis::Stated);
  // A reading 0.8 Hz off still matches 60, while 51, a full hertz from 50, matches nothing.
  EXPECT_EQ(grid_areas_for(59.2).size(), 22u);
  EXPECT_TRUE(grid_areas_for(51).empty());
  EXPECT_TRUE(grid_areas_for(55).empty());
  EXPECT_TRUE(grid_areas_for(std::nan("")).empty());
}

}  // namespace
}  // namespace orv::imprints
