/*
 * Runs the imprints reader over recordings synthesised in a scratch folder and checks the slots,
 * sources, depths and report that come back. Samples are encoded to a file, read() turns its path
 * into a context and a finished Run, and slot() and number_of() pick single answers out of that
 * Run. Two contracts recur: a refused run still answers all nine declared slots, with the refusal
 * as their reason, and a value that is not finite must not reach a reading. Tests that need ffmpeg
 * or ffprobe compare the reader with files and figures it did not make itself. Each test builds
 * its own files, so their order does not matter.
 */
#include "studio/readers/imprints_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "recording_fixtures.hpp"
#include "studio/structure/media_tools.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using testing::context_for;
using orv::testing::ScratchFolder;

// The pointer points into run.values, so it is valid only while that Run lives and its values are
// not changed; callers keep the Run in a named variable. The first match wins, and an id that is
// absent gives nullptr.
const SlotValue* slot(const studio::Run& run, std::string_view id) {
  for (const auto& v : run.values)
    if (v.slot == id) return &v;
  return nullptr;
}

// Keeps the order in which the reader emitted its values, so a test can pin that order and not
// just the set of ids.
std::vector<std::string> slot_order(const studio::Run& run) {
  std::vector<std::string> ids;
  for (const auto& v : run.values) ids.push_back(v.slot);
  return ids;
}

// A missing slot, an empty slot and a value of another type all give NAN. NAN equals nothing,
// itself included, so EXPECT_EQ and EXPECT_NEAR on the result fail cleanly instead of
// dereferencing an absent value.
double number_of(const SlotValue* v) {
  if (!v || !v->value || !std::holds_alternative<NumberValue>(*v->value)) return NAN;
  return std::get<NumberValue>(*v->value).value;
}

// The applies() check is an EXPECT because gtest's ASSERT macros return without a value and so
// cannot be used in a function that returns a Run. A failed check is recorded and the reader still
// runs.
studio::Run read(const ScratchFolder& folder, const std::string& path) {
  ImprintsReader reader;
  ReaderContext c = context_for(folder.path(), path);
  EXPECT_TRUE(reader.applies(c)) << path;
  return run_reader(reader, c);
}

// The order of values in a finished run, which differs from the declared order tested below: the
// codec is declared first but comes fourth here. The grid areas stand last, after the hum reading
// they are drawn from.
const std::vector<std::string> kDoneOrder = {
    "audio.rate_hz",       "audio.channels",     "audio.duration_s",  "audio.codec",          "imprint.noise_floor",
    "imprint.bandwidth",   "imprint.mains_hum",  "imprint.spatial_field", "audio.grid_areas"};

TEST(ImprintsReader, InfoDeclaresNineSlotsAndIsSlow) {
  const ReaderInfo& info = imprints_reader_info();
  EXPECT_EQ(info.id, "imprints");
  EXPECT_EQ(info.version, "orv-imprints 0.1");
  EXPECT_TRUE(info.slow);
  std::vector<std::string> ids;
  for (const auto& s : info.slots) ids.push_back(s.id);
  // An exact comparison of ids in declared order, so adding, renaming or moving a slot has to be
  // matched here.
  EXPECT_EQ(ids, (std::vector<std::string>{"audio.codec", "audio.rate_hz", "audio.channels", "audio.duration_s",
                                           "imprint.mains_hum", "imprint.noise_floor", "imprint.bandwidth",
                                           "imprint.spatial_field", "audio.grid_areas"}));
  // For an empty context the reader's inputs equal the default ones, so it mixes nothing of its
  // own into them.
  EXPECT_EQ(default_reader_inputs({}), ImprintsReader().inputs({}));
}

