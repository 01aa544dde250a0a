/*
 * Exercises annotate from three sides: whole command lines through run_cli, direct calls to
 * annotate_files and annotate_target, and the printers fed with a record built by hand. run()
 * keeps output and errors apart, which is enough where only their contents matter; TaggedBuffer
 * merges them where their order does. Files, links and pipes live in scratch folders named after
 * the running test, and the expected texts are built from those paths.
 */
#include "apps/cli/annotate.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "apps/cli/cli.hpp"
#include "core/sha256.hpp"
#include "studio/readers/registry.hpp"
#include "support/scratch_folder.hpp"

namespace orv::cli {
namespace {

namespace fs = std::filesystem;
using studio::Basis;
using studio::RunStatus;


// Valid only while a test is running; outside one, current_test_info() is null.
std::string test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

struct Output {
  int code = 0;
  std::string out;
  std::string err;
};

// Puts the program name and the subcommand in front, so callers list only what follows "annotate".
// The command runs in this process, so relative names resolve against the test's working
// directory.
Output run(std::vector<std::string> args) {
  args.insert(args.begin(), {"orvane-studio-cli", "annotate"});
  std::ostringstream out, err;
  Output result;
  result.code = run_cli(args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Both streams into one log, so the order of their writes shows.
class TaggedBuffer : public std::streambuf {
 public:
  TaggedBuffer(std::string& log, char tag) : log_(log), tag_(tag) {}

 protected:
  // No put area is ever set, so characters arrive here one at a time and each is logged as a pair,
  // tag then character. Writing "ab" to out and "c" to err gives "oaobec".
  int_type overflow(int_type ch) override {
    if (ch != traits_type::eof()) {
      log_.push_back(tag_);
      log_.push_back(static_cast<char>(ch));
    }
    return ch;
  }

 private:
  std::string& log_;
  char tag_;
};

TEST(AnnotateTest, GoodAndMissingFileGiveTheRecordTheNoticeAndTwo) {
  orv::testing::ScratchFolder ws(test_name());
  const std::string good = ws.write("good.txt", "hello there\n");
  const Output result = run({good, "missing.wav"});
  // One failed file is enough for 2, even though good.txt still gets its record.
  EXPECT_EQ(result.code, 2);
  // With no workspace given, a file is held against its own folder, which for a bare name is ".".
  EXPECT_EQ(result.err, "missing.wav: not inside .\n");
  const std::string digest = core::sha256_hex("hello there\n");
  // rfind from position 0 can only match at the start, so this tests a prefix. The 12 bytes
  // include the line feed, and the digest is cut to its first 16 digits.
  EXPECT_EQ(result.out.rfind("good.txt  text \u00b7 utf-8 \u00b7 12 bytes \u00b7 sha256 " + digest.substr(0, 16) + "\n", 0),
            0u)
      << result.out;
  EXPECT_NE(result.out.find("\n  file 1  Done\n"), std::string::npos);
  // The second line feed is the blank line that closes a record.
  EXPECT_EQ(result.out.substr(result.out.size() - 2), "\n\n");
}

TEST(AnnotateTest, FailuresAreWrittenBeforeAnyOutputAndEveryFileIsTried) {
  orv::testing::ScratchFolder ws(test_name());
  const std::string a = ws.write("a.txt", "a\n");
  // A second folder supplies a file that exists but lies outside the workspace. It and the missing
  // nope.wav are expected to be reported in the same words.
  orv::testing::ScratchFolder elsewhere("elsewhere_" + test_name());
  const std::string outside = elsewhere.write("x.txt", "x\n");
  std::string log;
  TaggedBuffer out_buffer(log, 'o'), err_buffer(log, 'e');
  std::ostream out(&out_buffer), err(&err_buffer);
  const auto registry = studio::build_reader_registry(studio::Tools{});
  // Called directly, because run() collects two separate strings and would lose the order between
  // them.
  const int code = annotate_files(registry, Annotate{{a, outside, ws.path() + "/nope.wav", a}, ws.path(), false}, out, err);
  EXPECT_EQ(code, 2);
  std::string err_text, out_text;
  bool output_began = false, error_after_output = false;
  // Steps over the log's pairs. output_began never goes back to false, so a single 'e' anywhere
  // after the first 'o' is caught.
  for (size_t i = 0; i < log.size(); i += 2) {
    (log[i] == 'e' ? err_text : out_text).push_back(log[i + 1]);
    output_began = output_began || log[i] == 'o';
    error_after_output = error_after_output || (output_began && log[i] == 'e');
  }
  EXPECT_EQ(err_text, outside + ": not inside " + ws.path() + "\n" + ws.path() + "/nope.wav: not inside " + ws.path() + "\n");
  EXPECT_FALSE(error_after_output);
  // The file named twice gives two equal records.
  const size_t half = out_text.size() / 2;
  // The halves match only if both records have the same length and text. Two empty halves would
  // match too, which the next check rules out.
  EXPECT_EQ(out_text.substr(0, half), out_text.substr(half));
  EXPECT_EQ(out_text.rfind("a.txt  text", 0), 0u);
}

// When no file gives a record, the table form writes nothing while the JSON form still writes an
// empty array. A workspace that does not exist is not refused as a whole: the file is reported as
// not inside it.
TEST(AnnotateTest, EmptyAndAllFailedRunsWriteNothingOrAnEmptyArray) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, 0, "", ""},
      {{"--json"}, 0, "[]\n", ""},
      {{"--json", "nope1", "nope2"}, 2, "[]\n", "nope1: not inside .\nnope2: not inside .\n"},
      {{"nope1"}, 2, "", "nope1: not inside .\n"},
      {{"--workspace", "no/such/ws", "nope1"}, 2, "", "nope1: not inside no/such/ws\n"},
  };
  for (const auto& c : cases) {
    const Output result = run(c.args);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// The refusal replaces all other output: {other, notes} gives one line about the workspace and
// none per file, --json gives no "[]", and even an empty file list is refused. The exact
// comparison of both streams holds this.
TEST(AnnotateTest, AWorkspaceThatIsNotAFolderIsRefusedAsProvRefusesIt) {
  orv::testing::ScratchFolder ws(test_name());
  const std::string notes = ws.write("notes.txt", "a note\n");
  const std::string other = ws.write("other.txt", "another\n");
  fs::create_symlink(notes, ws.path() + "/to-notes");
  fs::create_symlink(ws.path(), ws.path() + "/to-ws");
  const std::string fifo = ws.path() + "/pipe";
  // Asserted, since without the pipe the fifo case would test a missing path instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string workspace;
    std::vector<std::string> files;
    bool json;
  };
  const std::vector<Case> refused = {
      {notes, {notes}, false},  // the file as its own workspace gave a record with the path ""
      {notes, {notes}, true},
      {notes, {other, notes}, false},
      {ws.path() + "/to-notes", {notes}, false},  // a link to a file
      {fifo, {notes}, true},
      {notes, {}, false},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args;
    if (c.json) args.push_back("--json");
    args.insert(args.end(), {"--workspace", c.workspace});
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Output result = run(args);
    EXPECT_EQ(result.code, 2) << c.workspace;
    EXPECT_EQ(result.out, "") << c.workspace;
    EXPECT_EQ(result.err, c.workspace + " is not a folder\n");
    // The very text prov gives for the same folder.
    std::ostringstream prov_out, prov_err;
    // Compared with prov's real output, so rewording the message in one command alone fails here.
    EXPECT_EQ(run_cli({"orvane-studio-cli", "prov", c.workspace}, prov_out, prov_err), 2);
    EXPECT_EQ(prov_err.str(), result.err);
  }

  // A link to a folder is a folder.
  const Output linked = run({"--workspace", ws.path() + "/to-ws", notes});
  // The file is named by its direct path and the workspace through a link; both resolve to the
  // same folder.
  EXPECT_EQ(linked.code, 0) << linked.err;
  EXPECT_EQ(linked.out.rfind("notes.txt  text", 0), 0u) << linked.out;
}

// A folder and a pipe both lie inside the workspace but give no record. The message itself is left
// open: only the file prefix, the order of the arguments and the absence of "not inside" are
// checked.
TEST(AnnotateTest, AnAssemblyFailureInsideTheWorkspaceNamesTheFileAndTheMessage) {
  orv::testing::ScratchFolder ws(test_name());
  fs::create_directories(ws.path() + "/sub");
  const std::string fifo = ws.path() + "/pipe";
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a command that
  // did so would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const Output result = run({"--workspace", ws.path(), ws.path() + "/sub", fifo});
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(result.out, "");
  std::istringstream lines(result.err);
  std::string line;
  for (const std::string& file : {ws.path() + "/sub", fifo}) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind(file + ": ", 0), 0u) << line;
    EXPECT_EQ(line.find("not inside"), std::string::npos) << line;
  }
}

