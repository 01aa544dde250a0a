/*
 * Checks the reader that runs the external program pelk and turns its JSON report into slot
 * values. The fixture puts a script in pelk's place: a test writes answer files beside it, runs
 * the reader, then looks at the returned run and at the argument and audio files the script left
 * in the same folder. Tests go through run_reader when they need the filled-up slot list, status
 * and inputs digest, and call PelkReader().run directly when they need just what the reader itself
 * produced. Answers must be written before the run, and a loop that counts starts must first
 * remove the argv files of the previous pass. The last three tests need no script and check
 * command building, the time limit and line trimming.
 */
#include "studio/readers/pelk_reader.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/env.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "studio/readers/registry.hpp"
#include "studio/structure/media_tools.hpp"
#include "support/live_processes.hpp"
#include "support/scratch_folder.hpp"
#include "studio/workspace/record.hpp"

namespace orv::studio {
namespace {

namespace fs = std::filesystem;
using orv::testing::ScratchFolder;

// Its first twelve digits, 0123456789ab, come back in the name expected for the report file handed
// to pelk.
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char* const kReport = R"({"engine":"orv-imprints 0.1.0","findings":[],"recording":{"name":"clip.mp4"}})";

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison and not as an exception.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fake pelk in a folder of its own, and a private temporary folder
// (TMPDIR) so that what the reader leaves there can be seen.
class PelkReaderTest : public ::testing::Test {
 protected:
  // The folder carries the name of the running test, which exists only while a test runs, so the
  // fixture cannot be built outside one.
  PelkReaderTest()
      : folder_("pelk_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())),
        tmp_(folder_.file("tmp")) {
    // Both folders must exist before the copy and before TMPDIR points at one of them. The
    // filesystem calls without an error code throw, so a broken set-up fails the test here.
    fs::create_directories(folder_.file("bin"));
    fs::create_directories(tmp_);
    pelk_ = folder_.file("bin/pelk");
    fs::copy_file(std::string(ORV_SOURCE_DIR) + "/tests/studio/readers/data/fake_pelk.sh", pelk_);
    ::chmod(pelk_.c_str(), 0755);
    // Read before the next line overwrites it. The destructor takes an empty optional to mean that
    // TMPDIR was not set, and removes it again.
    old_tmp_ = platform::env_var("TMPDIR");
    ::setenv("TMPDIR", tmp_.c_str(), 1);
  }
  ~PelkReaderTest() override {
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests. The time limit is cleared even if this test never set it; a value from outside is
    // dropped, not restored.
    if (old_tmp_)
      ::setenv("TMPDIR", old_tmp_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    ::unsetenv("ORV_STUDIO_PELK_TIMEOUT_S");
  }

  // What the fake answers: out, err, code, sleep, endless, audio-out, audio-code...
  void answer(const std::string& name, const std::string& text) const { folder_.write("bin/" + name, text); }

  // Describes a video with pelk available. The clip itself is not created here, and the ffmpeg
  // path is just a fixed text. With audio, a finished-looking imprints run carrying kReport is
  // stored under the key the reader takes its input from.
  ReaderContext context(bool with_audio, bool ffmpeg = true) const {
    ReaderContext c;
    c.path = folder_.file("clip.mp4");
    c.file.name = "clip.mp4";
    c.file.kind = FileKind::Video;
    c.file.format = "mp4";
    c.sha256 = kDigest;
    c.tools.pelk = FoundTool{pelk_, false};
    if (ffmpeg) c.tools.ffmpeg = FoundTool{"/opt/ffmpeg/bin/ffmpeg", false};
    if (with_audio) {
      studio::Run imprints ;
      imprints.reader = "imprints";
      imprints.report = core::OrderedJson::parse(kReport);
      c.runs["imprints"] = imprints;
    }
    return c;
  }

  // Counts argv.0, argv.1 and so on up to the first gap: with 0 and 1 present and 2 absent the
  // answer is 2. Files from an earlier run in the same test count too.
  size_t starts() const {
    size_t n = 0;
    while (fs::exists(folder_.file("bin/argv." + std::to_string(n)))) ++n;
    return n;
  }
  // Each argument ends with a NUL byte, so spaces, quotes and line ends inside one survive.
  // "inspect\0--json\0" gives two arguments; text after the last NUL would be dropped, and a
  // missing file gives an empty list.
  std::vector<std::string> argv(size_t start) const {
    std::string text = read_whole(folder_.file("bin/argv." + std::to_string(start)));
    std::vector<std::string> args;
    size_t from = 0;
    for (size_t at; (at = text.find('\0', from)) != std::string::npos; from = at + 1)
      args.push_back(text.substr(from, at - from));
    return args;
  }
  std::string bin(const std::string& name) const { return read_whole(folder_.file("bin/" + name)); }
  bool tmp_is_empty() const { return fs::is_empty(tmp_); }

  // Must stay declared ahead of tmp_, whose initial value is computed from it.
  ScratchFolder folder_;
  std::string tmp_;
  std::string pelk_;
  std::optional<std::string> old_tmp_;
};

// Returns the first value with this id, or null. The pointer leads into run.values, so the run
// must outlive it and its list must not change. Several tests dereference the result unchecked,
// relying on run_reader to add an empty value for each slot not filled.
const SlotValue* slot(const studio::Run& run, std::string_view id) {
  for (const auto& v : run.values)
    if (v.slot == id) return &v;
  return nullptr;
}

// NAN equals nothing, itself included, so an absent value fails any EXPECT_EQ instead of crashing
// the test. A value of another type makes std::get throw.
double number_of(const SlotValue* v) { return v && v->value ? std::get<NumberValue>(*v->value).value : NAN; }

TEST_F(PelkReaderTest, InfoAndApplies) {
  const ReaderInfo& info = pelk_reader_info();
  EXPECT_EQ(info.id, "pelk");
  EXPECT_EQ(info.version, "pelk 0.0");
  EXPECT_TRUE(info.slow);
  EXPECT_EQ(info.takes, (std::vector<std::string>{"imprints"}));
  EXPECT_EQ(info.slots.size(), 13u);
  ReaderContext c = context(false);
  EXPECT_TRUE(PelkReader().applies(c));
  // The format still says mp4, so the refusal has to come from the kind alone.
  c.file.kind = FileKind::Audio;
  EXPECT_FALSE(PelkReader().applies(c));
}

TEST_F(PelkReaderTest, NotInstalled) {
  ReaderContext c = context(true);
  c.tools.pelk.reset();
  studio::Run run = run_reader(PelkReader(), c);
  const std::string message =
      "pelk is not installed: put pelk beside Orvane Studio (or in its tools folder), or on PATH";
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  EXPECT_EQ(run.message, message);
  ASSERT_EQ(run.values.size(), 13u);
  // The message of the run is repeated as the reason of each slot, so an empty slot explains
  // itself.
  for (const auto& v : run.values) {
    EXPECT_EQ(v.state, SlotState::Empty);
    EXPECT_EQ(v.reason, message);
  }
  EXPECT_EQ(starts(), 0u);
  EXPECT_TRUE(tmp_is_empty());
  // The digest covers what was at hand, not what ran: no tool path, yet the audio report still
  // counts.
  EXPECT_EQ(run.inputs, inputs_digest({"", "with-audio"}));
}

TEST_F(PelkReaderTest, WithoutAnAudioReportThreeArguments) {
  answer("out", "{}");
  // Covers two ways of having no audio report: no imprints run at all, and an imprints run whose
  // report is JSON null. Both must give the same arguments and the same digest.
  for (bool null_report : {false, true}) {
    SCOPED_TRACE(null_report);
    ReaderContext c = context(null_report);
    if (null_report) c.runs["imprints"].report = core::OrderedJson(nullptr);
    // Without this the second pass would find the record of the first and count two starts.
    // Removing an absent file is no error, so the first pass is fine.
    fs::remove(folder_.file("bin/argv.0"));
    studio::Run run = run_reader(PelkReader(), c);
    EXPECT_EQ(run.status, RunStatus::Done);
    EXPECT_FALSE(run.message);
    ASSERT_EQ(starts(), 1u);
    EXPECT_EQ(argv(0), (std::vector<std::string>{"inspect", "--json", c.path}));
    EXPECT_EQ(run.inputs, inputs_digest({pelk_, ""}));
    EXPECT_TRUE(tmp_is_empty());
  }
}

// The first start, with the audio report, exits with 2; the second, without it, succeeds. The run
// counts as done, but its message tells the user that the audio couplings are missing.
TEST_F(PelkReaderTest, RefusedAudioReportIsRetriedWithout) {
  answer("audio-code", "2");
  answer("audio-err", "cannot use this\n");
  answer("out", R"({"recording":{"width":640}})");
  ReaderContext c = context(true);
  studio::Run run = run_reader(PelkReader(), c);
  EXPECT_EQ(run.status, RunStatus::Done);
  EXPECT_EQ(run.message, "pelk refused the audio report; read without the audio couplings");
  EXPECT_EQ(number_of(slot(run, "video.width")), 640);
  // Still marked with audio although the values came from the start without it, because the digest
  // records what was offered to the reader.
  EXPECT_EQ(run.inputs, inputs_digest({pelk_, "with-audio"}));
  ASSERT_EQ(starts(), 2u);
  auto first = argv(0);
  // Stops the test here if the list is short, since elements 3 and 4 are read below.
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first[3], "--audio");
  EXPECT_EQ(argv(1), (std::vector<std::string>{"inspect", "--json", c.path}));
  // The report went over whole and compact, in a file only we could read.
  EXPECT_EQ(bin("audio.0"), core::write_json(core::OrderedJson::parse(kReport)));
  // Mode 600 lets the owner read and write and gives nobody else access.
  EXPECT_EQ(bin("audio-mode.0"), "600\n");
  EXPECT_EQ(platform::file_name_of(first[4]), "orv-studio-" + std::to_string(::getpid()) + "-0123456789ab.json");
  EXPECT_FALSE(fs::exists(first[4]));
  // The folder around the report goes as well as the file; the content checked above is the copy
  // the script kept in bin.
  EXPECT_FALSE(fs::exists(platform::parent_of(first[4])));
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(PelkReaderTest, AcceptedAudioReportNeedsOneStart) {
  answer("out", "{}");
  studio::Run run = run_reader(PelkReader(), context(true));
  EXPECT_EQ(run.status, RunStatus::Done);
  EXPECT_FALSE(run.message);
  EXPECT_EQ(starts(), 1u);
  EXPECT_EQ(argv(0).size(), 5u);
}

// A failure message ends with the last line of pelk's error output, trimmed at both ends. When
// ffmpeg was not found, the message says so ahead of that line.
TEST_F(PelkReaderTest, FailureMessages) {
  struct Case {
    const char* name;
    std::string err;
    bool ffmpeg;
    bool audio;
    const char* message;
  };
  // In the first case "first line" is dropped and the spaces and \r around "the second reason" go,
  // while the tab inside "only\tline" stays. The stray byte \xff becomes EF BF BD, the UTF-8 form
  // of the replacement character, so the message remains valid text.
  const Case cases[] = {
      {"NoFfmpeg", "first line\n  the second reason \r\n", false, false,
       "pelk failed (ffmpeg was not found; pelk needs it): the second reason"},
      {"WithFfmpeg", "first line\n  the second reason \r\n", true, false, "pelk failed: the second reason"},
      {"NoLineEnd", "only\tline", true, false, "pelk failed: only\tline"},
      {"EmptyError", "", true, false, "pelk failed: "},
      {"InvalidUtf8", "bad \xff byte\n", true, false, "pelk failed: bad \xEF\xBF\xBD byte"},
      {"BothStartsFail", "still no\n", true, true, "pelk failed: still no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case can start pelk twice, so both possible records are cleared before counting.
    for (size_t i = 0; i < 2; ++i) fs::remove(folder_.file("bin/argv." + std::to_string(i)));
    answer("err", c.err);
    answer("code", "1");
    studio::Run run = run_reader(PelkReader(), context(c.audio, c.ffmpeg));
    EXPECT_EQ(run.status, RunStatus::Unavailable);
    EXPECT_EQ(run.message, c.message);
    EXPECT_FALSE(run.report);
    // With an audio report the failed first start is followed by one without it, which fails too;
    // without a report there is nothing to leave out and no second try.
    EXPECT_EQ(starts(), c.audio ? 2u : 1u);
    EXPECT_TRUE(tmp_is_empty());
  }
}

TEST_F(PelkReaderTest, CannotStart) {
  ReaderContext c = context(false);
  c.tools.pelk = FoundTool{folder_.file("bin/missing"), false};
  studio::Run run = run_reader(PelkReader(), c);
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  ASSERT_TRUE(run.message);
  // Only the opening is compared; what follows is printed if the check fails.
  EXPECT_TRUE(run.message->starts_with("pelk could not start: ")) << *run.message;
}

TEST_F(PelkReaderTest, ReportsThatDoNotParse) {
  // Nesting this deep must come back as a parse error and not exhaust the stack.
  const std::string deep(100000, '[');
  // Covers text after a complete value, empty output, a cut-off array, a byte that is not UTF-8,
  // and 1e400, which lies beyond the largest double, about 1.8e308. Unlike in error output, a bad
  // byte here is refused and not replaced.
  const std::string cases[] = {"{} x", "not json", "", deep, "{\"a\":\"\xff\"}", "[1,", "{\"recording\":{\"width\":1e400}}"};
  for (const auto& out : cases) {
    // Shortens the trace, as one case is 100000 characters long.
    SCOPED_TRACE(out.substr(0, 20));
    answer("out", out);
    studio::Run run = run_reader(PelkReader(), context(false));
    EXPECT_EQ(run.status, RunStatus::Unavailable);
    ASSERT_TRUE(run.message);
    EXPECT_TRUE(run.message->starts_with("pelk's report did not parse: ")) << *run.message;
    EXPECT_FALSE(run.report);
    EXPECT_EQ(run.values.size(), 13u);
  }
}

// Calls the reader directly, because run_reader would add empty values and hide how many the
// reader found.
TEST_F(PelkReaderTest, ReportShapes) {
  struct Case {
    const char* name;
    const char* out;
    size_t values;  // besides the empty ones run_reader adds
    const char* report;
  };
  // Of an array only the first element is kept, so width 1 wins and width 2 vanishes; an empty
  // array stays as it is. Members of the wrong type yield no values but remain in the report, and
  // the run is still done. Object members are written in sorted order.
  const Case cases[] = {
      {"EmptyArray", " [] \n", 0, "[]"},
      {"FirstOfTwo", R"([{"recording":{"width":1}},{"recording":{"width":2}}])", 1, R"({"recording":{"width":1}})"},
      {"Null", "null", 0, "null"},
      {"WrongTypes", R"({"recording":"x","shots":{},"findings":"y","extra":[1]})", 0,
       R"({"extra":[1],"findings":"y","recording":"x","shots":{}})"},
      {"MembersSorted", R"({"b":1,"a":2})", 0, R"({"a":2,"b":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer("out", c.out);
    ReaderOutput out = PelkReader().run(context(false));
    EXPECT_EQ(out.status, RunStatus::Done);
    EXPECT_EQ(out.values.size(), c.values);
    ASSERT_TRUE(out.report);
    EXPECT_EQ(core::write_json(*out.report), c.report);
  }
}

TEST_F(PelkReaderTest, RecordingNumbersAndCodec) {
  answer("out", R"({"recording":{"width":1920,"frame_rate_hz":29.97,"height":"1080","codec":"h264"}})");
  studio::Run run = run_reader(PelkReader(), context(false));
  const SlotValue* width = slot(run, "video.width");
  ASSERT_TRUE(width && width->value);
  EXPECT_EQ(std::get<NumberValue>(*width->value), (NumberValue{1920, "px"}));
  // The report gives no duration, so there is no time span to point at.
  EXPECT_TRUE(width->sources.empty());
  EXPECT_EQ(std::get<NumberValue>(*slot(run, "video.frame_rate_hz")->value), (NumberValue{29.97, "Hz"}));
  // The height came as the string "1080"; it is not converted, and the slot counts as not found.
  EXPECT_EQ(slot(run, "video.height")->state, SlotState::Empty);
  EXPECT_EQ(slot(run, "video.height")->reason, "the reader found nothing for this slot in the file");
  EXPECT_EQ(std::get<TextValue>(*slot(run, "video.codec")->value).text, "h264");

  struct Codec {
    const char* recording;
    const char* text;
  };
  // The codec and pixel format share one slot, joined by a comma, and either may stand alone. An
  // empty string or a number counts as absent, so the last case gives no value at all.
  const Codec codecs[] = {{R"({"codec":"h264","pixel_format":"yuv420p"})", "h264, yuv420p"},
                          {R"({"pixel_format":"yuv420p"})", "yuv420p"},
                          {R"({"codec":"","pixel_format":7})", nullptr}};
  for (const auto& k : codecs) {
    answer("out", std::string(R"({"recording":)") + k.recording + "}");
    ReaderOutput out = PelkReader().run(context(false));
    if (!k.text) {
      EXPECT_TRUE(out.values.empty());
      continue;
    }
    ASSERT_EQ(out.values.size(), 1u);
    EXPECT_EQ(std::get<TextValue>(*out.values[0].value).text, k.text);
    EXPECT_TRUE(out.values[0].sources.empty());
  }

  answer("out", R"({"recording":{"duration_s":12.5,"height":720}})");
  ReaderOutput timed = PelkReader().run(context(false));
  ASSERT_EQ(timed.values.size(), 2u);
  // With a duration of 12.5 s, each recording value points at the whole span from 0 to 12.5.
  for (const auto& v : timed.values) EXPECT_EQ(v.sources, (std::vector<Source>{TimeSource{0, 12.5}})) << v.slot;
}

// Two of the four shots are unusable: one has no end and one is the number 7. The remaining two
// are counted and numbered afresh, so the shot from 12 to 30 becomes shot 1, although it is the
// fourth element of the array.
TEST_F(PelkReaderTest, ShotsAndTheirReadings) {
  answer("out", R"({"recording":{"duration_s":30},
    "shots":[{"start_s":0,"end_s":10},{"start_s":10},7,{"start_s":12,"end_s":30}],
    "findings":[{"signature":"sensor_noise","outcome":"reading","reading":"present","depth":2,"shot":1},
                {"signature":"sensor_noise","outcome":"reading","reading":"present","shot":0},
                {"signature":"enf_flicker","outcome":"no_signal","detail":"steady light"},
                {"signature":"lens_flare","outcome":"reading","reading":"open"}]})");
  studio::Run run = run_reader(PelkReader(), context(false));
  ASSERT_EQ(run.status, RunStatus::Done);
  EXPECT_EQ(number_of(slot(run, "video.shots")), 2);
  EXPECT_EQ(slot(run, "video.shots")->depth, 2u);
  std::vector<const SlotValue*> shots, noise;
  for (const auto& v : run.values) {
    if (v.slot == "video.shot") shots.push_back(&v);
    if (v.slot == "imprint.sensor_noise") noise.push_back(&v);
  }
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(shots[0]->detail, "shot 0");
  EXPECT_EQ(shots[1]->detail, "shot 1");
  EXPECT_EQ(std::get<BandValue>(*shots[1]->value), (BandValue{12, 30, "s"}));
  EXPECT_EQ(shots[1]->sources, (std::vector<Source>{TimeSource{12, 30}}));
  ASSERT_EQ(noise.size(), 2u);
  // The finding says shot 1, which means the second usable shot, 12 to 30, and not the raw element
  // that starts at 10. Values keep the order of the findings, so the reading for shot 0 comes
  // second.
  EXPECT_EQ(noise[0]->sources, (std::vector<Source>{TimeSource{12, 30}}));
  EXPECT_EQ(noise[0]->depth, 2u);
  EXPECT_EQ(noise[1]->sources, (std::vector<Source>{TimeSource{0, 10}}));
  const SlotValue* flicker = slot(run, "imprint.enf_flicker");
  EXPECT_EQ(flicker->reason, "no signal: steady light");
  // A finding that names no shot points at the whole recording, here 0 to 30.
  EXPECT_EQ(flicker->sources, (std::vector<Source>{TimeSource{0, 30}}));
  EXPECT_TRUE(slot(run, "imprint.lens_flare"));
  EXPECT_EQ(slot(run, "imprint.star_rotation")->reason, "the reader found nothing for this slot in the file");

  // A lone shot without an end leaves no usable shot, and then no count is given either, not even
  // zero.
  answer("out", R"({"shots":[{"start_s":1}]})");
  EXPECT_TRUE(PelkReader().run(context(false)).values.empty());
}

TEST_F(PelkReaderTest, PlantedLinkAtTheSharedPlaceIsNeverFollowed) {
  answer("out", "{}");
  const std::string victim = folder_.write("victim.txt", "keep");
  // The same file name the reader uses, but placed directly in the temporary folder. The reader's
  // own file lies one folder deeper, so the two paths must differ and the link's target must keep
  // its text.
  const std::string planted =
      platform::join_path(tmp_, "orv-studio-" + std::to_string(::getpid()) + "-0123456789ab.json");
  fs::create_symlink(victim, planted);
  studio::Run run = run_reader(PelkReader(), context(true));
  EXPECT_EQ(run.status, RunStatus::Done);
  EXPECT_EQ(read_whole(victim), "keep");
  EXPECT_TRUE(fs::is_symlink(planted));
  auto args = argv(0);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_NE(args[4], planted);
  EXPECT_EQ(bin("audio-mode.0"), "600\n");
  // Removes the link and not its target; it is the test's own entry and would otherwise spoil the
  // check that the folder is empty.
  fs::remove(planted);
  EXPECT_TRUE(tmp_is_empty());
}

TEST_F(PelkReaderTest, HostileFileNameArrivesAsOneArgument) {
  answer("out", "{}");
  ReaderContext c = context(false);
  // A shell would split this name at its spaces and expand $(rm). The path has to arrive
  // unchanged, as the third and last argument.
  c.path = folder_.file("--audio x $(rm) \"q\".mp4");
  studio::Run run = run_reader(PelkReader(), c);
  EXPECT_EQ(run.status, RunStatus::Done);
  EXPECT_EQ(argv(0), (std::vector<std::string>{"inspect", "--json", c.path}));
}

TEST_F(PelkReaderTest, TimeLimitKillsASleepingPelk) {
  // The sleep is far longer than the limit of half a second, so the run can end in time only by
  // stopping pelk. The fixture clears the limit afterwards.
  answer("sleep", "60");
  ::setenv("ORV_STUDIO_PELK_TIMEOUT_S", "0.5", 1);
  studio::Run run = run_reader(PelkReader(), context(true));
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  EXPECT_EQ(run.message, "pelk did not finish within 0.5 s");
  EXPECT_EQ(starts(), 1u);  // a time-out is no refusal of the audio report
  EXPECT_TRUE(tmp_is_empty());
}

// A real pelk runs ffmpeg: what it started ends with it, and its report folder goes.
TEST_F(PelkReaderTest, TimeLimitEndsWhatPelkStarted) {
  // Serves as the child's argument and as the text searched for among live processes, so it must
  // differ from that of other sleeps on the machine.
  const std::string marker = orv::testing::unique_sleep_seconds();
  answer("child", marker);
  ::setenv("ORV_STUDIO_PELK_TIMEOUT_S", "1.5", 1);
  studio::Run run = run_reader(PelkReader(), context(true));
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  EXPECT_EQ(run.message, "pelk did not finish within 1.5 s");
  // Without a recorded start the search for the child below would succeed for the wrong reason.
  ASSERT_EQ(starts(), 1u);
  EXPECT_EQ(argv(0).size(), 5u);  // it had the audio report
  EXPECT_TRUE(orv::testing::eventually_none_with_argument(marker)) << "pelk's child outlived the run";
  EXPECT_TRUE(tmp_is_empty());
}

// Output beyond the cap makes the run unavailable; the part already read is not used as a report.
TEST_F(PelkReaderTest, EndlessReportIsCutAtTheCap) {
  answer("endless", "");
  studio::Run run = run_reader(PelkReader(), context(false));
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  EXPECT_EQ(run.message, "pelk's report is larger than 256 MiB");
}

TEST_F(PelkReaderTest, ConcurrentRunsOnDifferentFilesBothFinish) {
  answer("out", R"({"recording":{"width":8}})");
  ReaderContext a = context(true);
  ReaderContext b = context(true);
  b.path = folder_.file("other.mp4");
  // Both runs share one process id and one TMPDIR, so the digest is what sets their report names
  // apart: ffffffffffff against 0123456789ab.
  b.sha256 = std::string(64, 'f');
  studio::Run ra, rb ;
  std::thread ta([&] { ra = run_reader(PelkReader(), a); });
  std::thread tb([&] { rb = run_reader(PelkReader(), b); });
  // Each result is written by one thread alone and read only after both joins, so no lock is
  // needed.
  ta.join();
  tb.join();
  EXPECT_EQ(ra.status, RunStatus::Done);
  EXPECT_EQ(rb.status, RunStatus::Done);
  EXPECT_EQ(number_of(slot(ra, "video.width")), 8);
  EXPECT_EQ(number_of(slot(rb, "video.width")), 8);
  EXPECT_TRUE(tmp_is_empty());
}

// Record assembly runs imprints before pelk, and pelk gets its report.
TEST_F(PelkReaderTest, RecordAssemblyHandsTheImprintsReportOn) {
  ORV_REQUIRE_FFMPEG();
  // Here the clip must really exist, with a picture and a sound track, because the imprints reader
  // runs on it for real.
  ASSERT_TRUE(testing::run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -f lavfi -i "
                                  "sine=frequency=440:duration=2 -c:v mpeg4 -c:a aac -shortest '" +
                                  folder_.file("clip.mp4") + "'"));
  answer("out", R"({"recording":{"width":64,"duration_s":2}})");
  Tools tools;
  tools.pelk = FoundTool{pelk_, false};
  auto record = assemble_record(build_reader_registry(tools), folder_.path(), "clip.mp4", true);
  ASSERT_TRUE(record) << record.error();
  // Both pointers lead into record->runs, so the record has to stay alive and unchanged while they
  // are used.
  const studio::Run* imprints = nullptr;
  const studio::Run* pelk = nullptr;
  for (const auto& run : record->runs) {
    if (run.reader == "imprints") imprints = &run;
    if (run.reader == "pelk") pelk = &run;
  }
  ASSERT_TRUE(imprints && pelk);
  EXPECT_EQ(imprints->status, RunStatus::Done) << imprints->message.value_or("");
  EXPECT_EQ(pelk->status, RunStatus::Done) << pelk->message.value_or("");
  EXPECT_EQ(pelk->inputs, inputs_digest({pelk_, "with-audio"}));
  EXPECT_EQ(number_of(slot(*pelk, "video.width")), 64);
  ASSERT_EQ(argv(0).size(), 5u);
  auto handed = core::Json::parse(bin("audio.0"));
  // Four findings show that the report came from the run just made; the fixed kReport has none.
  EXPECT_EQ(handed["findings"].size(), 4u);
  EXPECT_EQ(handed["recording"]["name"], "clip.mp4");
  EXPECT_TRUE(tmp_is_empty());
}

TEST(PelkToolCommand, PathOfToolFoldersFfmpegThenOurs) {
  Tools tools;
  tools.tool_folders = {"/opt/studio/tools", "/opt/studio"};
  tools.ffmpeg = FoundTool{"/usr/local/ffmpeg/bin/ffmpeg", false};
  ToolCommand command = tool_command(tools, "/opt/studio/tools/pelk");
  EXPECT_EQ(command.program, "/opt/studio/tools/pelk");
  std::string ours;
  // Each entry brings its own leading colon, so the text can be appended directly and adds nothing
  // if our own search path is empty.
  for (const auto& e : split_search_path(platform::current_search_path())) ours += ":" + e;
  EXPECT_EQ(command.path, "/opt/studio/tools:/opt/studio:/usr/local/ffmpeg/bin" + ours);

  // A colon separates entries in PATH, so a folder with one in its name cannot be listed, and no
  // path is given at all.
  tools.tool_folders = {"/opt/odd:name"};
  EXPECT_FALSE(tool_command(tools, "pelk").path);
  // The ./ keeps a bare name from being looked up along PATH.
  EXPECT_EQ(tool_command(tools, "pelk").program, "./pelk");
}

// Text that is no number, zero, negative or infinite falls back to 1800 seconds, while spaces
// around a number are accepted. No fixture cleans up here, so the test removes the variable itself
// at the end.
TEST(PelkTimeout, DefaultAndOverride) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {{nullptr, 1800}, {"5", 5}, {" 2.5 ", 2.5}, {"abc", 1800}, {"-1", 1800}, {"0", 1800},
                        {"inf", 1800}};
  for (const auto& c : cases) {
    if (c.text)
      ::setenv("ORV_STUDIO_PELK_TIMEOUT_S", c.text, 1);
    else
      ::unsetenv("ORV_STUDIO_PELK_TIMEOUT_S");
    EXPECT_EQ(pelk_timeout_s(), c.seconds) << (c.text ? c.text : "unset");
  }
  ::unsetenv("ORV_STUDIO_PELK_TIMEOUT_S");
}

// One closing line end does not start a new line, so "a\nb\n" gives "b"; a second one does, so
// "a\n\n" gives an empty string and not "a". Spaces and \r around the line are trimmed.
TEST(PelkLastLine, LinesAndTrimming) {
  EXPECT_EQ(last_line_of("a\nb\n"), "b");
  EXPECT_EQ(last_line_of("a\r\n b \r\n"), "b");
  EXPECT_EQ(last_line_of("a\n\n"), "");
  EXPECT_EQ(last_line_of(""), "");
  EXPECT_EQ(last_line_of("one"), "one");
}

}  // namespace
}  // namespace orv::studio