TEST(ImprintsReader, TenSecondStereoWave) {
  ScratchFolder folder("imprints_ten");
  const double rate = 44100;
  // 441000 samples at 44100 Hz make exactly 10 s, so the duration and the end of the time source
  // can be compared without a tolerance. The two channels differ in their last argument, which
  // keeps them from being the same signal.
  std::vector<std::vector<double>> ch = {testing::noise(441000, 0.05, 1), testing::noise(441000, 0.05, 2)};
  std::string path = folder.write("ten.wav", testing::wav_s16(ch, 44100));
  studio::Run run = read(folder, path);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  EXPECT_FALSE(run.message);
  EXPECT_EQ(slot_order(run), kDoneOrder);
  const std::vector<Source> whole = {TimeSource{0, 10}};
  for (auto [id, want, unit] : {std::tuple{"audio.rate_hz", rate, "Hz"}, std::tuple{"audio.channels", 2.0, ""},
                                std::tuple{"audio.duration_s", 10.0, "s"}}) {
    const SlotValue* v = slot(run, id);
    ASSERT_TRUE(v) << id;
    EXPECT_EQ(number_of(v), want) << id;
    auto u = std::get<NumberValue>(*v->value).unit;
    // An absent unit and an empty one both read as "" here, which is how the channel count's lack
    // of a unit is expressed in the table.
    EXPECT_EQ(u.value_or(""), unit) << id;
    EXPECT_EQ(v->sources, whole) << id;
    EXPECT_EQ(v->depth, 1u);
    EXPECT_EQ(v->basis, Basis::Derived);
    EXPECT_EQ(v->reader, "imprints");
  }
  const SlotValue* codec = slot(run, "audio.codec");
  ASSERT_TRUE(codec && codec->value);
  EXPECT_EQ(std::get<TextValue>(*codec->value).text, "pcm_s16le");
  // The codec is a property of the file and not of a stretch of time, so it cites no source,
  // unlike the numbers above and the four imprint readings below.
  EXPECT_TRUE(codec->sources.empty());
  for (const char* id : {"imprint.noise_floor", "imprint.bandwidth", "imprint.mains_hum", "imprint.spatial_field"})
    EXPECT_EQ(slot(run, id)->sources, whole) << id;
  ASSERT_TRUE(run.report && run.report->is_object());
  const auto& findings = (*run.report)["findings"];
  ASSERT_EQ(findings.size(), 4u);
  // Depths stay unsigned numbers in the report, so each reading keeps its finding's depth.
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(findings[i]["depth"].is_number_unsigned());
    // A finding's signature with "imprint." in front is the id of its slot. That naming ties the
    // report to the run's values, and a signature without a matching slot stops the test at the
    // assertion below.
    const SlotValue* reading = slot(run, "imprint." + findings[i]["signature"].get<std::string>());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->depth, findings[i]["depth"].get<uint32_t>());
  }
  EXPECT_EQ((*run.report)["recording"]["name"], "ten.wav");
}

TEST(ImprintsReader, DurationRoundedToNineDigits) {
  ScratchFolder folder("imprints_duration");
  // 1234567 samples at 48000 Hz last 25.72014583... s, which nine significant digits turn into
  // 25.7201458. The length is chosen so that the rounded and unrounded durations differ.
  std::string path = folder.write("odd.wav", testing::wav_s16({testing::noise(1234567, 0.05, 3)}, 48000));
  studio::Run run = read(folder, path);
  ASSERT_EQ(run.status, RunStatus::Done);
  EXPECT_EQ(number_of(slot(run, "audio.duration_s")), 25.7201458);
  // The readings cite the unrounded duration.
  EXPECT_EQ(slot(run, "imprint.mains_hum")->sources, (std::vector<Source>{TimeSource{0, 1234567.0 / 48000}}));
}

TEST(ImprintsReader, NoHumGivesNoGridArea) {
  ScratchFolder folder("imprints_nohum");
  // 160000 samples at 8000 Hz give 20 s of plain noise with no tone in it, so there is a recording
  // to analyse but no hum to find.
  std::string path = folder.write("quiet.wav", testing::wav_s16({testing::noise(8000 * 20, 0.01, 4)}, 8000));
  studio::Run run = read(folder, path);
  ASSERT_EQ(run.status, RunStatus::Done);
  const SlotValue* areas = slot(run, "audio.grid_areas");
  ASSERT_TRUE(areas);
  // With no hum the slot is still present, but empty: it carries a reason, depth 0 and no sources,
  // because nothing was concluded that could be cited.
  EXPECT_EQ(areas->state, SlotState::Empty);
  EXPECT_EQ(areas->reason, "no hum was read, so no grid area follows");
  EXPECT_EQ(areas->depth, 0u);
  EXPECT_TRUE(areas->sources.empty());
}

