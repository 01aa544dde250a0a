// The claim test run on hand-built inputs: the claim check, the recording's
// names, coverage, emitters and signatures, and the systems' ids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/sha256.hpp"
#include "geocode/claim_run.hpp"

namespace orv::geocode {
namespace {

// Checks the claim run's bookkeeping on inputs that mostly lack audio or bearings, so the expected
// ids, names and counts can be written out by hand. claim_at and input_with build the input,
// run_geocode returns either an error or a report, and report_of unwraps the report. Later tests
// turn to the defining text behind a system's id, to what does and does not change an id, and to
// how times are printed. The last test compares a whole report with a stored JSON file.
constexpr double kT = 1'715'000'000;  // 2024-05-06

// Takes the longitude before the latitude, as WKT does: claim_at(13.4, 52.52, ...) is reported as
// POINT(13.4 52.52).
Claim claim_at(double lon, double lat, double radius, double from, double to) {
  Claim c;
  c.lon = lon;
  c.lat = lat;
  c.radius_m = radius;
  c.from = from;
  c.to = to;
  return c;
}

// The media id has the length of a SHA-256 digest in hex. Its first 16 characters reappear in the
// recording's id, which is why a test below expects sixteen letters a.
GeocodeInput input_with(const Claim& claim) {
  GeocodeInput in;
  in.claim = claim;
  in.media_id = std::string(64, 'a');
  return in;
}

// Takes the outcome by value so the report can be moved out. An error marks the test as failed but
// does not stop it; the caller goes on with an empty report.
GeocodeReport report_of(GeocodeOutcome outcome) {
  if (const auto* error = std::get_if<ClaimError>(&outcome)) {
    ADD_FAILURE() << claim_error_display(*error);
    return {};
  }
  return std::get<GeocodeReport>(std::move(outcome));
}

TEST(ClaimCheck, RefusesWhatCannotBeSearched) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  // The rows also pin the order of the checks. A NaN radius or window end gets the message about
  // negative radius or order, while an infinity that passes those comparisons gets its own
  // message. An infinite end is also longer than 7 days, yet it is reported as not finite, so that
  // check comes before the length limit. The limit is inclusive: 604800 s pass and 604801 s do
  // not.
  struct Case {
    Claim claim;
    const char* reason;  // null: accepted
  } cases[] = {
      {claim_at(180, -90, 10, kT, kT + 60), nullptr},
      {claim_at(0, 0, 0, kT, kT), nullptr},
      {claim_at(180.5, 0, 10, kT, kT), "longitude or latitude out of range"},
      {claim_at(0, nan, 10, kT, kT), "longitude or latitude out of range"},
      {claim_at(0, 0, -1, kT, kT), "negative radius or window ending before it starts"},
      {claim_at(0, 0, 1, 10, 5), "negative radius or window ending before it starts"},
      {claim_at(0, 0, nan, kT, kT), "negative radius or window ending before it starts"},
      {claim_at(0, 0, 1, kT, nan), "negative radius or window ending before it starts"},
      {claim_at(0, 0, inf, kT, kT), "claim.radius_m is not a finite number"},
      {claim_at(0, 0, 1, -inf, kT), "claim.from is not a finite time"},
      {claim_at(0, 0, 1, kT, inf), "claim.to is not a finite time"},
      {claim_at(0, 0, 1, kT, kT + 7 * 86400), nullptr},
      {claim_at(0, 0, 1, kT, kT + 7 * 86400 + 1), "the claimed window is longer than 7 days; narrow it"},
  };
  for (const Case& c : cases) {
    const GeocodeOutcome out = run_geocode(input_with(c.claim), {}, {});
    if (!c.reason) {
      // The streamed message is evaluated only when the expectation fails, so std::get<ClaimError>
      // is not reached while a report is held.
      EXPECT_TRUE(std::holds_alternative<GeocodeReport>(out)) << claim_error_display(std::get<ClaimError>(out));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<ClaimError>(out)) << c.reason;
    const ClaimError& e = std::get<ClaimError>(out);
    EXPECT_EQ(e.kind, ClaimError::Kind::Malformed);
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(claim_error_display(e), std::string("the claim is malformed: ") + c.reason);
  }