// Containment is judged on resolved paths, yet the workspace comes back as it was spelled: "/./"
// and the relative form return unchanged. Without a workspace the file's own folder is chosen, so
// "day 2/a.wav" becomes just "a.wav".
TEST(AnnotateTest, WorkspaceIsChosenAndHeldByCanonicalPaths) {
  orv::testing::ScratchFolder ws(test_name());
  orv::testing::ScratchFolder other("other_" + test_name());
  const std::string file = ws.write("day 2/a.wav", "RIFF");
  const std::string away = other.write("away.txt", "x");
  // The two links cross: ws/link leads out to other, and other/back leads into ws. A path's
  // spelling then suggests the opposite of where its file lies.
  fs::create_symlink(other.path(), ws.path() + "/link");
  fs::create_symlink(ws.path(), other.path() + "/back");
  const std::string relative_ws = fs::relative(ws.path(), fs::current_path()).string();

  struct Case {
    std::string file;
    std::optional<std::string> workspace;
    std::string chosen;    // empty: refused
    std::string relative;
  };
  const std::vector<Case> cases = {
      {file, std::nullopt, ws.path() + "/day 2", "a.wav"},
      {file, ws.path(), ws.path(), "day 2/a.wav"},
      {file, ws.path() + "/./", ws.path() + "/./", "day 2/a.wav"},
      {file, relative_ws, relative_ws, "day 2/a.wav"},
      {other.path() + "/back/day 2/a.wav", ws.path(), ws.path(), "day 2/a.wav"},  // through a link into it
      {file, other.path() + "/back", other.path() + "/back", "day 2/a.wav"},   // a workspace reached through a link
      {ws.path() + "/link/away.txt", ws.path(), "", ""},                        // a link inside that leads out
      {away, ws.path(), "", ""},
      {file, ws.path() + "/day", "", ""},  // "day" is not a component of "day 2"
  };
  for (const auto& c : cases) {
    auto target = annotate_target(c.file, c.workspace);
    if (c.chosen.empty()) {
      ASSERT_FALSE(target) << c.file;
      // Reading *c.workspace relies on every refused case naming a workspace; a new refused case
      // must do so too.
      EXPECT_EQ(target.error(), c.file + ": not inside " + *c.workspace);
      continue;
    }
    ASSERT_TRUE(target) << c.file << ": " << target.error();
    EXPECT_EQ(target->workspace, c.chosen);
    EXPECT_EQ(target->relative, c.relative);
  }
}