TEST(ImprintsReader, FiftyHertzHumPointsToItsGridAreas) {
  ScratchFolder folder("imprints_hum");
  std::string path = folder.write("hum.wav", testing::wav_s16(testing::hum_channels(50, 8000, 90), 8000));
  studio::Run run = read(folder, path);
  ASSERT_EQ(run.status, RunStatus::Done);
  const SlotValue* hum = slot(run, "imprint.mains_hum");
  ASSERT_TRUE(hum && hum->value);
  // The hum must be read as present first, since the grid areas follow from it; the detail is
  // printed on failure to show why the hum was judged otherwise.
  EXPECT_EQ(std::get<TextValue>(*hum->value).text, "present") << hum->detail.value_or("");
  const SlotValue* areas = slot(run, "audio.grid_areas");
  ASSERT_TRUE(areas && areas->value);
  const auto& items = std::get<ListValue>(*areas->value).items;
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front(), "United Kingdom (50 Hz)");
  // Only areas whose mains frequency matches the hum may be listed, so a single 60 Hz entry fails
  // the test.
  for (const auto& item : items) EXPECT_TRUE(item.ends_with(" (50 Hz)")) << item;
  EXPECT_EQ(areas->depth, 3u);
  // The areas cite the hum slot itself rather than a span of time, because they are inferred from
  // that reading and not measured in the audio.
  EXPECT_EQ(areas->sources, (std::vector<Source>{SlotSource{"imprint.mains_hum"}}));
}

// Pure 60, 120 and 180 Hz tones: the tracks do not move, so the correlation and slope of two
// harmonics are not numbers. The report holds their bounds as null and the reading leaves them
// out, taking the report's value tree as it was built.
TEST(ImprintsReader, MeasuresThatAreNotNumbersAreLeftOut) {
  ScratchFolder folder("imprints_tones");
  std::vector<double> x(48000 * 20);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / 48000;
    // The three amplitudes add up to at most 0.18, far below full scale, so the conversion to
    // 16-bit samples cannot clip and add harmonics of its own.
    x[i] = 0.1 * std::sin(2 * M_PI * 60 * t) + 0.05 * std::sin(2 * M_PI * 120 * t) + 0.03 * std::sin(2 * M_PI * 180 * t);
  }
  std::string path = folder.write("tones.wav", testing::wav_s16({x}, 48000));
  studio::Run run = read(folder, path);
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  ASSERT_TRUE(run.report);
  size_t nulls = 0;
  std::vector<std::string> left_out;
  // Index 2 is the mains hum: the findings are expected in the order noise floor, bandwidth, hum,
  // spatial field, as in kDoneOrder. Another order in the report would make this loop count the
  // wrong measures.
  for (const auto& m : (*run.report)["findings"][2]["measures"]) {
    // One null bound is enough to count the measure as left out, because a band with a single
    // finite end cannot be stated as a reading.
    const bool is_null = m["band"]["lower"].is_null() || m["band"]["upper"].is_null();
    if (!is_null) continue;
    ++nulls;
    left_out.push_back(m["name"]);
  }
  // Guards against an empty pass: if no bound were null, the checks below would hold without
  // having tested anything.
  EXPECT_GT(nulls, 0u) << "the fixture no longer gives a measure that is not a number";
  EXPECT_NE(std::find(left_out.begin(), left_out.end(), "harmonic 1 vs 3 correlation"), left_out.end());
  const SlotValue* hum = slot(run, "imprint.mains_hum");
  ASSERT_TRUE(hum);
  // Each measure of the report is either in the reading or among the nulls. The sum shows that
  // none was dropped for another reason and none was added.
  EXPECT_EQ(hum->measures.size() + nulls, (*run.report)["findings"][2]["measures"].size());
  for (const Measure& m : hum->measures) {
    EXPECT_TRUE(std::isfinite(m.lower) && std::isfinite(m.upper)) << m.name;
    EXPECT_EQ(std::find(left_out.begin(), left_out.end(), m.name), left_out.end()) << m.name;
  }
  for (const SlotValue& v : run.values)
    for (const Measure& m : v.measures) EXPECT_TRUE(std::isfinite(m.lower) && std::isfinite(m.upper)) << v.slot;
}

