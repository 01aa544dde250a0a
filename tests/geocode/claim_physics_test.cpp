// The claim test run end to end on hand-built inputs: a hum that follows a
// grid record and shadows pointing away from the sun, both read at one known
// first-frame instant, locate it; exclusions contradict only when independent.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "enf_fixtures.hpp"
#include "geocode/claim_run.hpp"
#include "geocode/sampled_series.hpp"
#include "support/scratch_folder.hpp"

namespace orv::geocode {
namespace {

using namespace orv::geocode::testing;

// Builds one synthetic recording whose true first-frame time and place are known, then checks what
// run_geocode concludes when the claim is right, shifted or hours late. The chosen sun row fixes
// the time, the place and the shadow direction, and a mains-frequency record laid around that time
// drives the hum audio. The fixture makes this data once; input and grid wrap it into a claim and
// its reference datasets, while run and solution_named unpack the report. The shared statics must
// be filled in order, because the record needs the sun row, the audio needs the record and the
// analysis needs the audio.
struct SunRow {
  double t, lat, lon, alt, az;
};

// The first row of astropy's sun table with the sun well up.
SunRow sun_row() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/geocode/data/sun_golden.csv");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == 'u') continue;
    SunRow r{};
    char c;
    // The char between the numbers swallows the comma. A row that fails to parse is not reported;
    // it is only kept if its altitude passes the test below.
    std::istringstream(line) >> r.t >> c >> r.lat >> c >> r.lon >> c >> r.alt >> c >> r.az;
    if (r.alt > 20 && r.alt < 50) return r;
  }
  // With no usable row the zeroed SunRow goes on into the fixture, so this failure is the one to
  // read first if later checks fail too.
  ADD_FAILURE() << "no sun row";
  return {};
}

// 50 Hz following the record from `first_sample`, with its second harmonic and a little noise.
std::shared_ptr<imprints::DecodedAudio> hum_audio(const Rows& rows, double first_sample, double seconds,
                                                  uint32_t rate) {
  // The limit of 2 s between neighbouring samples decides where the record can be interpolated;
  // across a wider gap, or outside the record, the loop falls back to exactly 50 Hz.
  const SampledSeries record = series_from_samples(rows, 2);
  Gauss noise(17);
  auto audio = std::make_shared<imprints::DecodedAudio>();
  audio->sample_rate = rate;
  audio->codec = "pcm_f32le";
  std::vector<float>& x = audio->channels.emplace_back(static_cast<size_t>(seconds * rate));
  double phase = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    x[n] = static_cast<float>(0.2 * std::sin(phase) + 0.08 * std::sin(2 * phase + 0.4) + 0.01 * noise());
    const double f = series_value_at(record, first_sample + static_cast<double>(n) / rate).value_or(50);
    // The phase is accumulated from the momentary frequency instead of computed as f times t, so a
    // change of frequency bends the wave without a jump. Taking off whole turns keeps the number
    // small and does not disturb the harmonic, since a turn of phase is two turns of 2 * phase.
    phase = std::fmod(phase + 2 * std::numbers::pi * f / rate, 2 * std::numbers::pi);
  }
  return audio;
}

