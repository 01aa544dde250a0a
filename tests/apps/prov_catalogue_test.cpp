// `prov` and `catalogue` on the command line: the provenance of a folder with
// every reader run to its end, the walk's failure, the catalogue listing and
// the LinkML schema.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "apps/cli/cli.hpp"
#include "apps/cli/exports.hpp"
#include "core/sha256.hpp"
#include "platform/file_digest.hpp"
#include "studio/edition/edition.hpp"
#include "studio/export/catalogue_linkml.hpp"
#include "studio/export/rdf_tools.hpp"
#include "studio/readers/registry.hpp"
#include "studio/readers/user_info.hpp"
#include "support/scratch_folder.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace orv::cli {
namespace {

using orv::testing::ScratchFolder;

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the command line inside the test process, with string streams for both outputs and the
// program name put in front as argument 0.
Ran run(std::vector<std::string> args) {
  args.insert(args.begin(), "orvane-studio-cli");
  std::ostringstream out, err;
  Ran ran;
  ran.code = run_cli(args, out, err);
  ran.out = out.str();
  ran.err = err.str();
  return ran;
}

const std::string kCli = std::string(ORV_BINARY_DIR) + "/bin/orvane-studio-cli";
const std::string kExamples = std::string(ORV_SOURCE_DIR) + "/examples";

TEST(ProvCommand, ExampleWorkspaceAsTrigThatBothParsersRead) {
  ORV_REQUIRE_RDF_TOOLS();
  ScratchFolder scratch("cli_prov_examples");
  const std::string out = scratch.file("out.trig");
  const std::string err = scratch.file("err.txt");
  // The built program is run through the shell here so that its real standard streams end up in
  // files, which the RDF parsers can then read. The single quotes keep blanks in the paths
  // together.
  const std::string command = "'" + kCli + "' prov '" + kExamples + "' > '" + out + "' 2> '" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(studio::testing::run_capturing("cat '" + err + "'").output, "");
  EXPECT_TRIG_PARSES(out);

  const std::string doc = studio::testing::run_capturing("cat '" + out + "'").output;
  // Paths are written relative to the folder given on the command line, with a slash between the
  // parts.
  for (const char* path : {"notes.txt", "photos/test-card.png", "recordings/hum-50hz.wav", "tracks/morning-walk.gpx"})
    EXPECT_NE(doc.find("    studio:path \"" + std::string(path) + "\" .\n"), std::string::npos) << path;
  // The supplied place of the recording, derived from its supplied value.
  EXPECT_NE(doc.find("<urn:x-orv-studio:reader:user:1> a prov:SoftwareAgent"), std::string::npos);
  // The example recording is regenerated now and then: its digest is read, not pinned.
  auto digest = platform::sha256_file_hex(kExamples + "/recordings/hum-50hz.wav");
  ASSERT_TRUE(digest) << digest.error();
  // Only the start of the identifier is compared, up to the colon after the digest; what follows
  // the colon is left open.
  EXPECT_NE(doc.find("    prov:wasDerivedFrom <urn:x-orv-studio:supplied:" + *digest + ":"), std::string::npos);
  EXPECT_TRUE(doc.ends_with("}\n\n"));
}

TEST(ProvCommand, AFolderThatCannotBeWalkedIsReportedWithNothingOnStandardOutput) {
  ScratchFolder scratch("cli_prov_missing");
  const std::string file = scratch.write("plain.txt", "x");
  // A missing path, a plain file and a relative path that leads nowhere all get the same message,
  // with the folder spelled as it was given.
  for (const std::string& folder : {scratch.file("missing"), file, std::string("no/such/folder")}) {
    Ran ran = run({"prov", folder});
    EXPECT_EQ(ran.code, 2) << folder;
    EXPECT_EQ(ran.out, "") << folder;
    EXPECT_EQ(ran.err, folder + " is not a folder\n");
  }
}

TEST(ProvCommand, AnEmptyFolderOrOneWhoseFilesAllFailStillGivesTheProduct) {
  ScratchFolder scratch("cli_prov_empty");
  std::filesystem::create_directories(scratch.file("empty"));
  // The output for an empty folder is the yardstick for the second half: a folder whose only file
  // fails must give exactly the same text.
  Ran empty = run({"prov", scratch.file("empty")});
  EXPECT_EQ(empty.code, 0);
  EXPECT_EQ(empty.err, "");
  EXPECT_TRUE(empty.out.ends_with(
      "<urn:x-orv-studio:product:standard:0.1.0> a prov:SoftwareAgent ; rdfs:label \"Orvane Studio 0.1.0 "
      "(standard)\" .\n\n"))
      << empty.out;

  // A name that is not UTF-8 is listed with U+FFFD in it, under which the file
  // cannot be opened: its record fails and it is left out without a word.
  scratch.write("failing/bad\xFF.txt", "x");
  Ran failing = run({"prov", scratch.file("failing")});
  EXPECT_EQ(failing.code, 0);
  EXPECT_EQ(failing.err, "");
  EXPECT_EQ(failing.out, empty.out);
}

// A slow reader that the studio would leave to the background.
class SlowReader : public studio::Reader {
 public:
  SlowReader() {
    info_.id = "slow";
    info_.version = "1";
    info_.label = "Slow";
    // Taking every file kind, together with `applies` returning true, makes the reader run on
    // whatever file the test writes.
    info_.kinds = studio::all_file_kinds();
    info_.slots = {studio::slot_spec("slow.a", "A", "text", std::nullopt, "A.")};
    info_.slow = true;
  }
  const studio::ReaderInfo& info() const override { return info_; }
  bool applies(const studio::ReaderContext&) const override { return true; }
  studio::ReaderOutput run(const studio::ReaderContext&) const override {
    studio::ReaderOutput out;
    // The label is a text that the test can look for: it appears in the provenance only if this
    // reader's result was waited for.
    out.values.push_back(
        studio::filled_slot_value("slow.a", "", studio::text_value("read to the end"), studio::Basis::Derived, 1));
    return out;
  }