// The exception becomes an Unavailable run: the exit code stays 0, the error stream stays empty,
// and the reason shows on the run's line and again at its slot. The exception's own text, "no", is
// not in the expected lines.
TEST(AnnotateTest, AReaderThatFailsDoesNotFailTheFile) {
  class Throwing : public studio::Reader {
   public:
    const studio::ReaderInfo& info() const override { return info_; }
    // Applies to any file, so that run() is reached.
    bool applies(const studio::ReaderContext&) const override { return true; }
    studio::ReaderOutput run(const studio::ReaderContext&) const override { throw std::runtime_error("no"); }

   private:
    // Declares the one slot, boom.x, that the expected output lists under the failed run.
    studio::ReaderInfo info_{"boom", "9", "Boom", "", {}, {}, {{"boom.x", "X", "text", "", std::nullopt, false}}, false};
  };
  orv::testing::ScratchFolder ws(test_name());
  // The length is passed because the literal starts with a zero byte and would otherwise give an
  // empty string.
  const std::string file = ws.write("a.bin", std::string("\x00\x01\x02", 3));
  auto registry = studio::build_reader_registry(studio::Tools{}, {std::make_shared<Throwing>()}, {});
  std::ostringstream out, err;
  EXPECT_EQ(annotate_files(registry, Annotate{{file}, std::nullopt, false}, out, err), 0);
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("\n  boom 9  Unavailable \u2014 the reader stopped on an internal error\n"
                           "    boom.x                       \u2014 the reader stopped on an internal error\n"),
            std::string::npos)
      << out.str();
}

