/*
 * Exercises the writer of starter schemas against scratch folders on disk, then feeds what it
 * wrote to the schema loader and the projection. The first tests fix the write rules: which names
 * are picked, that a name already taken is left alone, that links are not followed, and that
 * racing writers share out the work. The later ones hold the embedded texts to the source tree and
 * to a common layout. The last chains writing, loading and projecting, so a change to a starter's
 * slots usually has to be matched there.
 */
#include "studio/schemas/starters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "studio/schemas/projection.hpp"
#include "studio/schemas/schema_files.hpp"
#include "support/scratch_folder.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace orv::studio {
namespace {

namespace fs = std::filesystem;
using orv::testing::ScratchFolder;
using Paths = std::vector<std::string>;

// The order matters, because results are compared as whole vectors. The first test offers the
// names in a different order and still expects this one.
const Paths kAll = {"schemas/activity-summary.yaml", "schemas/archive-catalogue.yaml", "schemas/capture-claim.yaml"};

// Reads in binary so that line ends compare byte for byte. A file that can't be opened gives an
// empty string, so a missing file shows up as a text mismatch, not as an error of its own.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every slot id the starters name, and the activity slots they map by name.
const KnownSlotIds kCatalogue = {
    "file.sha256", "activity.vendor", "activity.product", "activity.start", "activity.end",
    "activity.duration_s", "activity.stated_distance_m", "activity.first_fix", "activity.bbox",
    "activity.channels", "media.duration_s", "media.created", "media.position", "media.device",
    "media.frame_size", "media.codecs", "imprint.mains_hum", "imprint.noise_floor", "imprint.bandwidth",
    "audio.grid_areas", "imprint.sensor_noise", "imprint.enf_flicker", "imprint.grid_coupling",
    "geocode.verdict", "geocode.first_frame", "claim.place", "claim.radius_m", "claim.from", "claim.to", "note"};

TEST(StarterSchemasTest, AFreshWorkspaceGetsTheThreeOnceAndEditsSurvive) {
  ScratchFolder ws("starters_fresh");
  // The folder has no schemas directory yet, so this call has to create it as well as the files.
  auto written = write_starter_schemas(ws.path(), {"archive-catalogue", "capture-claim", "activity-summary"});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, kAll);
  for (const StarterSchema& starter : starter_schemas())
    EXPECT_EQ(read_file(ws.file("schemas/" + std::string(starter.file_name))), starter.text);

  // Any file under the starter's name counts as present, whatever it holds. The second call must
  // succeed with an empty list; finding nothing to do is not an error.
  ws.write("schemas/archive-catalogue.yaml", "# mine now\n");
  auto again = write_starter_schemas(ws.path(), {});
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(read_file(ws.file("schemas/archive-catalogue.yaml")), "# mine now\n");

  // Presence is judged file by file: deleting one starter brings back that one alone, while the
  // edited catalogue stays out of the list.
  fs::remove(ws.file("schemas/capture-claim.yaml"));
  auto one = write_starter_schemas(ws.path(), {});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, Paths{"schemas/capture-claim.yaml"});
  // No temporary file is left beside them.
  size_t entries = 0;
  // A directory entry has a non-empty path, so the condition adds one per entry and merely makes
  // use of the loop variable. A leftover temporary file would raise the sum to 4.
  for (const auto& e : fs::directory_iterator(ws.file("schemas"))) entries += !e.path().empty();
  EXPECT_EQ(entries, 3u);
}

TEST(StarterSchemasTest, TheEditionChoosesAndAnEmptyListOffersAll) {
  struct Case {
    std::vector<std::string> offered;
    Paths written;
  };
  // An empty list means no restriction, but a list with only unknown names writes nothing. Names
  // match the file's stem exactly: "capture-claim" picks a file, "capture-claim.yaml" picks none,
  // and an unknown name beside a good one is ignored.
  const Case cases[] = {
      {{}, kAll},
      {{"capture-claim"}, {"schemas/capture-claim.yaml"}},
      {{"activity-summary", "unknown"}, {"schemas/activity-summary.yaml"}},
      {{"other"}, {}},
      {{"capture-claim.yaml"}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case needs its own folder, since files left by an earlier case would be skipped and
    // drop out of the returned list.
    ScratchFolder ws("starters_edition_" + std::to_string(n++));
    // Neither nested nor ws exists beforehand, so the writer must make the whole chain of parents.
    // The schemas directory is expected even in the cases that write no file.
    auto written = write_starter_schemas(ws.path() + "/nested/ws", c.offered);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, c.written);
    EXPECT_TRUE(fs::is_directory(ws.file("nested/ws/schemas")));
  }
  ScratchFolder ws("starters_builtin");
  // Leaving out the second argument falls back on a built-in choice, which in this build must come
  // to the same three files.
  auto builtin = write_starter_schemas(ws.path());
  ASSERT_TRUE(builtin) << builtin.error();
  EXPECT_EQ(*builtin, kAll);
}

