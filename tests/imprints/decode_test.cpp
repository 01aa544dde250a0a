/*
 * Checks decoding against files whose samples are known to the bit, built in memory and written to
 * a temporary folder. pcm_cases pairs stored bytes with the floats they must become, and the file
 * entry has to return them unchanged for integer and float formats. Other tests pin the exact
 * error texts, the treatment of cut files, and the rule that content and not the name selects the
 * format. The small helpers for extensions and mono mixing are covered by tables. The last test
 * decodes the fuzz corpus from memory.
 */
#include "imprints/decode.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "imprints/audio_fixtures.hpp"
#include "imprints/decode_source.hpp"

namespace orv::imprints {
namespace {

using namespace testing;

constexpr float kInfF = std::numeric_limits<float>::infinity();

// One WAV format: the bytes to store, the header values that describe them, and the floats
// expected after decoding.
struct PcmCase {
  const char* codec;
  uint16_t tag;
  uint16_t bits;
  std::string data;           // interleaved stereo frames as stored
  std::vector<float> left, right;
};

// In each case the right channel is the left one reversed, so swapped or wrongly interleaved
// channels do not compare equal.
std::vector<PcmCase> pcm_cases() {
  std::vector<PcmCase> cases;
  // Mirrors the expected left channel in the same way as the stored bytes, giving the pair in
  // left, right order.
  auto stereo = [](std::vector<float> l) {
    std::vector<float> r(l.rbegin(), l.rend());
    return std::pair{l, r};
  };
  {  // 16-bit: -32768 is full scale, 32767 just below it
    std::vector<int16_t> l = {-32768, 32767, 0, 1, -1};
    std::vector<int16_t> r(l.rbegin(), l.rend());
    std::string d;
    std::vector<float> fl;
    for (size_t i = 0; i < l.size(); ++i) {
      put_le(d, static_cast<uint16_t>(l[i]), 2);
      put_le(d, static_cast<uint16_t>(r[i]), 2);
      // Dividing by 32768 is exact in float: -32768 becomes -1 and 32767 becomes 32767/32768,
      // never 1.
      fl.push_back(static_cast<float>(l[i]) / 32768.0f);
    }
    auto [a, b] = stereo(fl);
    cases.push_back({"pcm_s16le", 1, 16, d, a, b});
  }
  {  // unsigned 8-bit: 128 is silence
    std::vector<uint8_t> l = {0, 128, 255, 1};
    std::string d;
    for (size_t i = 0; i < l.size(); ++i) {
      d.push_back(static_cast<char>(l[i]));
      d.push_back(static_cast<char>(l[l.size() - 1 - i]));
    }
    // The offset 128 goes first, then the division by 128: 0 gives -1, 255 gives 127/128 and 1
    // gives -127/128.
    auto [a, b] = stereo({-1.0f, 0.0f, 127.0f / 128.0f, -127.0f / 128.0f});
    cases.push_back({"pcm_u8", 1, 8, d, a, b});
  }
  {  // 24-bit
    std::vector<int32_t> l = {-8388608, 8388607, 1, -1, 0};
    std::string d;
    std::vector<float> fl;
    for (size_t i = 0; i < l.size(); ++i) {
      // Keeps the low 24 bits of the two's complement value, so -1 is stored as ff ff ff and the
      // decoder has to extend the sign.
      put_le(d, static_cast<uint32_t>(l[i]) & 0xffffff, 3);
      put_le(d, static_cast<uint32_t>(l[l.size() - 1 - i]) & 0xffffff, 3);
      fl.push_back(static_cast<float>(l[i]) * 0x1p-23f);
    }
    auto [a, b] = stereo(fl);
    cases.push_back({"pcm_s24le", 1, 24, d, a, b});
  }
  {  // 32-bit: the float of the integer, scaled by 2^-31
    std::vector<int32_t> l = {INT32_MIN, INT32_MAX, 1, -1, 123456789};
    std::string d;
    std::vector<float> fl;
    for (size_t i = 0; i < l.size(); ++i) {
      put_le(d, static_cast<uint32_t>(l[i]), 4);
      put_le(d, static_cast<uint32_t>(l[l.size() - 1 - i]), 4);
      // The cast rounds to 24 significant bits before the scaling, which is exact. INT32_MAX
      // therefore becomes 2^31 and ends as 1.0, and 123456789 becomes 123456792 before it is
      // scaled.
      fl.push_back(static_cast<float>(l[i]) * 0x1p-31f);
    }
    auto [a, b] = stereo(fl);
    cases.push_back({"pcm_s32le", 1, 32, d, a, b});
  }
  {  // 32-bit float: kept as it is, NaN payloads, infinities and -0 too
    // Includes a NaN with payload 0x123 and the subnormal 1e-40, which arithmetic or flushing to
    // zero on the way could change.
    std::vector<float> l = {std::bit_cast<float>(0x7fc00123u), kInfF, -kInfF, -0.0f, 0.5f, 1e-40f, 3.0f};
    std::string d;
    for (size_t i = 0; i < l.size(); ++i) {
      put_le(d, std::bit_cast<uint32_t>(l[i]), 4);
      put_le(d, std::bit_cast<uint32_t>(l[l.size() - 1 - i]), 4);
    }
    auto [a, b] = stereo(l);
    cases.push_back({"pcm_f32le", 3, 32, d, a, b});
  }
  {  // 64-bit float: narrowed
    // Two values leave the float range: 1e300 narrows to infinity and -2.5e-50 to negative zero.
    std::vector<double> l = {0.1, -1.0, std::numeric_limits<double>::infinity(), 1e300, -2.5e-50, 0.3333333333333333};
    std::string d;
    std::vector<float> fl;
    for (size_t i = 0; i < l.size(); ++i) {
      put_le(d, std::bit_cast<uint64_t>(l[i]), 8);
      put_le(d, std::bit_cast<uint64_t>(l[l.size() - 1 - i]), 8);
      fl.push_back(static_cast<float>(l[i]));
    }
    auto [a, b] = stereo(fl);
    cases.push_back({"pcm_f64le", 3, 64, d, a, b});
  }
  return cases;
}

TEST(DecodeAudioFile, WavSamplesAreExactForEveryPcmFormat) {
  TempFolder dir;
  for (const auto& c : pcm_cases()) {
    std::string path = dir.file(std::string(c.codec) + ".wav");
    write_file(path, wav_bytes(c.tag, c.bits, 2, 44100, c.data));
    auto r = decode_audio_file(path);
    ASSERT_TRUE(r.ok()) << c.codec << ": " << r.error();
    EXPECT_EQ(r->codec, std::optional<std::string>(c.codec));
    EXPECT_EQ(r->sample_rate, 44100.0) << c.codec;
    ASSERT_EQ(r->channels.size(), 2u) << c.codec;
    ASSERT_EQ(r->channels[0].size(), c.left.size()) << c.codec;
    ASSERT_EQ(r->channels[1].size(), c.right.size()) << c.codec;
    for (size_t i = 0; i < c.left.size(); ++i) {
      // Compares bits because == would reject equal NaNs and would accept 0 in place of -0.
      EXPECT_TRUE(same_bits(r->channels[0][i], c.left[i])) << c.codec << " left " << i << ": " << r->channels[0][i];
      EXPECT_TRUE(same_bits(r->channels[1][i], c.right[i])) << c.codec << " right " << i;
    }
  }
}

TEST(DecodeAudioFile, ErrorsOfFilesThatHoldNoAudio) {
  TempFolder dir;
  write_file(dir.file("empty.wav"), "");
  write_file(dir.file("notes.txt"), "These are my notes about the recording.\nNothing else.\n");
  // A complete 44-byte header with a data size of zero: the container is recognised, so the error
  // concerns the samples and not the format.
  write_file(dir.file("nodata.wav"), wav_bytes(1, 16, 1, 8000, ""));
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir.file("missing.wav"), dir.file("missing.wav") + ": No such file or directory"},
      {dir.file("empty.wav"), "unrecognised container: end of stream"},
      {dir.file("notes.txt"), "unrecognised container: unsupported feature: core (probe): no suitable format reader found"},
      {dir.file("nodata.wav"), "the audio track holds no samples"},
  };
  for (const auto& c : cases) {
    auto r = decode_audio_file(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.want);
  }
}