  // An input without a claim has its own error kind, separate from a claim whose numbers are
  // unusable.
  const GeocodeOutcome missing = run_geocode(GeocodeInput{}, {}, {});
  ASSERT_TRUE(std::holds_alternative<ClaimError>(missing));
  EXPECT_EQ(std::get<ClaimError>(missing).kind, ClaimError::Kind::Missing);
  EXPECT_EQ(claim_error_display(std::get<ClaimError>(missing)), "a claim (place, radius and window) is required");
}

TEST(ClaimRun, WithoutCatalogueDatasetsOnlyTheBuiltInsCover) {
  GeocodeInput in = input_with(claim_at(13.4, 52.52, 250, kT, kT + 600));
  const GeocodeReport r = report_of(run_geocode(in, {}, {}));
  // These two datasets are built in and come first in the coverage, so catalogue datasets start at
  // index 2 in the tests below.
  ASSERT_EQ(r.coverage.size(), 2u);
  EXPECT_EQ(r.coverage[0].id, kSolarDatasetId);
  EXPECT_EQ(r.coverage[1].id, kEarthRotationDatasetId);
  ASSERT_EQ(r.emitters.size(), 2u);
  EXPECT_EQ(r.emitters[0].type, "Sun");
  EXPECT_EQ(r.emitters[0].ephemeris, "NOAA Solar Calculator (Meeus 1991)");
  EXPECT_EQ(r.emitters[1].type, "EarthRotation");
  ASSERT_EQ(r.signatures.size(), 3u);
  EXPECT_EQ(r.signatures[0].id, "urn:x-orv:signature/shadow_azimuth/sun");
  EXPECT_EQ(r.signatures[1].id, "urn:x-orv:signature/shadow_length/sun");
  EXPECT_EQ(r.signatures[2].id, "urn:x-orv:signature/star_position/earth-rotation");

  // Neither audio nor an image channel: the device clock alone, no channel.
  EXPECT_EQ(r.recording.id, "urn:x-orv:recording/aaaaaaaaaaaaaaaa");
  ASSERT_EQ(r.recording.sensors.size(), 1u);
  EXPECT_EQ(r.recording.sensors[0].sensor_kind, SensorKind::DeviceClock);
  EXPECT_TRUE(r.recording.channels.empty());
  EXPECT_EQ(r.recording.sha256, in.media_id);

  // The shadow and star checks run and say why they found nothing.
  ASSERT_EQ(r.systems.size(), 2u);
  ASSERT_EQ(r.solutions.size(), 2u);
  EXPECT_EQ(r.solutions[0].id, r.id + "/solution/1");
  EXPECT_EQ(r.solutions[1].id, r.id + "/solution/2");
  EXPECT_EQ(r.systems[0].name, "Shadow bearing against the solar ephemeris");
  EXPECT_EQ(r.systems[1].name, "Star bearings against the Earth's rotation");
  // A check without its channel still yields a solution with an outcome and a detail, so systems
  // and solutions stay the same length.
  for (const Solution& s : r.solutions) EXPECT_EQ(s.outcome, SolutionOutcome::ChannelAbsent) << *s.detail;
  // The first-frame node is present even though nothing solved it.
  ASSERT_EQ(r.nodes.size(), 1u);
  EXPECT_EQ(r.nodes[0].id, r.id + "/node/first-frame");
  EXPECT_EQ(r.verdict.claim_status, ClaimStatus::Undecided);
  EXPECT_FALSE(r.verdict.located_window);
  EXPECT_EQ(r.claim.place.geometry, "POINT(13.4 52.52)");
}

TEST(ClaimRun, RecordingIdentityWithoutMediaId) {
  // Runs the same claim with only the duration varied, so a difference between two ids can come
  // from the duration alone.
  auto id_of = [](std::optional<double> duration) {
    GeocodeInput in;
    in.claim = claim_at(0, 0, 1, kT, kT);
    in.duration_s = duration;
    const GeocodeReport r = report_of(run_geocode(in, {}, {}));
    EXPECT_FALSE(r.recording.sha256);
    // A missing duration is reported as 0 in the recording.
    EXPECT_EQ(r.recording.duration_s, duration.value_or(0));
    return r.recording.id;
  };
  EXPECT_EQ(id_of(std::nullopt), id_of(std::nullopt));
  EXPECT_NE(id_of(10), id_of(11));
  // Although a missing duration is reported as a number, it must not share an id with a recording
  // that states 10 s.
  EXPECT_NE(id_of(10), id_of(std::nullopt));
  EXPECT_EQ(id_of(std::nullopt).size(), std::string("urn:x-orv:recording/").size() + 16);

  // Audio without a media id: the digest of its samples names it.
  GeocodeInput in;
  in.claim = claim_at(0, 0, 1, kT, kT);
  auto audio = std::make_shared<imprints::DecodedAudio>();
  audio->sample_rate = 48000;
  audio->channels = {std::vector<float>(48000, 0.0f)};
  in.audio = audio;
  const GeocodeReport r = report_of(run_geocode(in, {}, {}));
  // No duration was supplied, so it follows from the samples: 48000 at 48000 Hz make 1 s.
  EXPECT_EQ(r.recording.duration_s, 1);
  // The device clock is listed even without a clock reading, so the microphone is the second
  // sensor.
  ASSERT_EQ(r.recording.sensors.size(), 2u);
  EXPECT_EQ(r.recording.sensors[1].sensor_kind, SensorKind::Microphone);
  ASSERT_EQ(r.recording.channels.size(), 1u);
  EXPECT_EQ(r.recording.channels[0].rate_hz, 48000);
  // 48000 zero floats are 192000 zero bytes.
  EXPECT_EQ(r.recording.id, "urn:x-orv:recording/" + core::sha256_hex(std::string(192000, '\0')).substr(0, 16));
  EXPECT_EQ(r.imprints.size(), 4u);
}

TEST(ClaimRun, GridEmitterRecordedTwiceAndWithoutFrequency) {
  ReferenceDataset a;
  a.id = "urn:test:a";
  a.title = "Grid A";
  a.spatial.push_back({"POINT(13.4 52.5)", *parse_wkt_geometry("POINT(13.4 52.5)")});
  a.temporal = std::make_pair(kT - 86400, kT + 86400);
  a.provides = {EmitterKind::synchronous_grid};
  a.recorded_emitters.push_back({"urn:test:grid#eu", EmitterKind::synchronous_grid, std::string("EU"), 50.0});
  // Starts as a copy of the first dataset and so keeps its place, time span and emitter kind; only
  // the id, the title and the recorded emitters differ.
  ReferenceDataset b = a;
  b.id = "urn:test:b";
  b.title.reset();
  b.recorded_emitters = {{"urn:test:grid#eu", EmitterKind::synchronous_grid, std::string("other"), 60.0},
                         {"plain", EmitterKind::synchronous_grid, std::nullopt, std::nullopt}};
  ReferenceDataset far = a;
  far.id = "urn:test:far";
  // The claimed window ends at kT + 60, long before this span begins, so the dataset must be
  // missing from the coverage and from the emitter's recorded_by list.
  far.temporal = std::make_pair(kT + 2 * 86400, kT + 3 * 86400);  // covers the search span's reach only

  GeocodeInput in = input_with(claim_at(13.4, 52.5, 100, kT, kT + 60));
  const GeocodeReport r = report_of(run_geocode(in, {a, b, far}, {}));
  ASSERT_EQ(r.coverage.size(), 4u);
  EXPECT_EQ(r.coverage[2].id, "urn:test:a");
  EXPECT_EQ(r.coverage[3].id, "urn:test:b");
  // Two built-in emitters, the shared grid and the plain one. The shared grid appears once
  // although two datasets record it.
  ASSERT_EQ(r.emitters.size(), 4u);
  EXPECT_EQ(r.emitters[2].id, "urn:test:grid#eu");
  EXPECT_EQ(r.emitters[2].recorded_by, (std::vector<std::string>{"urn:test:a", "urn:test:b"}));
  // Where the two datasets disagree, the emitter keeps what the first one said: EU and 50 Hz, not
  // other and 60 Hz.
  EXPECT_EQ(r.emitters[2].area, "EU");
  EXPECT_EQ(r.emitters[2].nominal_hz, 50);
  EXPECT_EQ(r.emitters[3].id, "plain");

  std::vector<std::string> signatures;
  for (const Signature& s : r.signatures) signatures.push_back(s.id);
  // The last part of a grid signature's id is the text after the # in the emitter id, or the whole
  // id when there is no #. The plain grid gets its signatures even though it has no frequency to
  // test against.
  EXPECT_EQ(signatures,
            (std::vector<std::string>{"urn:x-orv:signature/shadow_azimuth/sun", "urn:x-orv:signature/shadow_length/sun",
                                      "urn:x-orv:signature/star_position/earth-rotation",
                                      "urn:x-orv:signature/enf_hum/eu", "urn:x-orv:signature/enf_flicker/eu",
                                      "urn:x-orv:signature/enf_hum/plain", "urn:x-orv:signature/enf_flicker/plain"}));

  // Two ENF systems for the two pairs of the eu grid, none for the grid without a frequency.
  std::vector<std::string> names;
  for (const CheckSystem& s : r.systems) names.push_back(s.name);
  // A dataset without a title is named by its id, as the last entry shows.
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Shadow bearing against the solar ephemeris", "Star bearings against the Earth's rotation",
                       "ENF hum in audio against Grid A", "ENF hum in audio against urn:test:b"}));
  EXPECT_NE(r.systems[2].id, r.systems[3].id);
  // Each system takes the nominal frequency stated by its own dataset, so the second one tests
  // against 60 Hz although the merged emitter says 50.
  EXPECT_EQ(r.systems[2].parameters[0].band, (BandInterval{50, 50}));
  EXPECT_EQ(r.systems[3].parameters[0].band, (BandInterval{60, 60}));
  EXPECT_EQ(r.systems[2].parameters.size(), 15u);
  EXPECT_TRUE(r.systems[2].reads_channels.empty());  // no audio
  for (size_t i = 0; i < r.solutions.size(); ++i)
    EXPECT_EQ(r.solutions[i].id, r.id + "/solution/" + std::to_string(i + 1));
  // The sensor a check would read is named even when the recording has no audio, whereas
  // reads_channels above lists only channels that exist.
  EXPECT_EQ(r.solutions[2].read_sensors, (std::vector<std::string>{r.recording.id + "/sensor/microphone"}));
}