TEST(StarterSchemasTest, NothingIsWrittenThroughOrOverALink) {
  ScratchFolder elsewhere("starters_elsewhere");
  ScratchFolder ws("starters_link");
  // The link leads to a real, writable directory, so a writer that followed it would succeed and
  // leave files in the other folder.
  fs::create_directory_symlink(elsewhere.path(), ws.file("schemas"));
  auto refused = write_starter_schemas(ws.path(), {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ws.path() + "/schemas is a link; it is not followed");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));

  ScratchFolder dangling("starters_dangling");
  fs::create_directories(dangling.file("schemas"));
  // The link's target does not exist, and an existence check that follows links would call the
  // name free. The writer has to treat the link itself as occupying the name: it is skipped
  // without an error and the other two files are still written.
  fs::create_symlink(elsewhere.file("target.yaml"), dangling.file("schemas/activity-summary.yaml"));
  auto written = write_starter_schemas(dangling.path(), {});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, (Paths{"schemas/archive-catalogue.yaml", "schemas/capture-claim.yaml"}));
  EXPECT_FALSE(fs::exists(elsewhere.file("target.yaml")));

  ScratchFolder blocked("starters_blocked");
  // A plain file where the directory belongs must make the call fail and keep its contents. Only
  // the failure is checked here, not its wording.
  blocked.write("schemas", "a file in the way");
  auto failed = write_starter_schemas(blocked.path(), {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(read_file(blocked.file("schemas")), "a file in the way");
}

// Eight threads fill the same empty folder at once, repeated over five rounds because a single
// round may miss a bad interleaving. Taken together, their lists must name each file exactly once.
TEST(StarterSchemasTest, ConcurrentWritersListEachFileOnce) {
  for (int round = 0; round < 5; ++round) {
    ScratchFolder ws("starters_race_" + std::to_string(round));
    constexpr int kWriters = 8;
    // Both vectors get their full size before any thread starts, so each thread writes only its
    // own element and no lock is needed. Growing them from inside the threads would be a data
    // race.
    std::vector<Paths> lists(kWriters);
    std::vector<std::string> errors(kWriters);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWriters; ++i) {
      // The index is captured by value because the loop changes it while threads run; the rest is
      // captured by reference and outlives them thanks to the joins below.
      threads.emplace_back([&, i] {
        auto written = write_starter_schemas(ws.path(), {});
        if (written) lists[i] = *written;
        else errors[i] = written.error();
      });
    }
    // Joining comes before the results are read, and before the vectors and the scratch folder go
    // out of scope.
    for (auto& t : threads) t.join();
    std::map<std::string, int> counts;
    for (int i = 0; i < kWriters; ++i) {
      // Losing the race for a file is not an error; the loser just leaves that file off its list.
      EXPECT_EQ(errors[i], "");
      for (const auto& p : lists[i]) ++counts[p];
    }
    EXPECT_EQ(counts.size(), 3u);
    for (const auto& [path, count] : counts) EXPECT_EQ(count, 1) << path;
    for (const StarterSchema& starter : starter_schemas())
      EXPECT_EQ(read_file(ws.file("schemas/" + std::string(starter.file_name))), starter.text);
  }
}

TEST(StarterSchemasTest, TheEmbeddedTextsAreTheFilesOfTheSourceTree) {
  auto starters = starter_schemas();
  ASSERT_EQ(starters.size(), 3u);
  for (const StarterSchema& starter : starters) {
    // ORV_SOURCE_DIR has to be defined by the build. The comparison is exact, so editing a starter
    // in the tree without refreshing the embedded copy fails here.
    EXPECT_EQ(starter.text, read_file(std::string(ORV_SOURCE_DIR) + "/studio/starters/" + std::string(starter.file_name)));
  }
}

