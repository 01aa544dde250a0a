// The geocode reader: waiting for the claim, reading it, finding and merging
// the workspace's catalogues, and the slots read back from the report.
#include "studio/readers/geocode_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "recording_fixtures.hpp"
#include "studio/readers/catalogue_files.hpp"
#include "studio/readers/recording_audio.hpp"

namespace orv::studio {
namespace {

namespace fs = std::filesystem;
using testing::context_for;

// A temporary folder that lives as long as the object. The process id in its name keeps test
// programs running side by side apart, and the given name keeps apart the tests within one.
class Workspace {
 public:
  explicit Workspace(std::string_view name) {
    // The base is made canonical because folder_file_iri names an existing folder by its canonical
    // path; with a symlinked temp folder the expected texts would not match otherwise.
    root_ = fs::weakly_canonical(::testing::TempDir()).string() + "/orv_geocode_reader_" + std::string(name) + "_" +
            std::to_string(::getpid());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::string& path() const { return root_; }
  // Binary mode keeps the bytes as given, and the unnamed stream closes at the end of its
  // statement, so the file is complete when the path is returned.
  std::string write(std::string_view relative, std::string_view bytes) const {
    const std::string full = root_ + "/" + std::string(relative);
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
  }

 private:
  std::string root_;
};

// A second of quiet 8 kHz audio: enough to be a recording, too short for a hum.
std::string quiet_wav() { return testing::wav_s16({testing::noise(8000, 0.001, 3)}, 8000); }

// The default time is 2026-11-14T23:46:40Z, later than the 1 to 4 seconds in full_claim, so an
// entry appended to a full claim is the latest for its slot.
Supplied supplied(std::string slot, std::string value, double at = 1'794'700'000) {
  Supplied s;
  s.slot = std::move(slot);
  s.value = std::move(value);
  s.at = at;
  return s;
}

std::vector<Supplied> full_claim(std::string place = "52.52, 13.40") {
  return {supplied("claim.place", std::move(place), 1), supplied("claim.radius_m", "250", 2),
          supplied("claim.from", "2026-11-15T12:00:00Z", 3), supplied("claim.to", "2026-11-15T13:00:00Z", 4)};
}

const GeocodeReader kReader;

// The message lists the missing slots in a fixed order and takes no notice of unknown ones such as
// claim.other.
TEST(GeocodeReader, WaitsNamingEveryMissingClaimSlot) {
  Workspace ws("waits");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  struct Case {
    std::vector<std::string> given;
    const char* message;
  } cases[] = {
      {{}, "waits for supplied claim.place, claim.radius_m, claim.from, claim.to"},
      {{"claim.place", "claim.radius_m", "claim.from"}, "waits for supplied claim.to"},
      {{"claim.radius_m", "claim.to"}, "waits for supplied claim.place, claim.from"},
      {{"claim.place", "claim.from", "claim.to", "claim.other"}, "waits for supplied claim.radius_m"},
  };
  for (const Case& k : cases) {
    c.supplied.clear();
    // "x" reads as neither a place, a number nor a time, yet the run waits: missing slots are
    // looked for before the texts are read.
    for (const std::string& slot : k.given) c.supplied.push_back(supplied(slot, "x"));
    const studio::Run run = run_reader(kReader, c);
    EXPECT_EQ(run.status, RunStatus::Waiting);
    EXPECT_EQ(run.message, k.message);
    ASSERT_EQ(run.values.size(), 4u);
    for (const SlotValue& v : run.values) {
      EXPECT_EQ(v.state, SlotState::Empty);
      EXPECT_EQ(v.reason, k.message);
    }
    EXPECT_FALSE(run.report);
  }
}

// Once the four slots are there, a text that does not read makes the run unavailable instead of
// waiting. Refusal comes at two stages: "250 m" fails as a number, while "inf" passes as one and
// is refused when the claim is put together.
TEST(GeocodeReader, ClaimTextsThatDoNotRead) {
  Workspace ws("claims");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  const std::string place = "claim.place does not read as \"lat, lon\" or WKT POINT(lon lat)";
  struct Case {
    const char* slot;
    const char* value;
    std::string message;  // empty: the run is done
  } cases[] = {
      {"claim.place", "52.52, 13.40", ""},
      {"claim.place", "POINT(13.40 52.52)", ""},
      {"claim.place", "Point(13.40 52.52)", place},
      {"claim.place", "52.52 13.40", place},
      {"claim.place", "91, 0", place},
      {"claim.place", "nan, 0", place},
      {"claim.place", "", place},
      {"claim.radius_m", " 250 ", ""},
      {"claim.radius_m", "250 m", "claim.radius_m is not a number"},
      {"claim.radius_m", "-5", "the claim is malformed: negative radius or window ending before it starts"},
      {"claim.radius_m", "inf", "the claim is malformed: claim.radius_m is not a finite number"},
      {"claim.from", "15.11.2026", "claim.from is not an ISO 8601 time"},
      {"claim.from", "2026-11-15", ""},
      {"claim.to", "2026-11-14", "the claim is malformed: negative radius or window ending before it starts"},
      {"claim.to", "2026-12-15", "the claim is malformed: the claimed window is longer than 7 days; narrow it"},
      {"claim.to", "soon", "claim.to is not an ISO 8601 time"},
  };
  for (const Case& k : cases) {
    c.supplied = full_claim();
    // The added entry overrides one slot of a full claim, and the others still count. With
    // claim.from at noon on 15 November, a claim.to of 14 November ends before the start, and one
    // of 15 December lies more than 29 days on, past the 7 allowed.
    c.supplied.push_back(supplied(k.slot, k.value));
    const studio::Run run = run_reader(kReader, c);
    if (k.message.empty()) {
      EXPECT_EQ(run.status, RunStatus::Done) << k.value << ": " << run.message.value_or("");
      continue;
    }
    EXPECT_EQ(run.status, RunStatus::Unavailable) << k.value;
    EXPECT_EQ(run.message, k.message) << k.value;
    EXPECT_FALSE(run.report);
  }
}

TEST(GeocodeReader, TheLatestEntryWinsEvenWhenItDoesNotRead) {
  Workspace ws("latest");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  const std::string before = geocode_inputs_fresh(c);
  c.supplied.push_back(supplied("claim.place", "somewhere"));
  // A text that does not read changes the fingerprint as well, and the run does not fall back to
  // the older place that did read.
  EXPECT_NE(geocode_inputs_fresh(c), before);
  EXPECT_EQ(run_reader(kReader, c).status, RunStatus::Unavailable);
  // This entry has the same time as "somewhere", so between equals the one appended last counts.
  c.supplied.push_back(supplied("claim.place", "POINT(13.40 52.52)"));
  const studio::Run run = run_reader(kReader, c);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");

  // Both spellings of the place make one claim, received at the latest chosen supply time.
  c.supplied = full_claim();
  const studio::Run plain = run_reader(kReader, c);
  ASSERT_TRUE(run.report && plain.report);
  EXPECT_EQ((*run.report)["claim"], (*plain.report)["claim"]);
  // Latitude comes first in the supplied text and longitude first in WKT, so the two numbers swap,
  // and 13.40 loses its zero.
  EXPECT_EQ((*plain.report)["claim"]["place"]["geometry"], "POINT(13.4 52.52)");
  EXPECT_EQ((*plain.report)["received_at"], "1970-01-01T00:00:04Z");
  EXPECT_EQ((*run.report)["received_at"], "2026-11-14T23:46:40Z");
}

// A run can be done and still decide nothing: with no catalogue and a second of quiet sound the
// verdict is undecided, and the first-frame slot stays empty with that as its reason.
TEST(GeocodeReader, ValuesOfADoneRun) {
  Workspace ws("done");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  const studio::Run run = run_reader(kReader, c);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  ASSERT_EQ(run.values.size(), 4u);
  const SlotValue& verdict = run.values[0];
  EXPECT_EQ(verdict.slot, "geocode.verdict");
  EXPECT_EQ(verdict.value, Value(TextValue{"undecided"}));
  EXPECT_EQ(verdict.depth, 3u);
  EXPECT_EQ(verdict.detail, "states only what the solved node supports against the claimed window");
  ASSERT_EQ(verdict.sources.size(), 4u);
  EXPECT_EQ(verdict.sources[3], Source(SlotSource{"claim.to"}));
  const SlotValue& first = run.values[1];
  EXPECT_EQ(first.slot, "geocode.first_frame");
  EXPECT_EQ(first.state, SlotState::Empty);
  EXPECT_EQ(first.reason, "the node is undecided");
  const SlotValue& coverage = run.values[2];
  EXPECT_EQ(coverage.slot, "geocode.coverage");
  ASSERT_EQ(coverage.state, SlotState::Filled);
  const auto& items = std::get<ListValue>(*coverage.value).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], "Solar position, NOAA Solar Calculator algorithm (computed)");
  EXPECT_TRUE(coverage.sources.empty());  // no catalogue
  const SlotValue& systems = run.values[3];
  ASSERT_EQ(systems.state, SlotState::Filled);
  const auto& lines = std::get<ListValue>(*systems.value).items;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("urn:x-orv:system/")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(": channel_absent")) << lines[0];
  // An audio file has audio and no image channel.
  EXPECT_EQ((*run.report)["recording"]["channels"].size(), 1u);
  EXPECT_EQ((*run.report)["recording"]["sha256"], c.sha256);
}

