// Decoding of files encoded by public tools, checked against independent decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "imprints/audio_fixtures.hpp"
#include "imprints/decode.hpp"
#include "imprints/sample_budget.hpp"

namespace orv::imprints {
namespace {

using namespace testing;

// A tone of `seconds` at `rate` from ffmpeg's own generator, encoded as `args` say.
bool ffmpeg_encode(const std::string& out, std::vector<std::string> input, std::vector<std::string> args) {
  // ffmpeg applies options to the file named after them, so the order is fixed: general options,
  // inputs, encoder options, output last. -nostdin keeps it from waiting for or consuming the
  // terminal, and -y overwrites without asking. False means ffmpeg is missing or failed, for
  // example because it lacks the encoder.
  std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y", "-nostdin"};
  all.insert(all.end(), input.begin(), input.end());
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(out);
  return run_tool("ffmpeg", all).has_value();
}

// Returns the arguments of one lavfi input, ready to be placed before the encoder options or
// appended to another input. The generated tone is mono.
std::vector<std::string> sine(double seconds, int rate, double freq = 440) {
  return {"-f", "lavfi", "-i",
          "sine=frequency=" + std::to_string(freq) + ":sample_rate=" + std::to_string(rate) +
              ":duration=" + std::to_string(seconds)};
}

// Frames per channel that ffmpeg's own command line decodes from the first audio track.
std::optional<size_t> ffmpeg_frame_count(const std::string& path, int channels) {
  // Has ffmpeg write raw 32-bit floats to standard output, so the length gives the count: 8000
  // bytes in 2 channels are 8000 / 4 / 2 = 1000 frames. The caller's channel count must match the
  // file's, or the result is off by that factor.
  auto out = run_tool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-threads", "1", "-i", path,
                                 "-map", "0:a:0", "-f", "f32le", "-"});
  if (!out) return std::nullopt;
  return out->size() / 4 / static_cast<size_t>(channels);
}

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body, ahead
// of the work that needs the tool.
#define REQUIRE_TOOL(name) \
  if (!have_tool(name)) GTEST_SKIP() << name << " is not installed"

TEST(DecodeWithTools, FlacDecodesBitForBitToItsSource) {
  REQUIRE_TOOL("flac");
  TempFolder dir;
  struct Case {
    const char* name;
    uint16_t bits;
    uint16_t channels;
    uint32_t rate;
  } cases[] = {{"s16_stereo", 16, 2, 44100}, {"s24_mono", 24, 1, 48000}};
  for (const auto& c : cases) {
    size_t frames = 20000;
    auto signal = test_signal(frames, c.channels, c.rate);
    std::string data;
    for (int16_t s : signal) {
      // The 24-bit case widens each sample and puts 77 in the low byte: 1 becomes 333, and -1
      // becomes -179, stored as 4d ff ff. A decoder that kept just 16 bits would lose that byte
      // and differ from the source.
      if (c.bits == 16)
        put_le(data, static_cast<uint16_t>(s), 2);
      else
        put_le(data, (static_cast<uint32_t>(static_cast<int32_t>(s) * 256 + 77)) & 0xffffff, 3);
    }
    std::string wav = dir.file(std::string(c.name) + ".wav"), flac = dir.file(std::string(c.name) + ".flac");
    write_file(wav, wav_bytes(1, c.bits, c.channels, c.rate, data));
    ASSERT_TRUE(run_tool("flac", {"--silent", "-f", "-o", flac, wav}).has_value());
    // The WAV goes through the same decoder and serves as the reference, so the comparison below
    // covers the FLAC path from encoder to samples.
    auto source = decode_audio_file(wav);
    auto decoded = decode_audio_file(flac);
    ASSERT_TRUE(source.ok()) << source.error();
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->codec, std::optional<std::string>("flac"));
    EXPECT_EQ(decoded->sample_rate, static_cast<double>(c.rate));
    ASSERT_EQ(decoded->channels.size(), c.channels);
    EXPECT_EQ(decoded->channels[0].size(), frames) << c.name;  // the drain loses no final frame
    EXPECT_EQ(decoded->channels, source->channels) << c.name;
  }
}