TEST(StarterSchemasTest, EachTextHasTheSharedLayout) {
  // Gives for each file its exact first line and the number of comment lines before the first
  // blank one. A new starter needs an entry here, because the lookup below throws for an unknown
  // name.
  const std::map<std::string, std::pair<std::string, size_t>> opening = {
      {"activity-summary.yaml", {"# A starter schema: a summary of a watch or bike-computer recording.", 1}},
      {"archive-catalogue.yaml", {"# A starter schema: what an archive might want to hold for each clip.", 5}},
      {"capture-claim.yaml",
       {"# A starter schema: a claimed place and time for a recording, and what the recording's", 6}},
  };
  for (const StarterSchema& starter : starter_schemas()) {
    std::string file(starter.file_name);
    // Five is the length of ".yaml": "capture-claim.yaml" has 18 characters, and the first 13 give
    // "capture-claim". The schema's name then swaps hyphens for underscores, giving
    // "capture_claim".
    std::string stem = file.substr(0, file.size() - 5);
    std::string name = stem;
    std::replace(name.begin(), name.end(), '-', '_');
    std::string text(starter.text);
    SCOPED_TRACE(file);

    std::istringstream lines(text);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    const auto& [first, comment_lines] = opening.at(file);
    // Guards the indexing below: there must be room for the comment lines, the blank line after
    // them, and at least one line more.
    ASSERT_GT(all.size(), comment_lines + 1);
    EXPECT_EQ(all[0], first);
    for (size_t i = 0; i < comment_lines; ++i) EXPECT_TRUE(all[i].starts_with("#")) << all[i];
    EXPECT_EQ(all[comment_lines], "");
    // With 5 comment lines the bare "#" is at index 1, with 6 at index 2. The condition also keeps
    // the unsigned subtraction from wrapping for the file with a single comment line.
    if (comment_lines >= 5) {
      EXPECT_EQ(all[comment_lines - 4], "#");
    }
    // Checked in the raw text, since the value compared after parsing shows neither the quotes nor
    // the remark.
    EXPECT_NE(text.find("\n  studio: \"urn:x-orv-studio:slot:\"  # quoted: YAML reads an unquoted trailing colon as a key\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n\nclasses:\n"), std::string::npos);
    EXPECT_NE(text.find("\n\nslots:\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n"));

    auto doc = parse_yaml_document(text);
    ASSERT_TRUE(doc) << doc.error();
    std::vector<std::string> keys;
    for (const auto& pair : (*doc)->pairs()) keys.push_back(pair.key->text());
    // Comparing whole vectors fixes the order of the top-level keys and rules out extra ones.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "prefixes", "default_prefix", "imports",
                                              "classes", "slots"}));
    std::string id(*(*doc)->find("id")->as_text());
    EXPECT_TRUE(id.starts_with("https://")) << id;
    // The id ends in the hyphenated stem, while name and default_prefix use the underscored form.
    EXPECT_TRUE(id.ends_with("/schemas/" + stem)) << id;
    EXPECT_EQ((*doc)->find("name")->as_text(), name);
    EXPECT_EQ((*doc)->find("default_prefix")->as_text(), name);
    const YamlNode* prefixes = (*doc)->find("prefixes");
    EXPECT_EQ(prefixes->find("linkml")->as_text(), "https://w3id.org/linkml/");
    EXPECT_EQ(prefixes->find("studio")->as_text(), "urn:x-orv-studio:slot:");
    ASSERT_EQ((*doc)->find("imports")->items().size(), 1u);
    EXPECT_EQ((*doc)->find("imports")->items()[0]->as_text(), "linkml:types");
  }
}

// Returns a reference into the given vector, which must outlive it. A missing file records a
// failure and yields a static empty schema, because a fatal assertion can't be used in a function
// that returns a value. Callers therefore assert the number of classes before indexing.
const Schema& schema_in(const std::vector<Schema>& schemas, const std::string& file) {
  for (const auto& s : schemas)
    if (s.file == file) return s;
  static Schema none;
  ADD_FAILURE() << file;
  return none;
}