TEST(GeocodeReader, VideoFormatsAndTheFrameRate) {
  Workspace ws("video");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  // Kind and format are overwritten while the bytes stay those of the WAV file. The channels
  // follow the stated format: mp4 and mov give audio and image, webm and mkv the image alone.
  c.file.kind = FileKind::Video;
  struct Case {
    const char* format;
    bool audio;
  } cases[] = {{"mp4", true}, {"mov", true}, {"webm", false}, {"mkv", false}};
  for (const Case& k : cases) {
    c.file.format = k.format;
    const studio::Run run = run_reader(kReader, c);
    ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
    const auto& channels = (*run.report)["recording"]["channels"];
    ASSERT_EQ(channels.size(), k.audio ? 2u : 1u) << k.format;
    EXPECT_EQ(channels.back()["channel_kind"], "image");
    EXPECT_FALSE(channels.back().contains("rate_hz"));
  }
  // The frame rate is taken from another reader's run in the context. The format is still mkv from
  // the last round of the loop, so the image channel that gets the rate is the single one.
  studio::Run pelk;
  pelk.reader = "pelk";
  pelk.values.push_back(filled_slot_value("video.frame_rate_hz", "pelk", number_value(29.97, "Hz"), Basis::Derived, 1));
  c.runs["pelk"] = pelk;
  const studio::Run run = run_reader(kReader, c);
  EXPECT_EQ((*run.report)["recording"]["channels"].back()["rate_hz"], 29.97);
}