TEST(ClaimRun, StarCheckWithADeviceClockSolvesUt1Too) {
  GeocodeInput in = input_with(claim_at(13.4, 52.5, 100, kT, kT + 60));
  in.image_channel = ImageChannel{25.0};
  // The clock reading is an interval of 1 s. Supplying it adds the third system and the second
  // node.
  in.device_clock = std::make_pair(kT + 10, kT + 11);
  const GeocodeReport r = report_of(run_geocode(in, {}, {}));
  ASSERT_EQ(r.systems.size(), 3u);
  EXPECT_EQ(r.systems[2].name, "Star bearings against atomic time: UT1 − UTC");
  EXPECT_EQ(r.systems[2].parameters.size(), 8u);
  // The clock interval goes in unchanged as the last of the eight parameters, so a different
  // reading also gives a different system id.
  EXPECT_EQ(r.systems[2].parameters[7].band, (BandInterval{kT + 10, kT + 11}));
  EXPECT_EQ(r.systems[2].target_quantity, NodeQuantity::Ut1MinusUtc);
  EXPECT_EQ(r.solutions[2].node, r.id + "/node/ut1-minus-utc");
  // This check depends on two sensors at once, the image for the star bearings and the clock for
  // the time.
  EXPECT_EQ(r.solutions[2].read_sensors, (std::vector<std::string>{r.recording.id + "/sensor/image-sensor",
                                                                   r.recording.id + "/sensor/device-clock"}));
  ASSERT_EQ(r.nodes.size(), 2u);
  EXPECT_EQ(r.nodes[1].quantity, NodeQuantity::Ut1MinusUtc);
  // The device clock counts as a sensor but has no channel, so the image is the only one here.
  ASSERT_EQ(r.recording.channels.size(), 1u);
  EXPECT_EQ(r.recording.channels[0].rate_hz, 25);
  EXPECT_EQ(r.systems[1].reads_channels, (std::vector<std::string>{r.recording.id + "/channel/image"}));
}

