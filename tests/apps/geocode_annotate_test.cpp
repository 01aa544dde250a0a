// A claimed place and time tested end to end through `annotate --json`: a WAV
// whose hum follows a grid record from a known instant, the record as CSV, a
// catalogue in a sub-folder that names it by a relative address, and the claim
// in the workspace's supplied values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "apps/cli/annotate.hpp"
#include "core/json.hpp"
#include "core/number_text.hpp"
#include "core/sha256.hpp"
#include "core/time.hpp"
#include "geocode/enf_fixtures.hpp"
#include "geocode/sampled_series.hpp"
#include "studio/readers/recording_fixtures.hpp"
#include "studio/readers/registry.hpp"

namespace orv::cli {
namespace {

namespace fs = std::filesystem;
using geocode::testing::Rows;

constexpr double kRecordStart = 1'794'722'400;                   // 2026-11-15T06:00:00Z
constexpr double kFirstSample = kRecordStart + 2 * 3600 + 0.35;  // 08:00:00.350
// The record runs from 06:00 to 11:00, which must agree with the start and end dates in
// kCatalogue.
constexpr double kRecordHours = 5;

// The frequency is rounded to 0.0001 Hz, so the CSV is slightly coarser than the rows the hum is
// made from.
std::string grid_csv(const Rows& rows) {
  std::string out = "timestamp,frequency_hz\n";
  for (const auto& [t, f] : rows) out += core::shortest_positional(t) + "," + core::fixed_decimals(f, 4) + "\n";
  return out;
}

// 50 Hz and its second harmonic following the record, over faint noise.
std::string hum_wav(const Rows& rows, double first_sample, double seconds, uint32_t rate) {
  // The hum is built from the same rows that are written to the CSV, so the true time of the first
  // sample is known exactly.
  const geocode::SampledSeries record = geocode::series_from_samples(rows, 2);
  std::vector<double> x = studio::testing::noise(static_cast<size_t>(seconds * rate), 0.003, 11);
  // The phase is summed from sample to sample instead of being computed as frequency times time,
  // which would jump whenever the frequency changes.
  double phase = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    x[n] += 0.2 * std::sin(phase) + 0.08 * std::sin(2 * phase + 0.4);
    // Sample n lies n / rate seconds after the first one. Where the record gives no value, the
    // nominal 50 Hz is used.
    const double f = geocode::series_value_at(record, first_sample + static_cast<double>(n) / rate).value_or(50);
    // At 50 Hz and 8000 samples a second each step adds 2 * pi * 50 / 8000, about 0.0393 radians,
    // or one cycle in 160 samples. Wrapping at 2 * pi keeps the number small and does not disturb
    // the harmonic, whose doubled phase then shifts by two whole turns.
    phase = std::fmod(phase + 2 * std::numbers::pi * f / rate, 2 * std::numbers::pi);
  }
  return studio::testing::wav_s16({x}, rate);
}

// The polygon lists longitude before latitude and spans 10 W to 30 E and 35 to 60 N, so it
// contains the claimed place. The dates span the five hours of the record. The CSV is written to
// the workspace root while the catalogue lies in catalogues/, so the bands expected below rest on
// <grid.csv> being resolved against the root.
constexpr std::string_view kCatalogue = R"ttl(@prefix dcat: <http://www.w3.org/ns/dcat#> .
@prefix dct:  <http://purl.org/dc/terms/> .
@prefix locn: <http://www.w3.org/ns/locn#> .
@prefix geo:  <http://www.opengis.net/ont/geosparql#> .
@prefix xsd:  <http://www.w3.org/2001/XMLSchema#> .
@prefix orv:  <urn:x-orv:vocab#> .

<urn:x-orv:example/grid> a dcat:Dataset ;
    dct:title "Test grid frequency" ;
    dct:spatial [ locn:geometry "POLYGON((-10 35, 30 35, 30 60, -10 60))"^^geo:wktLiteral ] ;
    dct:temporal [ dcat:startDate "2026-11-15T06:00:00Z"^^xsd:dateTime ; dcat:endDate "2026-11-15T11:00:00Z"^^xsd:dateTime ] ;
    orv:records <urn:x-orv:example/grid#ce> ;
    dcat:distribution [ dcat:downloadURL <grid.csv> ; dct:conformsTo orv:GridFrequencyCsv ] .

<urn:x-orv:example/grid#ce> a orv:SynchronousGrid ; orv:area "Continental Europe" ; orv:nominal_hz 50 .
)ttl";