constexpr std::string_view kGood = "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n<#d> a dcat:Dataset .\n";

// The names cover the limits of the walk: four folders down is reached and five is not; hidden
// folders, target and node_modules are passed over; the suffix is case-sensitive, and ".ttl" by
// itself counts as a match.
TEST(CatalogueFiles, TheWalkFindsWhatItMayAndNoMore) {
  Workspace ws("walk");
  for (const char* p : {"top.ttl", "a/b/c/d/deep4.ttl", "a/b/c/d/e/deep5.ttl", "UPPER.TTL", ".hidden/h.ttl",
                        "target/t.ttl", "node_modules/n.ttl", "sub/notes.txt", "sub/z.ttl", "sub/.ttl"})
    ws.write(p, kGood);
  fs::create_directories(ws.path() + "/folder.ttl");
  // Followed, this link would lead the walk out of the workspace and over the whole file system.
  // The link to top.ttl would list one file twice.
  fs::create_directory_symlink("/", ws.path() + "/root-link");
  fs::create_symlink(ws.path() + "/top.ttl", ws.path() + "/link.ttl");
  std::vector<std::string> expected;
  for (const char* p : {"a/b/c/d/deep4.ttl", "sub/.ttl", "sub/z.ttl", "top.ttl"})
    expected.push_back(ws.path() + "/" + p);
  EXPECT_EQ(workspace_catalogue_files(ws.path()), expected);

  // As plain strings the order would be the other way round, since '.' (0x2E) sorts before '/'
  // (0x2F).
  EXPECT_TRUE(catalogue_path_less("/w/a/x.ttl", "/w/a.b/y.ttl"));  // name by name: "a" before "a.b"
  EXPECT_TRUE(catalogue_path_less("/w/a", "/w/a/b"));
}