// A record made without running any reader, so the printers' output depends on these values alone.
// Each value differs in a way that changes its table line; the JSON test uses a shortened copy.
studio::Record table_record() {
  using namespace studio;
  Record record;
  record.file = FileEntry{"day 2/a.wav", "a.wav", 48078, std::nullopt, FileKind::Audio, "wav", "audio/wav", false};
  record.sha256 = "660083bef881fc88a24b5429ae130cd58c58abf42bb0f1a1a23964ebb7929840";
  Run first;
  first.reader = "media";
  first.version = "2";
  SlotValue rate = filled_slot_value("audio.rate_hz", "media", number_value(44100, "Hz"), Basis::Supplied, 1);
  // A part comes first and two byte ranges follow. The table shows only "@100..200", the first
  // byte range, not the first source.
  rate.sources = {PartSource{3}, BytesSource{100, 200, std::nullopt}, BytesSource{5, 6, std::nullopt}};
  SlotValue timed = filled_slot_value("audio.duration_s", "media", number_value(2.5, "s"), Basis::Derived, 2);
  // No byte range here, so the table line ends after the depth.
  timed.sources = {TimeSource{0, 2.5}, SlotSource{"audio.rate_hz"}};
  // The id has 32 characters and overruns the 28-character column. The expected line keeps it
  // whole, with one space before the value.
  SlotValue long_id = filled_slot_value("imprint.a_slot_id_longer_than_28", "media", text_value("x"), Basis::Stated, 0);
  SlotValue no_reason = empty_slot_value("audio.channels", "media", "");
  // Removes the reason altogether, which is not the same as an empty one; the table line then ends
  // with the dash and a space.
  no_reason.reason.reset();
  first.values = {rate, timed, long_id, empty_slot_value("audio.codec", "media", "no codec named"), no_reason};
  Run second;
  second.reader = "geocode";
  second.version = "orv-geocode 0.1";
  // The first run leaves its status at the default, which prints as Done.
  second.status = RunStatus::Waiting;
  second.message = "claim.place is not supplied";
  record.runs = {first, second};
  return record;
}

TEST(AnnotateTest, TableLinesFollowTheirTemplates) {
  std::ostringstream out;
  print_record_table({table_record()}, out);
  EXPECT_EQ(out.str(),
            "day 2/a.wav  audio \u00b7 wav \u00b7 48078 bytes \u00b7 sha256 660083bef881fc88\n"
            "  media 2  Done\n"
            "    audio.rate_hz                44100 Hz  [Supplied, depth 1]  @100..200\n"
            "    audio.duration_s             2.5 s  [Derived, depth 2]\n"
            "    imprint.a_slot_id_longer_than_28 x  [Stated, depth 0]\n"
            "    audio.codec                  \u2014 no codec named\n"
            "    audio.channels               \u2014 \n"
            "  geocode orv-geocode 0.1  Waiting \u2014 claim.place is not supplied\n"
            "\n");
  std::ostringstream none;
  print_record_table({}, none);
  EXPECT_EQ(none.str(), "");
}