// An ID3v2.4 tag of `body` bytes of padding.
std::string id3_tag(uint32_t body) {
  std::string tag = "ID3";
  tag += '\x04';
  tag += '\0';
  tag += '\0';
  // ID3 sizes carry seven bits per byte, high byte first: 1000 is written as 00 00 07 68. Four
  // bytes hold 28 bits, so body must stay below 2^28.
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((body >> shift) & 0x7f);
  return tag + std::string(body, '\0');
}

// Only the content names a format: a bare extension, or an ID3 tag with nothing
// audio behind it, is no container.
TEST(DecodeAudioFile, ANameOrATagAloneIsNoFormat) {
  const std::string kNoFormat =
      "unrecognised container: unsupported feature: core (probe): no suitable format reader found";
  TempFolder dir;
  const std::string text = "These are my notes about the recording.\nNothing else.\n";
  // The fixed seed yields the same noise on each run, so a chance match with an audio frame cannot
  // come and go.
  std::mt19937 random(31);
  std::string noise(64 * 1024, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"notes.flac", text}, {"notes.wav", text}, {"notes.mp3", text},  {"notes.aac", text},
      {"notes.m4a", text},  {"notes.mp4", text}, {"notes.mov", text},  {"notes.ogg", text},
      {"notes.mkv", text},  {"notes.webm", text},
      {"tag.mp3", id3_tag(100) + noise},
      {"tag-no-ext", id3_tag(100) + noise},
      {"tag-only.mp3", id3_tag(1000).substr(0, 40)},  // a tag that runs past the end
  };
  for (const auto& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    auto r = decode_audio_file(dir.file(c.name));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), kNoFormat) << c.name;
  }
}