// The word boundaries keep ordinary words from matching, such as "nan" inside "finance". They also
// matter for the file name plus-infinity.wav, which may stand in the report: "inf" is followed
// there by more letters and is not taken for a number. The pattern is static, so it is compiled
// once.
bool shows_not_a_number(const std::string& text) {
  static const std::regex words(R"(\b(NaN|nan|inf|null)\b)");
  return std::regex_search(text, words);
}

// Twelve seconds of 48 kHz stereo float holding one +inf sample, or one NaN: the noise floor,
// bandwidth and stereo field are unmet and say why; nothing in the run shows NaN or inf.
TEST(ImprintsReader, SamplesThatAreNotFiniteNumbers) {
  ScratchFolder folder("imprints_not_finite");
  const std::vector<double> shared = testing::noise(12 * 48000, 0.05, 8);
  const std::vector<double> a = testing::noise(shared.size(), 0.02, 9), b = testing::noise(shared.size(), 0.02, 10);
  std::vector<std::vector<float>> clean(2, std::vector<float>(shared.size()));
  for (size_t i = 0; i < shared.size(); ++i) {
    // Both channels carry the shared noise plus a weaker one of their own, so they are correlated
    // without being identical.
    clean[0][i] = static_cast<float>(shared[i] + a[i]);
    clean[1][i] = static_cast<float>(shared[i] + b[i]);
  }
  const std::string unmet = "precondition unmet: the audio holds 1 samples that are not finite numbers";
  for (auto [name, bad] : {std::pair{"plus-infinity.wav", std::numeric_limits<float>::infinity()},
                           std::pair{"not-a-number.wav", std::numeric_limits<float>::quiet_NaN()}}) {
    SCOPED_TRACE(name);
    // A fresh copy for each case keeps the count in the expected reason at 1; writing into the
    // clean channels would carry the infinity over into the NaN case.
    auto channels = clean;
    // Index 288000 lies six seconds in, halfway through the recording and away from both ends. The
    // file is written as 32-bit float because 16-bit integer samples can hold neither infinity nor
    // NaN.
    channels[0][6 * 48000] = bad;
    studio::Run run = read(folder, folder.write(name, testing::wav_f32(channels, 48000)));
    ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
    for (const char* id : {"imprint.noise_floor", "imprint.bandwidth", "imprint.spatial_field"}) {
      const SlotValue* v = slot(run, id);
      ASSERT_TRUE(v) << id;
      EXPECT_EQ(v->state, SlotState::Empty) << id;
      EXPECT_EQ(v->reason, unmet) << id;
      EXPECT_TRUE(v->measures.empty()) << id;
    }
    for (const SlotValue& v : run.values) {
      // The dereference of detail in the message is evaluated only when the check fails, and an
      // absent detail reads as "" and cannot fail it, so an empty optional is not dereferenced.
      EXPECT_FALSE(shows_not_a_number(v.detail.value_or(""))) << v.slot << ": " << *v.detail;
      EXPECT_FALSE(shows_not_a_number(v.reason.value_or(""))) << v.slot << ": " << *v.reason;
      for (const Measure& m : v.measures) EXPECT_TRUE(std::isfinite(m.lower) && std::isfinite(m.upper)) << v.slot;
    }
    ASSERT_TRUE(run.report);
    // The pattern includes null, so here the report may not even hold a null bound, unlike the
    // report for the pure tones.
    EXPECT_FALSE(shows_not_a_number(core::write_json(*run.report)));
  }
}

TEST(ImprintsReader, UnavailableRunsLeaveEveryDeclaredSlotEmpty) {
  ScratchFolder folder("imprints_unavailable");
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  // A WAVE header whose data chunk is empty, and a file that only names itself WAVE.
  std::string no_samples = testing::wav_s16({{}}, 8000);
  // An ID3 tag with noise behind it: the sniffer takes it for MP3, but nothing in it is audio.
  std::string tag_and_noise = std::string("ID3\x04\0\0\0\0\0\x10", 10) + std::string(16, '\0');
  std::mt19937 random(5);
  // The standard fixes the sequence mt19937 gives for a seed, so the noise has the same bytes on
  // each platform. The cast keeps the low eight bits of each number.
  for (int i = 0; i < 65536; ++i) tag_and_noise += static_cast<char>(random());
  const std::string no_format =
      "the audio could not be decoded: unrecognised container: unsupported feature: core (probe): no suitable "
      "format reader found";
  // The cases hold plain pointers to their messages, so no_format has to be declared before them
  // and outlive them.
  const Case cases[] = {
      {"empty.wav", no_samples, "the audio could not be decoded: the audio track holds no samples"},
      {"tag.mp3", tag_and_noise, no_format.c_str()},
  };
  for (const auto& c : cases) {
    studio::Run run = read(folder, folder.write(c.name, c.bytes));
    EXPECT_EQ(run.status, RunStatus::Unavailable) << c.name;
    EXPECT_EQ(run.message, c.message);
    EXPECT_FALSE(run.report);
    // A refusal still answers all nine slots, and each repeats the run's message as its reason, so
    // a view of one slot can explain itself without the run.
    ASSERT_EQ(run.values.size(), 9u);
    for (const auto& v : run.values) {
      EXPECT_EQ(v.state, SlotState::Empty) << v.slot;
      EXPECT_EQ(v.reason, c.message) << v.slot;
    }
  }
}

