/*
 * Builds small inputs for the export tests as byte strings in memory and writes them below a
 * folder of the caller's choice. The binary formats come from functions, the text formats from
 * constants, and write_mixed_folder puts both on disk and notes the relative paths in write order.
 * The supplied values are tied to the WAV file by the digest of its bytes, so the function that
 * makes those bytes has to give the same result on every call. The cut-off inputs are noted in the
 * same list as the whole ones, which lets a test expect one record per path.
 */
#pragma once
// A workspace with a file of every format the readers know, built byte by byte
// (and an MP4 by ffmpeg when it is installed), a file with supplied values and
// files whose runs come out unavailable.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "../../ingest/fit/fit_writer.hpp"
#include "core/sha256.hpp"
#include "studio/structure/image_bytes.hpp"
#include "studio/structure/media_bytes.hpp"
#include "studio/structure/media_tools.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio::testing {

// The first argument of define is the number that later data calls use to pick their layout, so a
// definition has to come before its data and the values have to follow its field order. Message 2,
// for example, takes a time, two signed positions and one byte.
inline std::string fit_ride_bytes() {
  using namespace orv::ingest::testing;
  // FIT base types.
  constexpr uint8_t kUint8 = 0x02, kUint16 = 0x84, kSint32 = 0x85, kUint32 = 0x86;
  FitWriter fw;
  fw.define(0, 0, {{1, 2, kUint16}, {2, 2, kUint16}});
  fw.data(0, {uint64_t{1}, uint64_t{3122}});
  fw.define(2, 20, {{253, 4, kUint32}, {0, 4, kSint32}, {1, 4, kSint32}, {3, 1, kUint8}});
  // Five points one second apart, 1000000000 to 1000000004, so the message after the loop follows
  // at 1000000005. The last field is one byte wide, and its values 100 to 104 fit.
  for (int i = 0; i < 5; ++i)
    fw.data(2, {uint64_t(1000000000 + i), s32(560000000 + i * 100), s32(100000000 + i * 50), uint64_t(100 + i)});
  fw.define(3, 18, {{253, 4, kUint32}, {7, 4, kUint32}, {9, 4, kUint32}});
  fw.data(3, {uint64_t(1000000005), uint64_t{5000}, uint64_t{1234}});
  const std::vector<uint8_t> bytes = fw.finish();
  return std::string(bytes.begin(), bytes.end());
}

// 800 samples at 8000 per second make a tenth of a second. The largest sample is 799 * 37 = 29563,
// below the mask 0x7FFF, so each one stays positive as a signed 16-bit number. Nothing here varies
// between calls, which the digest in write_mixed_folder depends on.
inline std::string wav_bytes() {
  std::string samples;
  for (int i = 0; i < 800; ++i) samples += le16(static_cast<uint16_t>((i * 37) & 0x7FFF));
  return wave_file(wave_fmt_body(1, 1, 8000, 16), samples);
}

inline std::string png_bytes() {
  // The explicit length 23 keeps the NUL that separates keyword and text: 7 for the keyword, 1 for
  // the NUL, 15 for the text. Without it the string would end after "Comment". The image data is a
  // single letter and no compressed stream, so the file suits readers of the chunk structure, not
  // decoders of pixels.
  return kPngSignature + png_ihdr(16, 9, 8) +
         png_chunk("tEXt", std::string("Comment\0a \"quoted\" note", 23)) + png_chunk("IDAT", "x") +
         png_chunk("IEND", "");
}

inline std::string jpeg_bytes() {
  TiffBuilder tiff(true);
  tiff.ifd0 = {tiff.ascii(0x010F, "Acme"), tiff.ascii(0x0110, "Cam 1")};
  tiff.exif = {tiff.ascii(0x9003, "2026:11:15 08:00:00")};
  // Degrees, minutes and seconds as fractions: 51 + 3/60 + 12.60/3600 = 51.0535 north and 13 +
  // 44/60 + 29.76/3600 = 13.7416 east. This is the same place as in the KML file, the text file
  // and the supplied claim.
  tiff.gps = {tiff.ascii(0x0001, "N"), tiff.rationals(0x0002, {{51, 1}, {3, 1}, {1260, 100}}),
              tiff.ascii(0x0003, "E"), tiff.rationals(0x0004, {{13, 1}, {44, 1}, {2976, 100}})};
  // The filler after the scan header has no 0xFF byte, so nothing in it can be taken for a marker
  // before the end of the image.
  return kSoi + jpeg_exif_app1(tiff.build()) + jpeg_sof(0xC0, 32, 24) + jpeg_sos() + std::string(40, '\x11') + kEoi;
}

// The second point has no elevation, so a reader meets both a full point and one with a gap.
inline const std::string kMixedGpx =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"Garmin Connect\">"
    "<metadata><name>Morning Run</name></metadata><trk><trkseg>\n"
    "<trkpt lat=\"47.1\" lon=\"8.5\"><ele>400</ele><time>2024-05-01T10:00:00Z</time></trkpt>\n"
    "<trkpt lat=\"47.3\" lon=\"8.4\"><time>2024-05-01T10:00:10Z</time></trkpt>\n"
    "</trkseg></trk></gpx>\n";