TEST(DecodeAudioFile, TruncatedWavGivesTheSamplesSoFar) {
  TempFolder dir;
  auto samples = test_signal(4000, 1, 8000);
  std::string whole = wav_bytes(1, 16, 1, 8000, s16_data(samples));
  // Keeps the 44 header bytes and 3001 of the 8000 data bytes the header still announces. The odd
  // byte is half a sample and must not become a frame.
  std::string cut = whole.substr(0, 44 + 2 * 1500 + 1);  // 1500 frames and one odd byte
  write_file(dir.file("cut.wav"), cut);
  auto r = decode_audio_file(dir.file("cut.wav"));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->channels.size(), 1u);
  ASSERT_EQ(r->channels[0].size(), 1500u);
  for (size_t i = 0; i < 1500; ++i) ASSERT_EQ(r->channels[0][i], samples[i] / 32768.0f);
}

TEST(DecodeAudioBytes, MatchesTheFileEntry) {
  auto samples = test_signal(1000, 2, 16000);
  std::string bytes = wav_bytes(1, 16, 2, 16000, s16_data(samples));
  auto r = decode_audio_bytes(bytes, "wav");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->sample_rate, 16000.0);
  ASSERT_EQ(r->channels.size(), 2u);
  // Sample 1999 is frame 999 of the second channel, 999 * 2 + 1, which checks the last value of
  // the interleaved data.
  EXPECT_EQ(r->channels[1][999], samples[1999] / 32768.0f);
  // The name plays no part: the content decides.
  auto no_hint = decode_audio_bytes(bytes, "");
  ASSERT_TRUE(no_hint.ok()) << no_hint.error();
  EXPECT_EQ(no_hint->channels, r->channels);
}

TEST(ExtensionHint, Table) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/a/b/song.flac", "flac"}, {"/a/b/archive.tar.gz", "gz"}, {"/a/.hidden", ""},
      {"/a/noext", ""},           {"/a/..", ""},                 {"/a.b/noext", ""},
      {"trailing.", ""},          {"/a/x.M4A", "M4A"},
  };
  // The text after the last dot of the file name counts, with its case kept. A leading dot, a
  // trailing dot or a dot in a folder name gives an empty hint.
  for (const auto& c : cases) EXPECT_EQ(extension_hint(c.path), c.want) << c.path;
}

TEST(MixToMono, Table) {
  struct Case {
    std::vector<std::vector<float>> in;
    std::vector<float> want;
  } cases[] = {
      {{{1.0f, 0.5f}, {0.0f, 0.5f}}, {0.5f, 0.5f}},
      {{{0.25f, -1.0f, 3.0f}}, {0.25f, -1.0f, 3.0f}},
      {{}, {}},
      {{{}, {1.0f}}, {}},
      {{{1.0f, 1.0f, 1.0f}, {1.0f}}, {1.0f, 0.5f, 0.5f}},  // a short channel counts as silence
      {{{0.1f}, {0.2f}, {0.3f}}, {((0.1f + 0.2f) + 0.3f) / 3.0f}},
  };
  // Compares floats exactly, so channels must be summed in order and divided once at the end. The
  // first channel sets the length: an empty first channel gives an empty mix even when the second
  // has samples.
  for (const auto& c : cases) EXPECT_EQ(mix_to_mono(c.in), c.want);
}

}  // namespace
}  // namespace orv::imprints

namespace orv::imprints {
namespace {

// Every fuzz seed but the hostile ones ("bad_…") is a real file that decodes from memory
// without any hint.
TEST(DecodeAudioBytes, FuzzSeedsDecode) {
  // The source folder is compiled in, so the corpus is found from whatever directory the test is
  // started in.
  std::string dir = std::string(ORV_SOURCE_DIR) + "/fuzz/corpus/audio_decode";
  size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with("bad_")) continue;
    // Counted so that a corpus left empty, or holding nothing but "bad_" files, fails the check
    // below instead of passing without a decode.
    ++seen;
    std::string bytes = testing::read_file(entry.path().string());
    auto r = decode_audio_bytes(bytes, "");
    ASSERT_TRUE(r.ok()) << entry.path() << ": " << r.error();
    EXPECT_FALSE(r->channels[0].empty());
    EXPECT_EQ(r->sample_rate, 8000.0) << entry.path();
  }
  EXPECT_GE(seen, 8u);
}

}  // namespace
}  // namespace orv::imprints