// Builds a fresh workspace for each test: the record, its catalogue and a recording whose start is
// known. A test on this workspace first calls supply_claim, then annotate, and reads the results
// with value_of and grid_solutions. Tests on the sample workspace skip the claim and pass their
// own folder to annotate_file.
class GeocodeAnnotate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folders. Tests
    // within one process reuse the name, hence the removal before the folders are made.
    root_ = fs::weakly_canonical(::testing::TempDir()).string() + "/orv_geocode_annotate_" + std::to_string(::getpid());
    fs::remove_all(root_);
    fs::create_directories(root_ + "/catalogues");
    fs::create_directories(root_ + "/recordings");
    fs::create_directories(root_ + "/.studio");
    // The count is 5 * 3600 + 1 = 18001, the whole seconds from 06:00 to 11:00 with both ends
    // included.
    const Rows rows = geocode::testing::ou_record(7, kRecordStart, static_cast<size_t>(kRecordHours * 3600) + 1);
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before anything reads it.
    std::ofstream(root_ + "/grid.csv", std::ios::binary) << grid_csv(rows);
    std::ofstream(root_ + "/catalogues/grid.ttl", std::ios::binary) << kCatalogue;
    // Two minutes at 8000 samples a second make 960000 samples, starting a little over two hours
    // into the record.
    const std::string wav = hum_wav(rows, kFirstSample, 120, 8000);
    std::ofstream(root_ + "/recordings/hum.wav", std::ios::binary) << wav;
    // The digest is taken from the very bytes written, since the supplied values name the
    // recording by its SHA-256 as well as its path.
    digest_ = core::sha256_hex(wav);
  }
  void TearDown() override {
    // With an error code the removal reports failure without throwing, so a leftover folder can't
    // fail a test.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The claim around the Augustus Bridge, its window [from, to] in Unix seconds.
  void supply_claim(double from, double to) {
    core::Json values = core::Json::array();
    // The digest and path are the same for each entry; the slot, the text value and the time of
    // supply differ.
    auto entry = [&](const char* slot, std::string value, double at) {
      values.push_back(
          {{"sha256", digest_}, {"path", "recordings/hum.wav"}, {"slot", slot}, {"value", value}, {"at", at}});
    };
    // The place is latitude then longitude, the reverse of the polygon's order. The four supply
    // times are one second apart and fall on the day after the recording.
    entry("claim.place", "51.0535, 13.7416", 1'794'816'000);
    entry("claim.radius_m", "250", 1'794'816'001);
    entry("claim.from", core::format_timestamp(from), 1'794'816'002);
    entry("claim.to", core::format_timestamp(to), 1'794'816'003);
    // Opening the file truncates it, so a second call replaces the earlier claim instead of adding
    // to it.
    std::ofstream(root_ + "/.studio/supplied.json", std::ios::binary)
        << core::write_json(core::Json{{"version", 1}, {"values", values}});
  }

  // Both members stay null if the output can't be parsed or no geocode run is found.
  struct Outcome {
    core::Json run;     // the geocode run as annotate --json prints it
    core::Json report;  // the run's report, from the run cache
  };
  Outcome annotate() { return annotate_file(root_, root_ + "/recordings/hum.wav"); }
  static Outcome annotate_file(const std::string& workspace, const std::string& file) {
    // A new registry for each call starts with its own run cache, so the report found below comes
    // from this command and not from an earlier one.
    auto registry = studio::build_reader_registry(studio::Tools{});
    Annotate command;
    command.files = {file};
    command.workspace = workspace;
    command.json = true;
    std::ostringstream out, err;
    EXPECT_EQ(annotate_files(registry, command, out, err), 0) << err.str();
    Outcome o;
    auto printed = core::parse_json(out.str());
    EXPECT_TRUE(printed) << out.str();
    // A fatal gtest assertion can't be used in a function that returns a value, so the failure is
    // recorded and the empty outcome returned.
    if (!printed) return o;
    // Index 0 is enough because the command names a single file.
    for (const core::Json& run : (*printed)[0]["runs"])
      if (run["reader"] == "geocode") o.run = run;
    // The cache belongs to the registry and is read under its lock.
    std::lock_guard lock(registry->registry_lock);
    // Writing the report and parsing it again makes an independent copy, which is needed because
    // the registry goes away when this function returns.
    for (const auto& [key, run] : registry->run_cache)
      if (key.reader == "geocode" && run.report) o.report = core::Json::parse(core::write_json(*run.report));
    return o;
  }

  // The reference points into the run passed in, so that run must outlive it. A missing slot
  // records a failure and gives a static null, which keeps the returned reference valid.
  static const core::Json& value_of(const core::Json& run, std::string_view slot) {
    for (const core::Json& v : run["values"])
      if (v["slot"] == slot) return v;
    static const core::Json none;
    ADD_FAILURE() << "no " << slot;
    return none;
  }

  // The grid solution is told from the others by the first sensor it read, the recording's
  // microphone. This relies on each solution naming at least one sensor. The matches are copied,
  // so they don't depend on the report.
  static std::vector<core::Json> grid_solutions(const core::Json& report) {
    std::vector<core::Json> out;
    for (const core::Json& s : report["solutions"])
      if (s["read_sensors"][0].get<std::string>().ends_with("/sensor/microphone")) out.push_back(s);
    return out;
  }

  // The grid solution of the sample recording in a copy of the sample
  // workspace at `examples`: a band holding its first sample, 08:00:00.350Z.
  core::Json sample_grid_band(const std::string& examples) {
    const Outcome o = annotate_file(examples, examples + "/recordings/grid-hum.wav");
    EXPECT_EQ(o.run["status"], "done") << o.run.dump();
    const std::vector<core::Json> grid = grid_solutions(o.report);
    // The count is checked before index 0 is used. On any other count the test is marked as failed
    // and the caller gets an empty object.
    if (grid.size() != 1) {
      ADD_FAILURE() << o.report.dump();
      return core::Json::object();
    }
    // The same instant as kFirstSample: 1794722400 + 7200 + 0.35.
    constexpr double kSampleStart = 1'794'729'600.35;
    EXPECT_EQ(grid[0]["outcome"], "band") << grid[0].dump();
    EXPECT_LE(grid[0]["band"]["lower"].get<double>(), kSampleStart) << grid[0].dump();
    EXPECT_GE(grid[0]["band"]["upper"].get<double>(), kSampleStart) << grid[0].dump();
    return grid[0];
  }

  std::string root_;
  // Set by SetUp and read by supply_claim.
  std::string digest_;
};

TEST_F(GeocodeAnnotate, TheGridSystemPlacesTheFirstSample) {
  // The window reaches 20 minutes to each side, about 07:40 to 08:20, well inside the record.
  supply_claim(kFirstSample - 1200, kFirstSample + 1200);
  const Outcome o = annotate();
  ASSERT_EQ(o.run["status"], "done") << o.run.dump();
  // The grid finds a fitting time within the window, but that alone does not settle the claim.
  EXPECT_EQ(value_of(o.run, "geocode.verdict")["value"]["text"], "undecided");
  const core::Json& coverage = value_of(o.run, "geocode.coverage");
  ASSERT_EQ(coverage["state"], "filled");
  const auto items = coverage["value"]["items"].get<std::vector<std::string>>();
  // The size is asserted before the items are read by index, and the order is fixed: the two
  // computed sources come first, then the dataset from the catalogue.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], "Solar position, NOAA Solar Calculator algorithm (computed)");
  EXPECT_TRUE(items[1].starts_with("Earth rotation and apparent star places")) << items[1];
  EXPECT_EQ(items[2], "Test grid frequency");
  EXPECT_EQ(coverage["sources"][0]["label"], "catalogues/grid.ttl");
  const auto systems = value_of(o.run, "geocode.systems")["value"]["items"].get<std::vector<std::string>>();
  // Just one system narrows the time; the checks below show that it is the grid.
  EXPECT_EQ(std::count_if(systems.begin(), systems.end(), [](const std::string& s) { return s.ends_with(": band"); }),
            1)
      << o.run.dump();

  const std::vector<core::Json> grid = grid_solutions(o.report);
  ASSERT_EQ(grid.size(), 1u) << o.report.dump();
  ASSERT_EQ(grid[0]["outcome"], "band") << grid[0].dump();
  EXPECT_LE(grid[0]["band"]["lower"].get<double>(), kFirstSample) << grid[0].dump();
  EXPECT_GE(grid[0]["band"]["upper"].get<double>(), kFirstSample) << grid[0].dump();
  // The claim allowed 2400 seconds; the hum must bring that down to less than 5 while still
  // holding the true start.
  EXPECT_LT(grid[0]["band"]["upper"].get<double>() - grid[0]["band"]["lower"].get<double>(), 5) << grid[0].dump();
}

TEST_F(GeocodeAnnotate, AWindowTheRecordCoversButTheHumDoesNotFitIsExcluded) {
  // An hour and a half later gives a window of about 09:25 to 09:35. Even a two-minute recording
  // begun at its end stays within the record, which lasts until 11:00, so the exclusion comes from
  // the misfit and not from missing data.
  const double later = kFirstSample + 1.5 * 3600;
  supply_claim(later - 300, later + 300);
  const Outcome o = annotate();
  ASSERT_EQ(o.run["status"], "done") << o.run.dump();
  const std::vector<core::Json> grid = grid_solutions(o.report);
  ASSERT_EQ(grid.size(), 1u) << o.report.dump();
  EXPECT_EQ(grid[0]["outcome"], "excluded") << grid[0].dump();
  // An exclusion by the grid still leaves the overall verdict undecided.
  EXPECT_EQ(value_of(o.run, "geocode.verdict")["value"]["text"], "undecided");
}

// The sample workspace's claim: its recording's hum follows the sample grid
// record from 2026-11-15T08:00:00.350Z.
TEST_F(GeocodeAnnotate, TheSampleWorkspaceClaimGivesItsGridBand) {
  // The sample is read where it lies in the source tree, as this test changes none of its files.
  // The tests that do change them work on copies under root_.
  const std::string examples = std::string(ORV_SOURCE_DIR) + "/examples";
  sample_grid_band(examples);
}

// A logger fault in the sample record: one row of 0 Hz at 08:01:30, inside
// the recording's span. It is a gap, not a value, and the match still stands.
TEST_F(GeocodeAnnotate, AGlitchRowInTheSampleRecordIsAGap) {
  const std::string examples = root_ + "/examples";
  fs::copy(std::string(ORV_SOURCE_DIR) + "/examples", examples, fs::copy_options::recursive);
  const std::string csv = examples + "/grid/ce-2026-11-15.csv";
  std::ifstream in(csv, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::string rows = text.str();
  // The comma is part of the search text, so the value starts right after the match.
  const std::string row = "2026-11-15T08:01:30Z,";
  const size_t at = rows.find(row);
  ASSERT_NE(at, std::string::npos);
  // Replaces the value and leaves the time and the line end in place. With a match at 100, the 21
  // characters of the prefix put the value at 121; a newline at 128 then gives a length of 128 -
  // 100 - 21 = 7.
  rows.replace(at + row.size(), rows.find('\n', at) - at - row.size(), "0");
  std::ofstream(csv, std::ios::binary | std::ios::trunc) << rows;

  // The helper already checks that the band still holds the true start. The detail must also count
  // the one row, as 0 Hz is far more than 1 Hz from 50 Hz.
  const core::Json grid = sample_grid_band(examples);
  EXPECT_NE(grid["detail"].get<std::string>().find("; 1 record rows more than 1 Hz from 50 Hz were read as gaps"),
            std::string::npos)
      << grid.dump();
}

// The sample workspace under a folder whose name is no plain UTF-8 text or
// holds a backslash, its catalogue in a sub-folder of that name: the record's
// address resolves to the very bytes of the path, so its own CSV is read, and
// the coverage label shows the name as the terminal text does.
TEST_F(GeocodeAnnotate, TheSampleWorkspaceReadsItsOwnRecordUnderAnyFolderName) {
  const std::string examples = std::string(ORV_SOURCE_DIR) + "/examples";
  struct Case {
    std::string name;
    // The backslash is printable and stays as it is, while the lone byte 0xE9 is shown as the four
    // characters \xe9.
    std::string label;
  } cases[] = {{"cat\\back", "cat\\back/grid.ttl"}, {"caf\xE9", "caf\\xe9/grid.ttl"}};
  for (const Case& c : cases) {
    const std::string ws = root_ + "/" + c.name;
    fs::copy(examples, ws, fs::copy_options::recursive);
    fs::create_directories(ws + "/" + c.name);
    // The catalogue is moved, not copied, so the label must come from the oddly named folder. That
    // name occurs twice in the catalogue's path, once for the workspace and once for the
    // sub-folder.
    fs::rename(ws + "/catalogues/grid.ttl", ws + "/" + c.name + "/grid.ttl");
    const Outcome o = annotate_file(ws, ws + "/recordings/grid-hum.wav");
    ASSERT_EQ(o.run["status"], "done") << o.run.dump();
    EXPECT_EQ(value_of(o.run, "geocode.coverage")["sources"][0]["label"], c.label);
    const std::vector<core::Json> grid = grid_solutions(o.report);
    ASSERT_EQ(grid.size(), 1u) << o.report.dump();
    EXPECT_EQ(grid[0]["outcome"], "band") << grid[0]["detail"];
  }
}

// Datasets that name one record with the same accuracy get the one grid
// outcome the record gives alone; another accuracy gets its own.
TEST_F(GeocodeAnnotate, DatasetsNamingOneRecordShareItsGridOutcome) {
  const std::string examples = std::string(ORV_SOURCE_DIR) + "/examples";
  const std::string ws = root_ + "/copies";
  fs::copy(examples, ws, fs::copy_options::recursive);
  // The baseline has to be taken before copies.ttl is written, while the sample's own catalogue is
  // still unchanged.
  const Outcome alone = annotate_file(ws, ws + "/recordings/grid-hum.wav");
  const std::vector<core::Json> one = grid_solutions(alone.report);
  ASSERT_EQ(one.size(), 1u) << alone.report.dump();
  ASSERT_EQ(one[0]["outcome"], "band") << one[0].dump();

  std::ifstream in(ws + "/catalogues/grid.ttl", std::ios::binary);
  std::string copies((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string original = "<urn:x-orv:example/grid-ce-2026-11-15>";
  // The dataset's block runs from its subject up to the line where the grid itself is described.
  // What precedes it is kept below as the head of the new file, so that the copied block has its
  // prefixes.
  const size_t from = copies.find(original), to = copies.find("\n<urn:x-orv:example/grid-ce> a");
  ASSERT_NE(from, std::string::npos);
  const std::string dataset = copies.substr(from, to - from);
  copies = copies.substr(0, from);
  for (int i = 0; i < 3; ++i) {
    std::string copy = dataset;
    // Each copy needs its own subject, or the blocks would merge into one dataset. The block
    // starts with the subject, so the replacement begins at 0.
    copy.replace(0, original.size(), "<urn:x-orv:example/copy-" + std::to_string(i) + ">");
    // Only the third copy gets another accuracy; the length 7 counts the two quotes with the five
    // characters of 0.001.
    if (i == 2) copy.replace(copy.find("\"0.001\""), 7, "\"0.004\"");
    copies += copy;
  }
  // The original catalogue stays beside this file, so the second run sees four datasets for one
  // record.
  std::ofstream(ws + "/catalogues/copies.ttl", std::ios::binary) << copies;
  const Outcome many = annotate_file(ws, ws + "/recordings/grid-hum.wav");
  const std::vector<core::Json> four = grid_solutions(many.report);
  ASSERT_EQ(four.size(), 4u) << many.report.dump();
  size_t same = 0;
  for (const core::Json& s : four) {
    EXPECT_EQ(s["outcome"], "band") << s.dump();
    // Besides the band, the detail text and the searched range must match. The dataset with the
    // other accuracy also yields a band, but must differ in at least one of these.
    const bool equal = s["band"] == one[0]["band"] && s["detail"] == one[0]["detail"] &&
                       s["searched"] == one[0]["searched"];
    same += equal ? 1 : 0;
  }
  EXPECT_EQ(same, 3u);  // the original and the two copies of its accuracy
}

}  // namespace
}  // namespace orv::cli