// A system's id is made from a JSON text of its name, parameters, datasets, signature and target
// quantity. The test fixes that text exactly, because a change in spelling or field order would
// change the ids.
TEST(SystemIds, StableAndChangedByEveryDefiningPart) {
  const std::vector<SystemParameter> base{{"lag step", BandInterval{0.5, 0.5}, std::string("s"), Basis::Stated}};
  const std::vector<std::string> datasets{"urn:test:a"};
  const std::string text = system_defining_text("N", base, datasets, "urn:sig", NodeQuantity::FirstFrame);
  EXPECT_EQ(text, R"(["N",[{"name":"lag step","band":{"lower":0.5,"upper":0.5},"unit":"s","basis":"stated"}],)"
                  R"(["urn:test:a"],"urn:sig","first_frame"])");
  const std::string id = system_id(text);
  // Unlike a recording's id, which keeps 16 characters, this one has 64 after its prefix.
  EXPECT_EQ(id.size(), std::string("urn:x-orv:system/").size() + 64);
  EXPECT_EQ(id, system_id(system_defining_text("N", base, datasets, "urn:sig", NodeQuantity::FirstFrame)));

  // Each copy departs from the baseline in one place, except bare, which drops both the unit and
  // the band to show that absent fields matter too.
  std::vector<SystemParameter> value = base, basis = base, bare = base;
  value[0].band = BandInterval{1, 1};
  basis[0].basis = Basis::Supplied;
  bare[0].unit.reset();
  bare[0].band.reset();
  const std::vector<std::string> others{"urn:test:b"};
  const std::string changed[] = {
      system_defining_text("N", value, datasets, "urn:sig", NodeQuantity::FirstFrame),
      system_defining_text("N", basis, datasets, "urn:sig", NodeQuantity::FirstFrame),
      system_defining_text("N", bare, datasets, "urn:sig", NodeQuantity::FirstFrame),
      system_defining_text("N", base, others, "urn:sig", NodeQuantity::FirstFrame),
      system_defining_text("N", base, datasets, "urn:sig2", NodeQuantity::FirstFrame),
      system_defining_text("N", base, datasets, "urn:sig", NodeQuantity::Ut1MinusUtc),
  };
  for (const std::string& t : changed) EXPECT_NE(system_id(t), id) << t;
  // Whole numbers keep their ".0", non-finite values are null.
  const std::vector<SystemParameter> whole{{"n", BandInterval{50, HUGE_VAL}, std::nullopt, std::nullopt}};
  EXPECT_EQ(system_defining_text("N", whole, {}, "s", NodeQuantity::East),
            R"(["N",[{"name":"n","band":{"lower":50.0,"upper":null}}],[],"s","east"])");
}