TEST(CatalogueFiles, FolderIris) {
  Workspace ws("iri");
  // The é may stand in an IRI as it is, while the blank, '#' and brackets may not; an unencoded
  // '#' would start a fragment and cut the path short.
  const std::string spaced = ws.path() + "/My Data#1 [x] é";
  fs::create_directories(spaced);
  EXPECT_EQ(folder_file_iri(spaced), "file://" + ws.path() + "/My%20Data%231%20%5Bx%5D%20é/");
  EXPECT_EQ(folder_file_iri("/"), "file:///");
  // Every byte but the unreserved characters and '/' is encoded, so the IRI
  // decodes back to the very bytes of the path.
  struct Case {
    const char* folder;
    const char* iri;
  } cases[] = {
      {"/nowhere/100%\xEE\x80\x80", "file:///nowhere/100%25%EE%80%80/"},
      {"/nowhere/cat\\back", "file:///nowhere/cat%5Cback/"},
      {"/nowhere/caf\xE9", "file:///nowhere/caf%E9/"},
      {"/nowhere/\xEF\xBF\xBD", "file:///nowhere/%EF%BF%BD/"},
      {"/nowhere/a-b_c.d~e/", "file:///nowhere/a-b_c.d~e/"},
      {"/nowhere/(x)!$&'*+,;=:@", "file:///nowhere/%28x%29%21%24%26%27%2A%2B%2C%3B%3D%3A%40/"},
      {"/nowhere/tab\there\x7F", "file:///nowhere/tab%09here%7F/"},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_file_iri(c.folder), c.iri) << c.folder;
  // A folder that exists is named by its canonical path, byte for byte.
  const std::string latin = ws.path() + "/caf\xE9\\x";
  fs::create_directories(latin);
  EXPECT_EQ(folder_file_iri(latin + "/."), "file://" + ws.path() + "/caf%E9%5Cx/");
}

// A catalogue that fails to parse is left out and the run still succeeds; the coverage sources
// show which files were loaded.
TEST(GeocodeReader, CataloguesLoadAloneThenMerge) {
  Workspace ws("merge with blank");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  // Byte-order marks on both, a prefix that does not leak into the next file.
  ws.write("one.ttl", "\xEF\xBB\xBF@prefix ex: <urn:one#> .\nex:a ex:b ex:c .\n");
  ws.write("two.ttl", "\xEF\xBB\xBF@prefix ex: <urn:two#> .\nex:a ex:b <rel> .\n");
  ws.write("sub/bad.ttl", "this is not turtle");
  // In name order this file comes after one.ttl, so a prefix kept from there would let it load and
  // show up among the sources.
  ws.write("sub/leak.ttl", "ex:a ex:b ex:c .\n");  // needs a prefix from another file
  const studio::Run run = run_reader(kReader, c);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  const SlotValue& coverage = run.values[2];
  ASSERT_EQ(coverage.slot, "geocode.coverage");
  EXPECT_EQ(coverage.sources,
            (std::vector<Source>{ExternalSource{"one.ttl", std::nullopt}, ExternalSource{"two.ttl", std::nullopt}}));
}

// Folder names are bytes: a backslash is part of a name, and a byte that is
// not UTF-8 shows as the terminal text shows it.
TEST(GeocodeReader, CoverageLabelsNameCataloguesAsTheTerminalDoes) {
  Workspace ws("labels");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  ws.write("cat\\back/one.ttl", kGood);
  ws.write("caf\xE9/two.ttl", kGood);
  ws.write("new\nline/three.ttl", kGood);
  const studio::Run run = run_reader(kReader, c);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  // Sources come in name order, so caf stands before cat. The byte E9 shows as the four characters
  // \xe9 and the line break as \n, while the backslash in cat\back is not doubled.
  EXPECT_EQ(run.values[2].sources, (std::vector<Source>{ExternalSource{"caf\\xe9/two.ttl", std::nullopt},
                                                         ExternalSource{"cat\\back/one.ttl", std::nullopt},
                                                         ExternalSource{"new\\nline/three.ttl", std::nullopt}}));
}

