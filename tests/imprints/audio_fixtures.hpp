#pragma once
// Audio fixtures made by the tests themselves: WAV files written here, other formats
// encoded by public tools (ffmpeg, flac, mpg123) at test time.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace orv::imprints::testing {

// A private folder for one test's files, removed at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = "/tmp/orv-imprints-XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void put_le(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A RIFF/WAVE file of `data` (interleaved frames as they lie in the file).
// format_tag 1: integer PCM, 3: IEEE float.
inline std::string wav_bytes(uint16_t format_tag, uint16_t bits, uint16_t channels, uint32_t rate,
                             const std::string& data) {
  std::string w = "RIFF";
  put_le(w, 36 + data.size(), 4);
  w += "WAVEfmt ";
  put_le(w, 16, 4);
  put_le(w, format_tag, 2);
  put_le(w, channels, 2);
  put_le(w, rate, 4);
  uint32_t align = channels * (bits / 8);
  put_le(w, static_cast<uint64_t>(rate) * align, 4);
  put_le(w, align, 2);
  put_le(w, bits, 2);
  w += "data";
  put_le(w, data.size(), 4);
  w += data;
  return w;
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// 16-bit PCM of interleaved frames.
inline std::string s16_data(const std::vector<int16_t>& v) {
  std::string d;
  for (int16_t s : v) put_le(d, static_cast<uint16_t>(s), 2);
  return d;
}

// A sine sweep with a little pseudo-random noise, as 16-bit samples (interleaved).
inline std::vector<int16_t> test_signal(size_t frames, int channels, uint32_t rate) {
  std::vector<int16_t> v;
  v.reserve(frames * channels);
  uint32_t seed = 12345;
  for (size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / rate;
    for (int c = 0; c < channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.01;
      double s = 0.4 * std::sin(2 * std::numbers::pi * (220.0 * (c + 1)) * t) + noise;
      v.push_back(static_cast<int16_t>(std::lround(s * 32767.0)));
    }
  }
  return v;
}

// Runs a tool found on PATH; none when it is missing or fails.
inline std::optional<std::string> run_tool(const std::string& name, std::vector<std::string> args) {
  auto program = platform::find_program(name, platform::current_search_path());
  if (!program) return std::nullopt;
  auto r = platform::run_and_capture(*program, args);
  if (!r || !r->succeeded()) return std::nullopt;
  return r->out;
}

inline bool have_tool(const std::string& name) {
  return platform::find_program(name, platform::current_search_path()).has_value();
}

// Bit-level float equality, so NaN payloads and signed zeros count.
inline bool same_bits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  return x == y;
}

}  // namespace orv::imprints::testing