TEST(SystemIds, SameInputSameIdsAndTheClaimTextNamesTheSubmission) {
  GeocodeInput in = input_with(claim_at(13.4, 52.5, 100, kT, kT + 60));
  in.image_channel = ImageChannel{};
  const GeocodeReport first = report_of(run_geocode(in, {}, {}));
  const GeocodeReport again = report_of(run_geocode(in, {}, {}));
  EXPECT_EQ(first.id, again.id);
  ASSERT_EQ(first.systems.size(), again.systems.size());
  for (size_t i = 0; i < first.systems.size(); ++i) EXPECT_EQ(first.systems[i].id, again.systems[i].id);
  // Comparing the written JSON covers the whole report, including fields that are not checked one
  // by one.
  EXPECT_EQ(core::write_json(geocode_report_to_json(first)), core::write_json(geocode_report_to_json(again)));

  GeocodeInput wider = in;
  wider.claim->radius_m = 101;
  EXPECT_NE(report_of(run_geocode(wider, {}, {})).id, first.id);
  GeocodeInput later = in;
  // One millisecond is still distinct in a double of this size, where neighbouring values lie less
  // than a microsecond apart.
  later.claim->to += 0.001;
  EXPECT_NE(report_of(run_geocode(later, {}, {})).id, first.id);
  GeocodeSettings settings;
  settings.shadow.lag_step_s = 20;
  const GeocodeReport tuned = report_of(run_geocode(in, {}, settings));
  // Settings belong to the check and not to the submission: the report id stays the same, and only
  // the system that uses the changed setting gets a new id.
  EXPECT_EQ(tuned.id, first.id);
  EXPECT_NE(tuned.systems[0].id, first.systems[0].id);
  EXPECT_EQ(tuned.systems[1].id, first.systems[1].id);
}