 private:
  // `info()` hands out a reference to this member, so the reader must outlive everyone who holds
  // that reference.
  studio::ReaderInfo info_;
};

TEST(ProvCommand, EveryReaderRunsToItsEnd) {
  ScratchFolder scratch("cli_prov_slow");
  scratch.write("ws/a.txt", "alpha\n");
  auto registry = studio::build_reader_registry(studio::Tools{}, studio::ReaderList{std::make_shared<SlowReader>()}, {});
  std::ostringstream out, err;
  // Called directly and not through `run`, which takes only command-line words and has no way to
  // pass in a registry with the slow reader.
  EXPECT_EQ(write_folder_provenance(registry, scratch.file("ws"), out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("    studio:status \"done\" ;\n"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("    rdfs:label \"read to the end\" ;\n"), std::string::npos);
  // The word may not appear anywhere, so no reader's run was written down while still in progress.
  EXPECT_EQ(out.str().find("running"), std::string::npos);
}

TEST(CatalogueCommand, ListingOfEveryReaderEndingWithTheUser) {
  Ran ran = run({"catalogue"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(ran.err, "");
  // The bytes E2 80 94 are an em dash in UTF-8. Each slot line is indented by four blanks,
  // followed by the id padded to 28 columns, the type padded to 9, and the label, with one blank
  // between the columns.
  EXPECT_TRUE(ran.out.starts_with("file 1 \xE2\x80\x94 File\n"
                                  "    file.name                    text      Name\n"
                                  "    file.size                    number    Size\n"))
      << ran.out;
  EXPECT_TRUE(ran.out.ends_with("user 1 \xE2\x80\x94 Supplied by a person\n"
                                "    claim.place                  point     Claimed place\n"
                                "    claim.radius_m               number    Claimed radius\n"
                                "    claim.from                   datetime  Claimed from\n"
                                "    claim.to                     datetime  Claimed to\n"
                                "    note                         text      Note\n"))
      << ran.out;
  // One reader line per reader, in registry order, each followed by its slots.
  auto registry = studio::build_reader_registry(studio::Tools{});
  // The count is pinned, so adding or removing a built-in reader means changing it here as well.
  EXPECT_EQ(studio::reader_infos(*registry).size(), 9u);  // the eight readers, then the user
  std::vector<std::string> expected, lines;
  // The expected lines come from the registry itself, so order, versions and the background mark
  // are checked without repeating every reader here. Types and labels of the slots are left out.
  for (const studio::ReaderInfo* info : studio::reader_infos(*registry)) {
    expected.push_back(info->id + " " + info->version + " \xE2\x80\x94 " + info->label +
                       (info->slow ? " (background)" : ""));
    for (const auto& slot : info->slots) expected.push_back("    " + slot.id);
  }
  // A slot line is cut at the first blank after its indentation, so `    file.size
  // number    Size` becomes `    file.size`. The search starts at position 4 because it would
  // otherwise stop at the indentation itself.
  std::istringstream listing(ran.out);
  for (std::string line; std::getline(listing, line);)
    lines.push_back(line.starts_with("    ") ? line.substr(0, line.find(' ', 4)) : line);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(ran.out.find("\n\n"), std::string::npos);
}

TEST(CatalogueCommand, BackgroundReadersAndLongIdsInTheListing) {
  SlowReader slow;
  // A copy of the slow reader's info in which only the id, the slow flag and the slots change.
  // Version and label stay, which is why its line reads `wide 1` with the label `Slow`.
  studio::ReaderInfo wide = slow.info();
  wide.id = "wide";
  wide.slow = false;
  // The first id fills the 28 columns exactly. The second has 30 characters: it is written in full
  // with a single blank after it, and the columns behind it shift to the right by two.
  wide.slots = {studio::slot_spec("wide.a_slot_id_of_exactly_28", "Long", "datetimes", std::nullopt, "L."),
                studio::slot_spec("wide.a_slot_id_of_more_than_28", "Longer", "text", std::nullopt, "L.")};
  // The array holds plain pointers to `slow` and `wide`, which both have to live until the listing
  // is printed.
  const studio::ReaderInfo* infos[] = {&slow.info(), &wide};
  std::ostringstream out;
  print_catalogue_listing(infos, out);
  EXPECT_EQ(out.str(),
            "slow 1 \xE2\x80\x94 Slow (background)\n"
            "    slow.a                       text      A\n"
            "wide 1 \xE2\x80\x94 Slow\n"
            "    wide.a_slot_id_of_exactly_28 datetimes Long\n"
            "    wide.a_slot_id_of_more_than_28 text      Longer\n");
}

TEST(CatalogueCommand, ControlsInTheListingAreShown) {
  SlowReader slow;
  studio::ReaderInfo odd = slow.info();
  // Sent raw to a terminal, this sequence would clear the screen. The listing has to spell control
  // characters out, in ids as well as in labels.
  odd.id = "odd\x1b[2J";
  odd.label = "Line\nbreak";
  odd.slow = false;
  odd.slots = {studio::slot_spec("odd.\x07", "Tab\there", "text", std::nullopt, "L.")};
  const studio::ReaderInfo* infos[] = {&odd};
  std::ostringstream out;
  print_catalogue_listing(infos, out);
  // Padding is measured after escaping: the id ends up as 8 visible characters and gets 20 blanks
  // of padding, so the type column still lines up with that of other slots.
  EXPECT_EQ(out.str(),
            "odd\\x1b[2J 1 \xE2\x80\x94 Line\\nbreak\n"
            "    odd.\\x07                     text      Tab\\there\n");
}

TEST(CatalogueCommand, LinkmlIsTheSchemaUnchanged) {
  Ran ran = run({"catalogue", "--linkml"});
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(ran.err, "");
  auto registry = studio::build_reader_registry(studio::Tools{});
  const auto infos = studio::reader_infos(*registry);
  // The command must add nothing of its own to the schema, so its output is compared with a direct
  // call that gets the same readers, version and edition id.
  EXPECT_EQ(ran.out, studio::write_slot_catalogue_linkml(infos, "0.1.0", studio::builtin_edition().id));
  // The text ends with exactly one newline.
  EXPECT_TRUE(ran.out.ends_with("\n") && !ran.out.ends_with("\n\n"));
  auto parsed = studio::parse_yaml_document(ran.out);
  ASSERT_TRUE(parsed) << parsed.error();
  size_t slots = 0;
  for (const studio::ReaderInfo* info : infos) slots += info->slots.size();
  // The schema keeps all slots in one mapping, so its size equals the sum over the readers only if
  // no two readers share a slot id.
  EXPECT_EQ((*parsed)->find("slots")->pairs().size(), slots);
  // The classes follow the order of the readers, and the user comes last in both.
  EXPECT_EQ((*parsed)->find("classes")->pairs().back().key->text(), "UserReading");
}

}  // namespace
}  // namespace orv::cli