class ClaimPhysics : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share this data and must only read it.
  static void SetUpTestSuite() {
    sun_ = sun_row();
    // The record starts 5000 s before the true first frame, so the hum begins well inside it and
    // earlier candidate starts can be compared too.
    rows_ = ou_record(42, sun_.t - 5000, 6 * 3600);
    scratch_ = new ::orv::testing::ScratchFolder("claim_physics");
    csv_ = write_grid_csv(scratch_->file("grid.csv"), rows_);
    // The first audio sample is placed at sun_.t, the same instant the shadow direction is taken
    // from. 300 s at 8000 Hz make 2,400,000 samples.
    audio_ = hum_audio(rows_, sun_.t, 300, 8000);
    analysis_ = std::make_shared<const ClaimAudioAnalysis>(
        analyse_claim_audio(*audio_, "hum.wav", media_id(), imprints::ImprintsConfig{}));
  }
  static void TearDownTestSuite() {
    delete scratch_;
    audio_.reset();
    analysis_.reset();
  }
  // The analysis and the input both carry this id, so the prepared analysis belongs to the media
  // the input names.
  static std::string media_id() { return std::string(64, 'c'); }

  // Datasets made with different ids still read the same CSV and name the same emitter, so a
  // second one adds a system but no new physical evidence.
  static ReferenceDataset grid(const std::string& id) {
    ReferenceDataset d = grid_dataset(csv_);
    d.id = id;
    d.title = "Grid " + id;
    // WKT puts the longitude first, the reverse of the field order in SunRow.
    const std::string wkt =
        "POINT(" + core::shortest_positional(sun_.lon) + " " + core::shortest_positional(sun_.lat) + ")";
    d.spatial.push_back({wkt, *parse_wkt_geometry(wkt)});
    d.temporal = std::make_pair(rows_.front().first, rows_.back().first);
    d.provides = {EmitterKind::synchronous_grid};
    d.recorded_emitters.push_back({"urn:test:grid#eu", EmitterKind::synchronous_grid, std::string("EU"), 50.0});
    return d;
  }

  // The claim around the true place, its window centred `shift_s` after the true start.
  static GeocodeInput input(double shift_s, double half_window_s, bool bearings) {
    GeocodeInput in;
    Claim c;
    c.lat = sun_.lat;
    c.lon = sun_.lon;
    c.radius_m = 100;
    // With shift_s 2100 and half_window_s 300 the window runs from 1800 s to 2400 s after the true
    // start, which leaves the truth 30 minutes outside it.
    c.from = sun_.t + shift_s - half_window_s;
    c.to = sun_.t + shift_s + half_window_s;
    in.claim = c;
    in.media_id = media_id();
    in.name = "hum.wav";
    in.audio = audio_;
    in.analysis = analysis_;
    in.image_channel = ImageChannel{25.0};
    // A shadow points directly away from the sun. The sum is not reduced to one turn: an azimuth
    // of 200 gives 380. The bearing is then passed as an interval 0.1 degrees wide.
    const double shadow = sun_.az + 180;
    if (bearings) in.shadow_bearings.push_back({shadow - 0.05, shadow + 0.05, 0});
    in.workspace = scratch_->path();
    return in;
  }

  // A refused claim is recorded as a test failure and becomes an empty report, so callers can work
  // with a plain GeocodeReport.
  static GeocodeReport run(const GeocodeInput& in, const std::vector<ReferenceDataset>& datasets,
                           const GeocodeSettings& settings = {}) {
    GeocodeOutcome out = run_geocode(in, datasets, settings);
    if (auto* e = std::get_if<ClaimError>(&out)) ADD_FAILURE() << claim_error_display(*e);
    return std::get_if<GeocodeReport>(&out) ? std::get<GeocodeReport>(std::move(out)) : GeocodeReport{};
  }

  // Relies on systems and solutions being parallel lists. The first system whose name begins with
  // the given text wins, and the returned reference lives only as long as the report.
  static const Solution& solution_named(const GeocodeReport& r, std::string_view name) {
    for (size_t i = 0; i < r.systems.size(); ++i)
      if (r.systems[i].name.starts_with(name)) return r.solutions[i];
    ADD_FAILURE() << "no system " << name;
    return r.solutions.front();
  }

  static inline SunRow sun_;
  static inline Rows rows_;
  static inline ::orv::testing::ScratchFolder* scratch_ = nullptr;
  static inline std::string csv_;
  static inline std::shared_ptr<imprints::DecodedAudio> audio_;
  static inline std::shared_ptr<const ClaimAudioAnalysis> analysis_;
};