TEST(ReportTimes, FloorSecondsAndRoundedMilliseconds) {
  EXPECT_EQ(report_timestamp(1'794'744'000), "2026-11-15T12:00:00Z");
  EXPECT_EQ(report_timestamp(1'794'744'000.25), "2026-11-15T12:00:00.250Z");
  // 0.9996 s rounds to 1000 ms, which has to carry into the next second instead of printing a
  // four-digit fraction.
  EXPECT_EQ(report_timestamp(1'794'744'000.9996), "2026-11-15T12:00:01Z");
  // The seconds are rounded down, not towards zero: -0.5 becomes second -1 plus 500 ms, the last
  // half second of 1969.
  EXPECT_EQ(report_timestamp(-0.5), "1969-12-31T23:59:59.500Z");
  EXPECT_EQ(report_timestamp(std::nan("")), "1970-01-01T00:00:00Z");
  // Only a non-empty result is required for infinity; the text itself is left open.
  EXPECT_FALSE(report_timestamp(HUGE_VAL).empty());
  EXPECT_EQ(window_strings(0, 1).end, "1970-01-01T00:00:01Z");
}

}  // namespace
}  // namespace orv::geocode

namespace orv::geocode {
namespace {

// A small fixture's whole report, read through once by hand.
TEST(ClaimReport, GoldenJson) {
  GeocodeInput in = input_with(claim_at(13.405, 52.52, 250, 1'794'744'000, 1'794'747'600));
  in.media_id = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  in.media_type = "video/mp4";
  in.duration_s = 12.5;
  in.image_channel = ImageChannel{25.0};
  in.claim->claimed_by = "tester";
  in.claim->received_at = 1'794'750'000.5;
  ReferenceDataset grid;
  grid.id = "urn:test:grid-de";
  grid.title = "German grid frequency";
  grid.spatial.push_back({"POINT(13.405 52.52)", *parse_wkt_geometry("POINT(13.405 52.52)")});
  // The record's span encloses the one-hour claimed window, so the dataset is covered and appears
  // in the report.
  grid.temporal = std::make_pair(1'794'700'000.0, 1'794'800'000.0);
  grid.provides = {EmitterKind::synchronous_grid};
  grid.recorded_emitters.push_back({"urn:test:grid#ce", EmitterKind::synchronous_grid, std::string("CE"), 50.0});
  grid.accuracy_hz = 0.002;
  grid.license = "https://example.org/licence";

  const std::string text = core::write_json_pretty(geocode_report_to_json(report_of(run_geocode(in, {grid}, {}))));
  const std::string path = std::string(ORV_SOURCE_DIR) + "/tests/geocode/data/claim_report_golden.json";
  // Setting the variable to anything, even an empty value, rewrites the stored file. The temporary
  // stream closes at the end of this statement, so the read below sees the new text and the
  // comparison passes; inspect the changed file before keeping it.
  if (std::getenv("ORV_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << text << "\n";
  // Binary mode on both sides keeps line ends as they are, so the comparison is byte for byte on
  // every platform.
  std::ifstream in_file(path, std::ios::binary);
  std::stringstream golden;
  golden << in_file.rdbuf();
  EXPECT_EQ(text + "\n", golden.str());
}

}  // namespace
}  // namespace orv::geocode