TEST(StarterSchemasTest, TheWrittenStartersLoadWithoutProblemsAndMapAsDescribed) {
  ScratchFolder ws("starters_load");
  ASSERT_TRUE(write_starter_schemas(ws.path(), {}));
  auto schemas = find_folder_schemas(kCatalogue, ws.path());
  ASSERT_EQ(schemas.size(), 3u);
  for (const auto& s : schemas) EXPECT_TRUE(s.problems.empty()) << s.file;

  const Schema& activity = schema_in(schemas, "schemas/activity-summary.yaml");
  EXPECT_EQ(activity.description, "What a training log might keep for each recording.");
  ASSERT_EQ(activity.classes.size(), 1u);
  const SchemaClass& session = activity.classes[0];
  EXPECT_EQ(session.name, "Session");
  EXPECT_EQ(session.description, "One recorded session.");
  ASSERT_EQ(session.slots.size(), 11u);
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(session.slots[i].mapped_by, "name") << session.slots[i].name;
    std::string id = *session.slots[i].maps_to;
    // These nine slots are tied to the catalogue by name alone: "activity.duration_s" with its
    // dots replaced must equal the slot name "activity_duration_s".
    std::replace(id.begin(), id.end(), '.', '_');
    EXPECT_EQ(id, session.slots[i].name);
  }
  EXPECT_EQ(session.slots[5].maps_to, "activity.stated_distance_m");
  EXPECT_EQ(session.slots[9].name, "athlete");
  EXPECT_EQ(session.slots[9].description, "Who wore the device (supply it).");
  EXPECT_EQ(session.slots[9].maps_to, std::nullopt);
  EXPECT_EQ(session.slots[10].description, "Easy run, intervals, race... (supply it).");

  const Schema& archive = schema_in(schemas, "schemas/archive-catalogue.yaml");
  ASSERT_EQ(archive.classes.size(), 1u);
  const SchemaClass& clip = archive.classes[0];
  EXPECT_EQ(clip.description, "One clip in the archive.");
  struct Row {
    const char* name;
    const char* description;
    std::optional<std::string> maps_to, by;
    const char* range;
    bool required;
  };
  // Rows are in the order of the class's slots and compared by position. Slots the user supplies
  // have neither a mapping nor a way of mapping, hence the two nullopt values.
  const Row rows[] = {
      {"identifier", "The clip's identity, the digest of its bytes.", "file.sha256", "slot_uri", "string", true},
      {"title", "The archive's title for the clip (supply it).", std::nullopt, std::nullopt, "string", false},
      {"duration", "Length as the container states it.", "media.duration_s", "slot_uri", "float", false},
      {"captured", "When the container says it was made.", "media.created", "exact_mappings", "datetime", false},
      {"captured_where", "Where the container says it was made.", "media.position", "exact_mappings", "string",
       false},
      {"device", "", "media.device", "slot_uri", "string", false},
      {"frame_size", "", "media.frame_size", "slot_uri", "string", false},
      {"codecs", "", "media.codecs", "slot_uri", "string", false},
      {"rights_holder", "Who holds the rights (supply it).", std::nullopt, std::nullopt, "string", false},
  };
  ASSERT_EQ(clip.slots.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const SchemaSlot& s = clip.slots[i];
    EXPECT_EQ(s.name, rows[i].name);
    EXPECT_EQ(s.description, rows[i].description) << s.name;
    EXPECT_EQ(s.maps_to, rows[i].maps_to) << s.name;
    EXPECT_EQ(s.mapped_by, rows[i].by) << s.name;
    EXPECT_EQ(s.range, rows[i].range) << s.name;
    EXPECT_EQ(s.required, rows[i].required) << s.name;
  }

  const Schema& claim = schema_in(schemas, "schemas/capture-claim.yaml");
  ASSERT_EQ(claim.classes.size(), 2u);
  EXPECT_EQ(claim.classes[0].name, "Claim");
  EXPECT_EQ(claim.classes[1].name, "Recording");
  EXPECT_EQ(claim.classes[1].description, "The claim with the recording's own readings beside it.");
  for (const auto& klass : claim.classes)
    for (const auto& s : klass.slots) EXPECT_EQ(s.mapped_by, "slot_uri") << s.name;

  // An empty record still yields a row per slot, so the projection's shape can be checked without
  // reading any file.
  auto projections = project_record({}, schemas);
  const Projection* recording = nullptr;
  for (const auto& p : projections)
    if (p.klass == "Recording") recording = &p;
  ASSERT_NE(recording, nullptr);
  ASSERT_EQ(recording->total, 15u);
  std::vector<std::string> last_four;
  // Indices 11 to 14 are the last four of the 15 rows; the size assertion above keeps them in
  // range.
  for (size_t i = 11; i < 15; ++i) last_four.push_back(recording->rows[i].slot);
  EXPECT_EQ(last_four, (std::vector<std::string>{"claimed_place", "claimed_radius", "claimed_from", "claimed_to"}));
  EXPECT_EQ(recording->rows[0].slot, "stated_location");
  EXPECT_EQ(recording->rows[14].maps_to, "claim.to");
}

}  // namespace
}  // namespace orv::studio