TEST_F(ClaimPhysics, TwoIndependentBandsSolveTheFirstFrame) {
  const GeocodeReport r = run(input(0, 600, true), {grid("g1")});
  const Solution& hum = solution_named(r, "ENF hum in audio against Grid g1");
  const Solution& shadow = solution_named(r, "Shadow bearing against the solar ephemeris");
  ASSERT_EQ(hum.outcome, SolutionOutcome::Band) << *hum.detail;
  ASSERT_EQ(shadow.outcome, SolutionOutcome::Band) << *shadow.detail;
  EXPECT_EQ(hum.read_sensors, (std::vector<std::string>{r.recording.id + "/sensor/microphone"}));
  EXPECT_EQ(shadow.read_sensors, (std::vector<std::string>{r.recording.id + "/sensor/image-sensor"}));

  ASSERT_FALSE(r.nodes.empty());
  const Node& node = r.nodes.front();
  EXPECT_EQ(node.status, NodeStatus::Solved);
  ASSERT_TRUE(node.value);
  EXPECT_LE(node.value->lower, sun_.t);
  EXPECT_GE(node.value->upper, sun_.t);
  // Containing the true time is not enough, as a very wide interval would do that too; the two
  // bands together must narrow it to 3 s or less.
  EXPECT_LE(node.value->upper - node.value->lower, 3);
  EXPECT_EQ(r.verdict.claim_status, ClaimStatus::Consistent);
  ASSERT_TRUE(r.verdict.located_window);
  EXPECT_EQ(r.verdict.located_window->start, report_timestamp(node.value->lower));
  EXPECT_TRUE(r.verdict.contradicting_nodes.empty());
  EXPECT_EQ(r.recording.channels.size(), 2u);
  EXPECT_EQ(r.imprints.size(), 4u);

  // The run makes the same analysis itself when none is handed in.
  GeocodeInput fresh = input(0, 600, true);
  fresh.analysis.reset();
  EXPECT_EQ(core::write_json(geocode_report_to_json(run(fresh, {grid("g1")}))),
            core::write_json(geocode_report_to_json(r)));
}

TEST_F(ClaimPhysics, AShiftedWindowIsContradictedByTheSolvedNode) {
  // The true start lies in the searched span but 30 minutes before the claimed window.
  const GeocodeReport r = run(input(2100, 300, true), {grid("g1")});
  ASSERT_EQ(r.nodes.front().status, NodeStatus::Solved);
  EXPECT_EQ(r.verdict.claim_status, ClaimStatus::Contradicted);
  // The contradiction comes from the solved node itself, not from systems that found no fit, so
  // the node is what the verdict has to cite.
  EXPECT_EQ(r.verdict.contradicting_nodes, (std::vector<std::string>{r.id + "/node/first-frame"}));
  ASSERT_TRUE(r.verdict.located_window);
  EXPECT_FALSE(r.verdict.located_place);
  EXPECT_FALSE(r.verdict.e_value);
}

TEST_F(ClaimPhysics, ExclusionsContradictOnlyOnDisjointSensors) {
  GeocodeSettings narrow;
  // The smaller margin keeps the true start, four hours before the window's centre, out of the
  // search; otherwise the hum could be matched there instead of being excluded.
  narrow.search_margin_s = 600;
  // Four hours on: the record covers the window, the hum fits nowhere in it, the sun has moved on.
  const double later = 4 * 3600;

  const GeocodeReport mic_only = run(input(later, 600, false), {grid("g1"), grid("g2")}, narrow);
  EXPECT_EQ(solution_named(mic_only, "ENF hum in audio against Grid g1").outcome, SolutionOutcome::Excluded);
  EXPECT_EQ(solution_named(mic_only, "ENF hum in audio against Grid g2").outcome, SolutionOutcome::Excluded);
  // The image channel exists but no bearing was supplied, which is reported differently from a
  // channel that is absent.
  EXPECT_EQ(solution_named(mic_only, "Shadow").outcome, SolutionOutcome::PreconditionUnmet)
      << *solution_named(mic_only, "Shadow").detail;
  // Both exclusions rest on the one microphone, so they count as a single witness and the claim
  // stays undecided.
  EXPECT_EQ(mic_only.verdict.claim_status, ClaimStatus::Undecided);
  EXPECT_TRUE(mic_only.verdict.excluding_solutions.empty());

  const GeocodeReport both = run(input(later, 600, true), {grid("g1")}, narrow);
  const Solution& shadow = solution_named(both, "Shadow");
  const Solution& hum = solution_named(both, "ENF hum");
  ASSERT_EQ(shadow.outcome, SolutionOutcome::Excluded) << *shadow.detail;
  ASSERT_EQ(hum.outcome, SolutionOutcome::Excluded) << *hum.detail;
  EXPECT_EQ(both.verdict.claim_status, ClaimStatus::Contradicted);
  // The hum comes from the microphone and the shadow from the image sensor, so the two exclusions
  // are independent. The ids follow the order of the systems, the shadow first.
  EXPECT_EQ(both.verdict.excluding_solutions, (std::vector<std::string>{shadow.id, hum.id}));
  EXPECT_FALSE(both.verdict.located_window);
  EXPECT_TRUE(both.verdict.contradicting_nodes.empty());
}

}  // namespace
}  // namespace orv::geocode