// Names and texts from files reach the terminal with their controls shown,
// never obeyed; the JSON form keeps them as JSON writes them.
TEST(AnnotateTest, HostileNamesAndContentsAreEscapedInTheTable) {
  orv::testing::ScratchFolder ws(test_name());
  // The literal is split after \x9B because a hex escape takes every hex digit that follows and
  // would swallow the 1 of "1m". C2 9B is the UTF-8 form of U+009B, a single control character
  // that terminals may read like ESC [.
  const std::string hostile = "a\x1b[2J\nb\xC2\x9B" "1m.txt";
  ws.write(hostile, "see https://example.org/\x1b[31m \x07 now\n");
  // This file does not exist, so its name reaches the error stream and tests the escaping there.
  const std::string gone = ws.path() + "/gone\x1b]0;owned\x07.wav";
  const Output table = run({"--workspace", ws.path(), ws.path() + "/" + hostile, gone});
  EXPECT_EQ(table.code, 2);
  // Line feeds are allowed because they end the printer's own lines. One that slipped through from
  // the file name would pass here, and is caught by the exact prefix below.
  auto controls_only_line_ends = [](const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
      // U+0080 to U+009F are written C2 80 to C2 9F in UTF-8, so a C2 followed by a byte up to 9F
      // is a control character.
      if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
  };
  EXPECT_TRUE(controls_only_line_ends(table.out)) << table.out;
  EXPECT_TRUE(controls_only_line_ends(table.err)) << table.err;
  EXPECT_EQ(table.out.rfind("a\\x1b[2J\\nb\\u009b1m.txt  text", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("https://example.org/\\x1b[31m"), std::string::npos) << table.out;
  EXPECT_EQ(table.err, ws.path() + "/gone\\x1b]0;owned\\x07.wav: not inside " + ws.path() + "\n");

  const Output json = run({"--json", "--workspace", ws.path(), ws.path() + "/" + hostile});
  EXPECT_EQ(json.code, 0);
  // JSON escapes ESC and the line feed, but U+009B stays as its two raw bytes, unlike in the
  // table.
  EXPECT_NE(json.out.find("\"path\": \"a\\u001b[2J\\nb\xC2\x9B" "1m.txt\""), std::string::npos) << json.out;
}

// These are the table's words; the JSON form spells the same states in lower case, as "supplied"
// and "done" below.
TEST(AnnotateTest, DebugNamesAreCapitalised) {
  EXPECT_EQ(basis_debug_name(Basis::Stated), "Stated");
  EXPECT_EQ(basis_debug_name(Basis::Supplied), "Supplied");
  EXPECT_EQ(basis_debug_name(Basis::Derived), "Derived");
  EXPECT_EQ(run_state_debug_name(RunStatus::Done), "Done");
  EXPECT_EQ(run_state_debug_name(RunStatus::Running), "Running");
  EXPECT_EQ(run_state_debug_name(RunStatus::Unavailable), "Unavailable");
  EXPECT_EQ(run_state_debug_name(RunStatus::Waiting), "Waiting");
}

TEST(AnnotateTest, JsonIsPrettyInDeclarationOrder) {
  studio::Record record = table_record();
  // Cut to one run, one value and two sources to keep the expected text short while still showing
  // a part and a byte range.
  record.runs.resize(1);
  record.runs[0].values.resize(1);
  record.runs[0].values[0].sources.resize(2);
  record.runs[0].inputs = "0011223344556677";
  std::ostringstream out;
  print_records_json({record}, out);
  // Missing values are written in two ways: modified, note, time_map and label appear as null,
  // while the run's unset message and the filled slot's reason are left out. The rate is 44100.0
  // here but 44100 in the table.
  EXPECT_EQ(out.str(), R"([
  {
    "file": {
      "path": "day 2/a.wav",
      "name": "a.wav",
      "size": 48078,
      "modified": null,
      "kind": "audio",
      "format": "wav",
      "media_type": "audio/wav",
      "is_text": false
    },
    "sha256": "660083bef881fc88a24b5429ae130cd58c58abf42bb0f1a1a23964ebb7929840",
    "structure": {
      "format": "",
      "parts": 0,
      "truncated": false,
      "note": null,
      "time_map": null
    },
    "runs": [
      {
        "reader": "media",
        "version": "2",
        "status": "done",
        "values": [
          {
            "slot": "audio.rate_hz",
            "reader": "media",
            "state": "filled",
            "value": {
              "type": "number",
              "value": 44100.0,
              "unit": "Hz"
            },
            "basis": "supplied",
            "depth": 1,
            "sources": [
              {
                "type": "part",
                "id": 3
              },
              {
                "type": "bytes",
                "start": 100,
                "end": 200,
                "label": null
              }
            ]
          }
        ],
        "elapsed_ms": 0,
        "inputs": "0011223344556677"
      }
    ]
  }
]
)");
  // An empty slot has a reason and no value key, yet its basis and depth are still written.
  const core::OrderedJson empty = serialize_slot_record(studio::empty_slot_value("a.b", "r", "why"));
  EXPECT_EQ(core::write_json(empty), R"({"slot":"a.b","reader":"r","state":"empty","basis":"derived","depth":0,"reason":"why"})");
}

}  // namespace
}  // namespace orv::cli