TEST(DecodeWithTools, Mp3AgreesWithMpg123) {
  REQUIRE_TOOL("ffmpeg");
  REQUIRE_TOOL("mpg123");
  TempFolder dir;
  std::string wav = dir.file("src.wav"), mp3 = dir.file("a.mp3");
  write_file(wav, wav_bytes(1, 16, 1, 44100, s16_data(test_signal(44100 * 2, 1, 44100))));
  ASSERT_TRUE(ffmpeg_encode(mp3, {"-i", wav}, {"-c:a", "libmp3lame", "-b:a", "192k"}));
  auto ours = decode_audio_file(mp3);
  ASSERT_TRUE(ours.ok()) << ours.error();
  EXPECT_EQ(ours->codec, std::optional<std::string>("mp3"));
  auto raw = run_tool("mpg123", {"-q", "-s", "-e", "s16", mp3});
  ASSERT_TRUE(raw.has_value());
  std::vector<float> ref(raw->size() / 2);
  for (size_t i = 0; i < ref.size(); ++i) {
    // Joins two little-endian bytes. Going through uint8_t stops a byte of 0x80 or more from being
    // sign-extended and overwriting the other half; ff ff becomes 65535 and then -1.
    int16_t v = static_cast<int16_t>(static_cast<uint8_t>((*raw)[2 * i]) | (static_cast<uint8_t>((*raw)[2 * i + 1]) << 8));
    ref[i] = v / 32768.0f;
  }
  const auto& got = ours->channels[0];
  // The two decoders may trim the start and end differently. The bound equals the reach of the lag
  // search below, so an offset of that size can still be found.
  ASSERT_LE(std::max(got.size(), ref.size()) - std::min(got.size(), ref.size()), 2112u);
  // Align on the first samples, then compare all that overlap.
  long best_lag = 0;
  double best_err = INFINITY;
  // Tries each shift and keeps the one with the smallest summed difference over 4000 samples. The
  // window starts at 3000, so i + lag is at least 888 and never runs off the front.
  for (long lag = -2112; lag <= 2112; ++lag) {
    double e = 0;
    for (long i = 3000; i < 7000; ++i) {
      long j = i + lag;
      if (j < 0 || j >= static_cast<long>(ref.size())) {
        // An infinite error is never below best_err, so a shift that leaves the reference is ruled
        // out; break ends just the inner loop.
        e = INFINITY;
        break;
      }
      e += std::fabs(got[i] - ref[j]);
    }
    if (e < best_err) {
      best_err = e;
      best_lag = lag;
    }
  }
  double worst = 0;
  for (long i = 0; i < static_cast<long>(got.size()); ++i) {
    long j = i + best_lag;
    // Samples without a partner at either end are left out; the limit of 1e-3 is about 33 steps of
    // the 16-bit reference.
    if (j >= 0 && j < static_cast<long>(ref.size())) worst = std::max(worst, std::fabs(static_cast<double>(got[i]) - ref[j]));
  }
  EXPECT_LT(worst, 1e-3) << "lag " << best_lag;
  // The mpg123 lengths may differ, but the frame count has to equal that of ffmpeg's command line
  // exactly.
  auto cli = ffmpeg_frame_count(mp3, 1);
  ASSERT_TRUE(cli.has_value());
  EXPECT_EQ(got.size(), *cli);
}

TEST(DecodeWithTools, AacCountEqualsFfmpegsOwn) {
  REQUIRE_TOOL("ffmpeg");
  TempFolder dir;
  std::string m4a = dir.file("a.m4a"), adts = dir.file("a.aac");
  // The generator is mono, so -ac 2 makes this file stereo while the ADTS one stays mono; the
  // tuples below carry these channel counts.
  ASSERT_TRUE(ffmpeg_encode(m4a, sine(2.5, 44100), {"-ac", "2", "-c:a", "aac"}));
  ASSERT_TRUE(ffmpeg_encode(adts, sine(2.5, 32000), {"-c:a", "aac", "-f", "adts"}));
  for (auto [path, rate, channels] : {std::tuple{m4a, 44100.0, 2}, std::tuple{adts, 32000.0, 1}}) {
    auto r = decode_audio_file(path);
    ASSERT_TRUE(r.ok()) << path << ": " << r.error();
    EXPECT_EQ(r->codec, std::optional<std::string>("aac"));
    EXPECT_EQ(r->sample_rate, rate);
    ASSERT_EQ(r->channels.size(), static_cast<size_t>(channels));
    auto cli = ffmpeg_frame_count(path, channels);
    ASSERT_TRUE(cli.has_value());
    EXPECT_EQ(r->channels[0].size(), *cli) << path;
  }
}