// The polygon spans 10 W to 30 E and 35 to 60 N, and so holds the claimed 13.40 E, 52.52 N; 06:00
// to 18:00 holds the claimed hour from 12:00 to 13:00.
std::string covering_dataset(size_t i) {
  return fmt::format(
      "<urn:x:d{}> a dcat:Dataset ; dct:spatial [ locn:geometry \"POLYGON((-10 35, 30 35, 30 60, -10 60))\" ] ;\n"
      "  dct:temporal [ dcat:startDate \"2026-11-15T06:00:00Z\" ; dcat:endDate \"2026-11-15T18:00:00Z\" ] .\n",
      i);
}

constexpr std::string_view kPrefixes =
    "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n@prefix dct: <http://purl.org/dc/terms/> .\n"
    "@prefix locn: <http://www.w3.org/ns/locn#> .\n";

TEST(GeocodeReader, DatasetsCoveringTheClaimPastTheBoundAreNotTested) {
  Workspace ws("many datasets");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  std::string ttl(kPrefixes);
  for (size_t i = 0; i < 1000; ++i) ttl += covering_dataset(i);
  // Elsewhere: not covering, so not counted.
  ttl += "<urn:x:far> a dcat:Dataset ; dct:spatial [ locn:geometry \"POINT(100 -40)\" ] ;\n"
         "  dct:temporal [ dcat:startDate \"2026-11-15T06:00:00Z\" ; dcat:endDate \"2026-11-15T18:00:00Z\" ] .\n";
  ws.write("a.ttl", ttl);
  studio::Run run = run_reader(kReader, c);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  // Exactly 1000 covering datasets are still within the bound, so there is no message, and
  // coverage lists them after the 2 computed ones.
  EXPECT_FALSE(run.message);
  EXPECT_EQ(std::get<ListValue>(*run.values[2].value).items.size(), 1002u);

  ws.write("b.ttl", std::string(kPrefixes) + covering_dataset(1000) + covering_dataset(1001));
  run = run_reader(kReader, c);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  EXPECT_EQ(run.message, "1002 catalogue datasets cover the claim; only the first 1000 are tested");
  // The two computed ones, then the first thousand in the order datasets load (by IRI).
  std::vector<std::string> ids;
  for (size_t i = 0; i < 1002; ++i) ids.push_back(fmt::format("urn:x:d{}", i));
  // Sorted as text, d1000 and d1001 stand right after d100, so the two left out are d998 and d999
  // from a.ttl. The bound therefore applies to the merged datasets, not file by file.
  std::sort(ids.begin(), ids.end());
  ids.resize(1000);
  const core::Json& coverage = (*run.report)["coverage"];
  ASSERT_EQ(coverage.size(), 1002u);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(coverage[i + 2]["id"], ids[i]);
}

TEST(GeocodeReader, CatalogueFilesPastTheBoundAreNotRead) {
  Workspace ws("many files");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  // The <= writes one file more than the bound, c00000 to c10000. Five digits make name order the
  // same as number order, so c10000 is the one dropped and c09999 the last read.
  for (size_t i = 0; i <= kCatalogueFilesLoaded; ++i) ws.write(fmt::format("cats/c{:05}.ttl", i), kGood);
  const studio::Run run = run_reader(kReader, c);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  EXPECT_EQ(run.message, "the workspace holds 10001 catalogue files; only the first 10000 (in name order) are read");
  const std::vector<Source>& sources = run.values[2].sources;
  ASSERT_EQ(sources.size(), kCatalogueFilesLoaded);
  EXPECT_EQ(sources.back(), Source(ExternalSource{"cats/c09999.ttl", std::nullopt}));
}