// Cut and hostile recordings: a clear message or done with what is there, never a throw.
TEST(ImprintsReader, CutAndHostileRecordings) {
  ScratchFolder folder("imprints_hostile");
  const std::string whole = testing::wav_s16({testing::noise(8000, 0.1, 6)}, 8000);
  struct Case {
    const char* name;
    std::string bytes;
    RunStatus status;
  };
  std::string huge_rate = whole;
  // In a canonical WAVE header the channel count lies at bytes 22 and 23 and the sample rate at
  // bytes 24 to 27, both little-endian. Four 0xFF bytes therefore make the largest 32-bit rate.
  huge_rate[24] = huge_rate[25] = huge_rate[26] = huge_rate[27] = '\xff';  // 4294967295 Hz
  std::string no_channels = whole;
  no_channels[22] = no_channels[23] = '\0';
  // Thirty bytes end inside the format chunk, so nothing can be decoded. The cut in the data keeps
  // a usable header: with 44 header bytes the file has 16044, of which 8023 are kept, leaving 7979
  // data bytes. That odd number ends inside a 16-bit sample, and the run must still be done.
  const Case cases[] = {
      {"cut-header.wav", whole.substr(0, 30), RunStatus::Unavailable},
      {"cut-data.wav", whole.substr(0, whole.size() / 2 + 1), RunStatus::Done},
      {"huge-rate.wav", huge_rate, RunStatus::Unavailable},
      {"no-channels.wav", no_channels, RunStatus::Unavailable},
      {"noise.mp3", std::string(4096, '\xff'), RunStatus::Unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImprintsReader reader;
    ReaderContext context = context_for(folder.path(), folder.write(c.name, c.bytes));
    // Calls run_reader directly and not through read(), which would also demand that applies()
    // holds; these files need only an orderly answer.
    studio::Run run = run_reader(reader, context);
    EXPECT_EQ(run.values.size(), 9u);
    EXPECT_EQ(run.status, c.status) << run.message.value_or("");
    if (run.status == RunStatus::Unavailable) {
      ASSERT_TRUE(run.message);
      // Two refusals are allowed: the decoder failed on the contents, or the format gate turned
      // the file away before decoding.
      EXPECT_TRUE(run.message->starts_with("the audio could not be decoded: ") ||
                  run.message->starts_with("the audio decoder reads"))
          << *run.message;
    } else {
      EXPECT_EQ(run.status, RunStatus::Done);
    }
  }
}

TEST(ImprintsReader, FormatGateNamesTheFormat) {
  ImprintsReader reader;
  ReaderContext c;
  c.file.kind = FileKind::Video;
  c.file.format = "mkv";
  // No file is needed, because the answer must come from the kind and format in the context. A
  // reader that opened the path first would give another message.
  c.path = "/nonexistent";
  studio::Run run = run_reader(reader, c);
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  EXPECT_EQ(run.message, "the audio decoder reads WAV, FLAC, MP3, Ogg, AAC and MP4/MOV audio; this is mkv");
  EXPECT_EQ(run.values.size(), 9u);
  c.file.kind = FileKind::Image;
  EXPECT_FALSE(reader.applies(c));
}

TEST(ImprintsReader, NameThatIsNotUtf8ReachesTheReportReplaced) {
  ScratchFolder folder("imprints_name");
  // The raw byte 0xFF cannot occur in UTF-8. The file system under the scratch folder has to
  // accept such a name for the test to run.
  std::string path = folder.write("bad\xff.wav", testing::wav_s16({testing::noise(8000, 0.05, 5)}, 8000));
  studio::Run run = read(folder, path);
  ASSERT_EQ(run.status, RunStatus::Done);
  ASSERT_TRUE(run.report);
  // One invalid byte becomes one replacement character, U+FFFD, whose UTF-8 form is the three
  // bytes EF BF BD. The rest of the name is kept.
  EXPECT_EQ((*run.report)["recording"]["name"], "bad\xEF\xBF\xBD.wav");
  EXPECT_NO_THROW(core::write_json(*run.report));
}

TEST(ImprintsReader, ContainersMadeByFfmpeg) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("imprints_ffmpeg");
  const std::string src = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3";
  const std::string video = "-f lavfi -i testsrc=size=64x48:rate=10:duration=3";
  ASSERT_TRUE(testing::run_ffmpeg(video + " " + src + " -c:v mpeg4 -c:a aac -shortest '" + folder.file("av.mp4") + "'"));
  ASSERT_TRUE(testing::run_ffmpeg(video + " -c:v mpeg4 '" + folder.file("silent.mp4") + "'"));
  // The same streams and encoders as in av.mp4, in another container, so the refusal of this file
  // can only be due to the container.
  ASSERT_TRUE(testing::run_ffmpeg(video + " " + src + " -c:v mpeg4 -c:a aac -shortest '" + folder.file("av.mkv") + "'"));

  studio::Run av = read(folder, folder.file("av.mp4"));
  ASSERT_EQ(av.status, RunStatus::Done) << av.message.value_or("");
  EXPECT_EQ(std::get<TextValue>(*slot(av, "audio.codec")->value).text, "aac");

  studio::Run silent = read(folder, folder.file("silent.mp4"));
  EXPECT_EQ(silent.status, RunStatus::Unavailable);
  EXPECT_EQ(silent.message, "the audio could not be decoded: no audio track");

  // read() also expects applies() to be true here: the reader takes the video on and then refuses
  // its format in the run, so the user gets a reason.
  studio::Run mkv = read(folder, folder.file("av.mkv"));
  EXPECT_EQ(mkv.status, RunStatus::Unavailable);
  EXPECT_EQ(mkv.message, "the audio decoder reads WAV, FLAC, MP3, Ogg, AAC and MP4/MOV audio; this is mkv");
}