TEST(DecodeWithTools, TrackChoice) {
  REQUIRE_TOOL("ffmpeg");
  TempFolder dir;
  std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=duration=1:size=64x48:rate=10"};
  std::string va = dir.file("va.mp4"), v = dir.file("v.mp4"), oa = dir.file("oa.mkv");
  // Input 0 is the video and input 1 the tone, which is what the -map options refer to. The audio
  // track comes second in the file, so the decoder has to pass over the video.
  auto both = video;
  for (auto& s : sine(1, 44100)) both.push_back(s);
  ASSERT_TRUE(ffmpeg_encode(va, both, {"-map", "0:v", "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac"}));
  ASSERT_TRUE(ffmpeg_encode(v, video, {"-c:v", "mpeg4"}));
  auto two = sine(1, 48000);
  for (auto& s : sine(1, 44100)) two.push_back(s);
  // Not asserted, because an ffmpeg build may come without libopus; the last part of the test then
  // does not run.
  bool have_opus = ffmpeg_encode(oa, two, {"-map", "0:a", "-map", "1:a", "-c:a:0", "libopus", "-c:a:1", "aac"});

  auto r = decode_audio_file(va);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->codec, std::optional<std::string>("aac"));
  EXPECT_EQ(r->sample_rate, 44100.0);
  // One second is 44100 frames; the loose bound leaves room for codec trimming while still
  // excluding a decode that stops early.
  EXPECT_GT(r->channels[0].size(), 40000u);

  auto none = decode_audio_file(v);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no audio track");

  if (have_opus) {
    // The first audio track decides, even when a later one could be decoded.
    auto opus = decode_audio_file(oa);
    ASSERT_FALSE(opus.ok());
    EXPECT_EQ(opus.error(), "unsupported codec: unsupported feature: core (codec):unsupported codec");
  }
}