TEST(GeocodeReader, TheFingerprintFollowsCataloguesNotTheirData) {
  Workspace ws("fingerprint");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  ws.write("cat.ttl", kGood);
  ws.write("grid.csv", "timestamp,frequency_hz\n1,50\n");
  const std::string first = geocode_inputs_fresh(c);
  EXPECT_EQ(geocode_inputs_fresh(c), first);
  EXPECT_EQ(kReader.inputs(c), first);
  ws.write("grid.csv", "timestamp,frequency_hz\n1,50\n2,50.01\n");
  EXPECT_EQ(geocode_inputs_fresh(c), first);
  ws.write("cat.ttl", std::string(kGood) + "# one more line\n");
  const std::string grown = geocode_inputs_fresh(c);
  EXPECT_NE(grown, first);
  // The time is moved by hand because a second write might fall within the clock's resolution.
  // Content and size stay the same, so this shows that a new time is enough.
  const auto later = fs::last_write_time(ws.path() + "/cat.ttl") + std::chrono::seconds(5);
  fs::last_write_time(ws.path() + "/cat.ttl", later);
  EXPECT_NE(geocode_inputs_fresh(c), grown);
  fs::rename(ws.path() + "/cat.ttl", ws.path() + "/moved.ttl");
  EXPECT_NE(geocode_inputs_fresh(c), grown);
}

}  // namespace
}  // namespace orv::studio

namespace orv::studio {
namespace {

// Either file loads by itself. A failed merge makes the whole run unavailable, in contrast to a
// file that does not parse, which is left out.
TEST(GeocodeReader, CataloguesThatLoadAloneButNotTogether) {
  Workspace ws("no merge");
  ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  c.supplied = full_claim();
  // The Turtle library renames _:b1 to _:B1, so one reader cannot hold both labels.
  ws.write("one.ttl", "_:b1 <urn:p> <urn:o> .\n");
  ws.write("two.ttl", "_:B1 <urn:p> <urn:o> .\n");
  const studio::Run run = run_reader(kReader, c);
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  EXPECT_TRUE(run.message.value_or("").starts_with("the workspace catalogues do not merge: ")) << *run.message;
}

}  // namespace
}  // namespace orv::studio

namespace orv::studio {
namespace {

// The imprints and geocode readers of one file share one decode and analysis.
TEST(AnalysedRecording, KeptByDigestAndNameUntilReleased) {
  Workspace ws("shared decode");
  const ReaderContext c = context_for(ws.path(), ws.write("a.wav", quiet_wav()));
  auto first = analysed_recording(c);
  ASSERT_TRUE(first) << first.error();
  auto again = analysed_recording(c);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->audio.get(), first->audio.get());
  EXPECT_EQ(again->analysis.get(), first->analysis.get());
  ASSERT_TRUE(first->analysis->report);
  EXPECT_EQ(first->analysis->report->recording.name, "a.wav");

  // The same bytes under another name get a report of their own.
  ReaderContext renamed = c;
  // The digest is unchanged, so the name must be part of the key: the report states the
  // recording's name and would otherwise say a.wav.
  renamed.file.name = "b.wav";
  auto other = analysed_recording(renamed);
  ASSERT_TRUE(other);
  EXPECT_NE(other->analysis.get(), first->analysis.get());
  EXPECT_EQ(other->analysis->report->recording.name, "b.wav");

  release_analysed_recording(c);
  auto fresh = analysed_recording(c);
  ASSERT_TRUE(fresh);
  // first still holds the old audio, so its address cannot be reused, and a different pointer
  // proves a new decode.
  EXPECT_NE(fresh->audio.get(), first->audio.get());
  release_analysed_recording(c);

  // A run of the geocode reader releases what the imprints reader kept.
  ReaderContext waiting = c;
  // No claim is supplied, so the reader can only wait, yet even that run lets go of the kept
  // recording.
  auto kept = analysed_recording(waiting);
  (void)run_reader(kReader, waiting);
  EXPECT_NE(analysed_recording(waiting)->audio.get(), kept->audio.get());
  release_analysed_recording(waiting);
}

}  // namespace
}  // namespace orv::studio
