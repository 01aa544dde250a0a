#pragma once
// Real media files made with ffmpeg for the tests, and what ffprobe says of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/number_text.hpp"
#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "studio/structure/media_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio::testing {

inline bool have_ffmpeg() {
  static const bool found = std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
                            std::system("ffprobe -version >/dev/null 2>&1") == 0;
  return found;
}

// Runs ffmpeg with the arguments (the output path last, single-quoted by the caller).
inline bool run_ffmpeg(const std::string& args) {
  std::string command = "ffmpeg -nostdin -v error -y " + args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

inline std::string capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

// ffprobe's format and streams of the file, or a null value.
inline core::Json ffprobe(const std::string& path) {
  std::string text =
      capture("ffprobe -v quiet -print_format json -show_format -show_streams '" + path + "' 2>/dev/null");
  auto parsed = core::Json::parse(text, nullptr, false);
  return parsed.is_discarded() ? core::Json() : parsed;
}

// The first stream of the codec type ("audio", "video"), or a null value.
inline core::Json probe_stream(const core::Json& probe, std::string_view type) {
  if (probe.contains("streams"))
    for (const auto& s : probe["streams"])
      if (s.value("codec_type", "") == type) return s;
  return core::Json();
}

inline double probe_number(const core::Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return -1;
  const auto& v = object[key];
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return core::parse_decimal(v.get<std::string>()).value_or(-1);
  return -1;
}

// A file that ffmpeg makes from `args` in the folder, its entry and its walked
// structure: the format sniffed must be `format`, the structure sound and
// without a note. None (with the failure recorded) when ffmpeg or the entry fails.
struct FfmpegFile {
  std::string path;
  FileEntry entry;
  Structure s;
};
inline std::optional<FfmpegFile> make_and_walk(const orv::testing::ScratchFolder& folder, std::string_view name,
                                               std::string_view args, std::string_view format) {
  std::string path = folder.file(name);
  if (!run_ffmpeg(std::string(args) + " '" + path + "'")) {
    ADD_FAILURE() << "ffmpeg could not make " << name;
    return std::nullopt;
  }
  auto entry = build_file_entry(folder.path(), path);
  if (!entry.ok()) {
    ADD_FAILURE() << entry.error();
    return std::nullopt;
  }
  EXPECT_EQ(entry->format, format);
  Structure s = walk_structure(path, *entry);
  expect_sound_structure(s, entry->size);
  EXPECT_FALSE(s.note) << *s.note;
  return FfmpegFile{std::move(path), std::move(*entry), std::move(s)};
}

}  // namespace orv::studio::testing

#define ORV_REQUIRE_FFMPEG() \
  if (!::orv::studio::testing::have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed"