// Every container the studio reads is recognised from its bytes, under its own name and
// under a name that says nothing.
TEST(DecodeWithTools, ContainersAreRecognisedByTheirContent) {
  REQUIRE_TOOL("ffmpeg");
  REQUIRE_TOOL("sox");
  TempFolder dir;
  // sox reads format options before the file they describe and effects after the output, so the
  // order matters. -n stands for no input file; synth produces one second of a 440 Hz sine.
  auto sox = [&](const std::string& out, std::vector<std::string> format) {
    std::vector<std::string> args = {"-n"};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(out);
    for (const char* s : {"synth", "1", "sine", "440"}) args.push_back(s);
    return run_tool("sox", args).has_value();
  };
  ASSERT_TRUE(sox(dir.file("sox.wav"), {"-r", "8000", "-c", "1", "-b", "16"}));
  ASSERT_TRUE(sox(dir.file("sox.flac"), {"-r", "44100", "-c", "2", "-b", "16"}));
  ASSERT_TRUE(ffmpeg_encode(dir.file("tagged.mp3"), sine(1, 44100), {"-c:a", "libmp3lame"}));
  // Without the ID3 tag and the Xing header the file consists of plain MPEG frames, which leaves
  // the frames themselves to be recognised.
  ASSERT_TRUE(ffmpeg_encode(dir.file("bare.mp3"), sine(1, 22050),
                            {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0"}));
  ASSERT_TRUE(ffmpeg_encode(dir.file("long.aac"), sine(2, 32000), {"-c:a", "aac", "-f", "adts"}));
  // 0.05 s at 48000 Hz is 2400 samples, just a few AAC frames for recognition to go by.
  ASSERT_TRUE(ffmpeg_encode(dir.file("short.aac"), sine(0.05, 48000), {"-c:a", "aac", "-f", "adts"}));
  ASSERT_TRUE(ffmpeg_encode(dir.file("a.m4a"), sine(1, 44100), {"-c:a", "aac"}));
  ASSERT_TRUE(ffmpeg_encode(dir.file("a.ogg"), sine(1, 16000), {"-c:a", "libvorbis"}));
  ASSERT_TRUE(ffmpeg_encode(dir.file("a.flac"), sine(1, 48000), {"-c:a", "flac"}));
  // Cover art beyond FFmpeg's 1 MiB probe window: 1.5 MiB of ID3 padding before the frames.
  {
    // 3 << 19 is 1572864 bytes. In seven-bit groups that is 00 60 00 00, since 96 << 14 gives the
    // same number.
    const uint32_t body = 3u << 19;
    std::string tag = "ID3\x04";
    // Built by count because appending the literal "\0\0" would stop at its first zero and add
    // nothing.
    tag += std::string(2, '\0');
    for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((body >> shift) & 0x7f);
    write_file(dir.file("cover.mp3"), tag + std::string(body, '\0') + read_file(dir.file("bare.mp3")));
  }
  struct Case {
    const char* name;
    const char* codec;
    double rate;
  } cases[] = {
      {"sox.wav", "pcm_s16le", 8000},  {"sox.flac", "flac", 44100},  {"tagged.mp3", "mp3", 44100},
      {"bare.mp3", "mp3", 22050},      {"cover.mp3", "mp3", 22050},  {"long.aac", "aac", 32000},
      {"short.aac", "aac", 48000},     {"a.m4a", "aac", 44100},      {"a.ogg", "vorbis", 16000},
      {"a.flac", "flac", 48000},
  };
  for (const auto& c : cases) {
    const std::string bytes = read_file(dir.file(c.name));
    // The same path is rewritten for each case, so its name and any earlier content cannot hint at
    // the format.
    write_file(dir.file("unnamed"), bytes);
    for (const std::string& path : {dir.file(c.name), dir.file("unnamed")}) {
      auto r = decode_audio_file(path);
      ASSERT_TRUE(r.ok()) << c.name << " as " << path << ": " << r.error();
      EXPECT_EQ(r->codec, std::optional<std::string>(c.codec)) << c.name;
      EXPECT_EQ(r->sample_rate, c.rate) << c.name;
      EXPECT_FALSE(r->channels.front().empty()) << c.name;
    }
  }
}

TEST(DecodeWithTools, CutAndDamagedMp3) {
  REQUIRE_TOOL("ffmpeg");
  TempFolder dir;
  std::string mp3 = dir.file("a.mp3");
  ASSERT_TRUE(ffmpeg_encode(mp3, sine(2, 44100), {"-c:a", "libmp3lame", "-b:a", "128k"}));
  std::string bytes = read_file(mp3);
  auto whole = decode_audio_file(mp3);
  ASSERT_TRUE(whole.ok()) << whole.error();
  const size_t n = whole->channels[0].size();

  // Keeps 60 % of the bytes. At a constant bit rate about 60 % of the samples follow, hence the
  // limits of one half and seven tenths.
  write_file(dir.file("cut.mp3"), bytes.substr(0, bytes.size() * 6 / 10));
  auto cut = decode_audio_file(dir.file("cut.mp3"));
  ASSERT_TRUE(cut.ok()) << cut.error();
  EXPECT_GT(cut->channels[0].size(), n / 2);
  EXPECT_LT(cut->channels[0].size(), n * 7 / 10);

  std::string holed = bytes;
  // Zeroes 418 bytes in the middle, about one frame: 144 * 128000 / 44100 is roughly 417.96 bytes.
  std::fill(holed.begin() + holed.size() / 2, holed.begin() + holed.size() / 2 + 418, '\0');
  write_file(dir.file("hole.mp3"), holed);
  auto hole = decode_audio_file(dir.file("hole.mp3"));
  ASSERT_TRUE(hole.ok()) << hole.error();
  size_t m = hole->channels[0].size();
  EXPECT_LT(m, n);
  // Damage to one frame may also cost its neighbours, so up to three frames of 1152 samples, 3456
  // in total, may go missing.
  EXPECT_GE(m, n - 3 * 1152);
  // The samples before the damage are those of the whole file.
  for (size_t i = 0; i < n / 4; ++i) ASSERT_EQ(hole->channels[0][i], whole->channels[0][i]);
}

TEST(DecodeWithTools, ChainedOggGivesChannelsOfEqualLength) {
  REQUIRE_TOOL("ffmpeg");
  TempFolder dir;
  std::string mono = dir.file("m.ogg"), stereo = dir.file("s.ogg"), low = dir.file("l.ogg");
  ASSERT_TRUE(ffmpeg_encode(mono, sine(1, 44100), {"-ac", "1", "-c:a", "libvorbis"}));
  ASSERT_TRUE(ffmpeg_encode(stereo, sine(1, 44100), {"-ac", "2", "-c:a", "libvorbis"}));
  ASSERT_TRUE(ffmpeg_encode(low, sine(1, 22050), {"-ac", "1", "-c:a", "libvorbis"}));
  auto first = decode_audio_file(mono);
  ASSERT_TRUE(first.ok()) << first.error();
  const size_t one = first->channels[0].size();

  // Ogg files joined end to end form one chained stream. Both orders are tried, so the channel
  // count drops in one and rises in the other; the channels must have equal length either way.
  for (auto [a, b] : {std::pair{stereo, mono}, std::pair{mono, stereo}}) {
    std::string chained = dir.file("chained.ogg");
    write_file(chained, read_file(a) + read_file(b));
    auto r = decode_audio_file(chained);
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& ch : r->channels) EXPECT_EQ(ch.size(), r->channels[0].size());
    EXPECT_EQ(mix_to_mono(r->channels).size(), r->channels[0].size());
  }

  // A second link at another rate ends the track where the rate changes.
  std::string changed = dir.file("rate.ogg");
  write_file(changed, read_file(mono) + read_file(low));
  auto r = decode_audio_file(changed);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->sample_rate, 44100.0);
  // The length equals that of the first link decoded alone, so nothing from the 22050 Hz link is
  // appended at the wrong speed.
  EXPECT_EQ(r->channels[0].size(), one);
}

// The budget is shared by the whole process, so tests that change its limit use this fixture.
class SampleBudgetTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has left the test early, so a small limit does not carry over into
  // the next test.
  void TearDown() override { SampleBudget::set_limit_for_tests(0); }
};