// Rate, channels and duration agree with ffprobe; lossy codecs up to the decoder's priming.
TEST(ImprintsReader, AgreesWithFfprobe) {
  ORV_REQUIRE_FFMPEG();
  ScratchFolder folder("imprints_ffprobe");
  struct Case {
    const char* name;
    const char* codec;
    double tolerance_s;
  };
  // The lossless files must match exactly. For AAC, one packet of 1024 samples at 22050 Hz lasts
  // about 46 ms, so 0.05 s allows for one packet of priming or padding.
  const Case cases[] = {{"a.wav", "pcm_s16le", 1e-9}, {"a.flac", "flac", 1e-9}, {"a.m4a", "aac", 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing::run_ffmpeg("-f lavfi -i sine=frequency=300:sample_rate=22050:duration=2.5 -ac 2 -c:a " +
                                    std::string(c.codec) + " '" + folder.file(c.name) + "'"));
    studio::Run run = read(folder, folder.file(c.name));
    ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
    core::Json probe = testing::ffprobe(folder.file(c.name));
    core::Json stream = testing::probe_stream(probe, "audio");
    EXPECT_EQ(number_of(slot(run, "audio.rate_hz")), testing::probe_number(stream, "sample_rate"));
    EXPECT_EQ(number_of(slot(run, "audio.channels")), testing::probe_number(stream, "channels"));
    double probed = testing::probe_number(stream, "duration");
    // A negative number is taken to mean that the stream states no duration, and the container's
    // own is used instead.
    if (probed < 0) probed = testing::probe_number(probe["format"], "duration");
    // The extra microsecond covers ffprobe's output, which prints durations with six decimals.
    EXPECT_NEAR(number_of(slot(run, "audio.duration_s")), probed, c.tolerance_s + 1e-6);
  }
}

}  // namespace
}  // namespace orv::studio