inline const std::string kMixedTcx =
    "<TrainingCenterDatabase><Activities><Activity Sport=\"Running\"><Id>2024-05-01T10:00:00Z</Id>"
    "<Lap StartTime=\"2024-05-01T10:00:00Z\"><Track>\n"
    "<Trackpoint><Time>2024-05-01T10:00:03Z</Time><Position><LatitudeDegrees>47.5</LatitudeDegrees>"
    "<LongitudeDegrees>8.25</LongitudeDegrees></Position><HeartRateBpm><Value>121</Value></HeartRateBpm></Trackpoint>\n"
    "<Trackpoint><Time>2024-05-01T10:00:09Z</Time><Position><LatitudeDegrees>47.6</LatitudeDegrees>"
    "<LongitudeDegrees>8.3</LongitudeDegrees></Position><HeartRateBpm><Value>122</Value></HeartRateBpm></Trackpoint>\n"
    "</Track></Lap></Activity></Activities></TrainingCenterDatabase>";

// KML puts longitude before latitude, the reverse of the order used in the text file.
inline const std::string kMixedKml =
    "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><name>Bridge</name>"
    "<TimeStamp><when>2026-11-15T08:00:00Z</when></TimeStamp><Point>"
    "<coordinates>13.7416,51.0535,110</coordinates></Point></Placemark></kml>\n";

// The tab, the quotes and the backslash are characters that need an escape in a TriG literal.
inline const std::string kMixedText =
    "Field notes, 15 November 2026\n\nRecorder on at 2026-11-15T08:00:00Z near 51.0535, 13.7416.\n"
    "Reference data: https://example.org/grid/2026-11-15.csv\n\tA tab, a \"quote\" and a back\\slash.\n";

struct MixedFolder {
  std::vector<std::string> paths;  // workspace-relative, as written
  bool has_mp4 = false;
};

// The supplied values: a place, a note with awkward characters, and two slot
// names that need escapes as local names.
inline std::string supplied_store_text(const std::string& digest, const std::string& path) {
  std::string values;
  // The texts go into the JSON as they are, so they carry their JSON escapes already: the second
  // one reaches the file with \" and \n spelled out. A new entry with a quote, backslash or line
  // break needs the same treatment.
  const std::vector<std::pair<std::string, std::string>> supplied = {
      {"claim.place", "51.0535, 13.7416"},
      {"note", "said to be \\\"recorded\\\" at the bridge\\n(second line)"},
      {"x.", "ends in a dot"},
      {"-a", "starts with a dash"},
  };
  // The comma goes before each entry but the first, so none trails. The times rise by one second
  // per entry, from 1794816000.0 to 1794816003.0, which gives the four values distinct times.
  for (size_t i = 0; i < supplied.size(); ++i) {
    if (i) values += ",\n";
    values += fmt::format(
        R"({{"sha256": "{}", "path": "{}", "slot": "{}", "value": "{}", "note": "test", "who": "tests", "at": {}.0}})",
        digest, path, supplied[i].first, supplied[i].second, 1794816000 + i);
  }
  return "{\"version\": 1, \"values\": [\n" + values + "\n]}\n";
}

// The length comes from the view, so NUL bytes inside are written too, and binary mode keeps line
// ends as they are. The temporary stream closes at the end of its statement, before the function
// returns.
inline void write_bytes(const std::string& full, std::string_view bytes) {
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the files under `root` (made when missing).
inline MixedFolder write_mixed_folder(const std::string& root) {
  MixedFolder folder;
  auto put = [&](const std::string& path, const std::string& bytes) {
    write_bytes(root + "/" + path, bytes);
    folder.paths.push_back(path);
  };
  put("recordings/tone.wav", wav_bytes());
  put("tracks/run.gpx", kMixedGpx);
  put("tracks/run.tcx", kMixedTcx);
  put("tracks/ride.fit", fit_ride_bytes());
  put("tracks/place.kml", kMixedKml);
  put("photos/card.png", png_bytes());
  put("photos/exif.jpg", jpeg_bytes());
  put("notes \"one\".txt", kMixedText);
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and "e" is one.
  put("caf\xC3\xA9 notes.txt", "Stra\xC3\x9F" "e\n");
  // Runs that come out unavailable: a cut-off track and an image without its header.
  put("broken/cut.gpx", "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg><trkpt lat=\"47.1\" lon=");
  put("broken/cut.png", kPngSignature + std::string("\0\0", 2));
  // The five ride points carry 4 + 4 + 4 + 1 = 13 bytes of fields each, 65 together, so 30 bytes
  // cannot hold them.
  put("broken/cut.fit", fit_ride_bytes().substr(0, 30));
  if (have_ffmpeg()) {
    const std::string mp4 = root + "/recordings/clip.mp4";
    // ffmpeg writes this file itself, into the folder that the WAV file has already created. The
    // path joins the list after success alone, so a failed encode leaves no entry without a file.
    folder.has_mp4 = run_ffmpeg("-f lavfi -i testsrc=size=64x48:rate=5:duration=1 -f lavfi -i sine=frequency=50:duration=1 "
                                "-c:v mpeg4 -c:a aac -shortest '" + mp4 + "'");
    if (folder.has_mp4) folder.paths.push_back("recordings/clip.mp4");
  }
  const std::string wav_digest = core::sha256_hex(wav_bytes());
  // Written without put, so the store is not listed among the workspace files and gets no record
  // of its own.
  write_bytes(root + "/.studio/supplied.json", supplied_store_text(wav_digest, "recordings/tone.wav"));
  return folder;
}

}  // namespace orv::studio::testing