TEST_F(SampleBudgetTest, TrackLargerThanTheBudgetFails) {
  TempFolder dir;
  std::string wav = dir.file("long.wav");
  write_file(wav, wav_bytes(1, 16, 1, 8000, s16_data(test_signal(100000, 1, 8000))));
  // 100000 samples take 400000 bytes as floats, against a limit of 204800: this track cannot fit
  // even when nothing else is held.
  SampleBudget::set_limit_for_tests(200 * 1024);
  auto r = decode_audio_file(wav);
  ASSERT_FALSE(r.ok());
  // rfind with position 0 tests for a prefix. The size the message quotes is left open; the limit
  // is checked exactly.
  EXPECT_EQ(r.error().rfind("the audio track is too long to analyse here (", 0), 0u) << r.error();
  EXPECT_NE(r.error().find(" of samples; the limit is 200.0 KiB)"), std::string::npos) << r.error();
}

TEST_F(SampleBudgetTest, DecodesThatDoNotFitTogetherRunInTurn) {
  TempFolder dir;
  std::string wav = dir.file("part.wav");
  auto signal = test_signal(30000, 1, 8000);  // 120 000 bytes of floats each
  write_file(wav, wav_bytes(1, 16, 1, 8000, s16_data(signal)));
  // One decode of 120000 bytes fits into 204800, two with 240000 do not, so the threads have to
  // wait for each other instead of failing.
  SampleBudget::set_limit_for_tests(200 * 1024);
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        // The result dies at the end of each pass and frees its share. Keeping it while decoding
        // again would leave this thread waiting for room it holds itself.
        auto r = decode_audio_file(wav);
        if (r.ok() && r->channels[0].size() == signal.size()) ++ok;
      }
    });
  // The threads use ok, wav and signal by reference, so they must finish before the count is read
  // and the locals go.
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 20);
}

TEST_F(SampleBudgetTest, DecodedAudioHoldsItsShareUntilTheLastCopyGoes) {
  TempFolder dir;
  std::string wav = dir.file("part.wav");
  write_file(wav, wav_bytes(1, 16, 2, 8000, s16_data(test_signal(30000, 2, 8000))));
  SampleBudget& budget = SampleBudget::process();
  // The checks below are absolute, so audio still held from elsewhere in the process would spoil
  // them.
  ASSERT_EQ(budget.held(), 0u);
  std::optional<DecodedAudio> copy;
  {
    auto r = decode_audio_file(wav);
    ASSERT_TRUE(r.ok()) << r.error();
    // Exactly its samples: the room reserved past the end is given back.
    EXPECT_EQ(budget.held(), 2u * 30000u * sizeof(float));
    copy = *r;
  }
  // The original is gone, yet the amount is still 240000 bytes: the copy keeps the share alive.
  EXPECT_EQ(budget.held(), 2u * 30000u * sizeof(float));
  copy.reset();
  EXPECT_EQ(budget.held(), 0u);
  // A failed decode gives back what it took.
  write_file(dir.file("cut.wav"), read_file(wav).substr(0, 30));
  // 30 bytes end inside the 44-byte header, so the decode fails; the temporary result is gone
  // before the budget is read again.
  EXPECT_FALSE(decode_audio_file(dir.file("cut.wav")).ok());
  EXPECT_EQ(budget.held(), 0u);
}

TEST(ByteSizeText, Table) {
  // Below 1 KiB the count is given in whole bytes; larger sizes get one decimal, as 3 * 2^29 bytes
  // is 1.5 GiB.
  EXPECT_EQ(byte_size_text(512), "512 bytes");
  EXPECT_EQ(byte_size_text(200 * 1024), "200.0 KiB");
  EXPECT_EQ(byte_size_text(uint64_t{3} << 29), "1.5 GiB");
}

}  // namespace
}  // namespace orv::imprints
