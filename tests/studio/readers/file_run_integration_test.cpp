// Real small files of every format id, taken from their bytes to the entry, the
// digest, the byte structure kept in the registry's cache, and the file run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sha256.hpp"
#include "platform/file_digest.hpp"
#include "studio/readers/file_reader.hpp"
#include "studio/readers/registry.hpp"
#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// Low byte first, so 2132 (0x0854) becomes 54 08; higher bits are dropped. The braces build the
// string from two chars, which keeps zero bytes.
std::string le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>(v & 0xFF)};
}

uint32_t crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // 0u - 1 is all ones and 0u - 0 is zero, so the polynomial is mixed in just when the bit
    // shifted out was set, without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A 16-bit CRC taken four bits at a time, low nibble before high; swapping the two halves would
// give another sum. The single byte 0x01 first gives table[1] = 0xCC01, then 0x0CC0 ^ 0xCC01 =
// 0xC0C1.
uint16_t fit_crc(std::string_view bytes) {
  static const uint16_t table[16] = {0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
                                     0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400};
  uint16_t crc = 0;
  for (unsigned char b : bytes) {
    uint16_t t = table[crc & 0xF];
    crc = static_cast<uint16_t>(((crc >> 4) & 0x0FFF) ^ t ^ table[b & 0xF]);
    t = table[crc & 0xF];
    crc = static_cast<uint16_t>(((crc >> 4) & 0x0FFF) ^ t ^ table[(b >> 4) & 0xF]);
  }
  return crc;
}

// The length counts the four form bytes and the body, not the eight bytes before them: for
// tone.wav 4 + 24 + 16 = 44, in a file of 52 bytes. No padding is added, so chunks must come with
// even lengths.
std::string riff(std::string_view form, std::string_view body) {
  return "RIFF" + le32(static_cast<uint32_t>(4 + body.size())) + std::string(form) + std::string(body);
}

// Builds 27 bytes: a 14-byte header, 11 bytes of records and a closing CRC. The literals hold zero
// bytes, so their lengths are given; without them the strings would stop at the first zero.
std::string fit_file() {
  // file_id definition (one enum field "type") and its data message: an activity.
  std::string records = std::string("\x40\x00\x00\x00\x00\x01\x00\x01\x00", 9) + std::string("\x00\x04", 2);
  // The header length 0x0E already counts the two CRC bytes that the next line appends. The data
  // size, 11 here, leaves out both the header and the closing CRC.
  std::string header = std::string("\x0E\x10", 2) + le16(2132) + le32(static_cast<uint32_t>(records.size())) + ".FIT";
  header += le16(fit_crc(header));
  std::string file = header + records;
  return file + le16(fit_crc(file));
}

std::string wav_file() {
  std::string fmt = "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
  std::string data = "data" + le32(8) + std::string("\x00\x00\xFF\x7F\x00\x00\x01\x80", 8);
  return riff("WAVE", fmt + data);
}

std::string box(std::string_view type, std::string_view body) {
  return be32(static_cast<uint32_t>(8 + body.size())) + std::string(type) + std::string(body);
}

// The fixtures made here are the same 28 bytes but for the brand, which must be four characters;
// that is why the one for clip.mov ends in two blanks.
std::string iso_file(std::string_view brand) {
  return box("ftyp", std::string(brand) + be32(0x200) + std::string(brand)) + box("free", "");
}

// Sizes are one-byte EBML lengths, the top bit marking the width and seven bits the value, so this
// works for content up to 126 bytes. "matroska" gives 0x88 for the name and 0x8B for the 11-byte
// element that holds it.
std::string ebml_file(std::string_view doctype) {
  std::string doc = std::string("\x42\x82", 2) + static_cast<char>(0x80 | doctype.size()) + std::string(doctype);
  return std::string("\x1A\x45\xDF\xA3", 4) + static_cast<char>(0x80 | doc.size()) + doc;
}

// The length covers the body alone, while the CRC covers type and body, so those two are joined
// first.
std::string png_chunk(std::string_view type, std::string_view body) {
  std::string typed = std::string(type) + std::string(body);
  return be32(static_cast<uint32_t>(body.size())) + typed + be32(crc32(typed));
}

std::string png_file() {
  std::string ihdr = be32(1) + be32(1) + std::string("\x08\x00\x00\x00\x00", 5);  // 1×1, 8-bit grey
  // One stored deflate block of the filter byte and the pixel, with its Adler-32.
  std::string idat = std::string("\x78\x01\x01\x02\x00\xFD\xFF\x00\x00\x00\x02\x00\x01", 13);
  return std::string("\x89PNG\r\n\x1A\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
         png_chunk("IEND", "");
}

struct Fixture {
  std::string name;  // the file's name: its extension breaks ties
  std::string bytes;
  std::string format;
  FileKind kind;
};

// film.mkv and sound.mka hold the same bytes, so their names alone separate mkv from mka.
// data.riff has a made-up form and must come out as plain riff. empty.txt covers a file of size 0.
std::vector<Fixture> fixtures() {
  const std::string gpx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\">"
      "<trk><trkseg><trkpt lat=\"46.5\" lon=\"6.6\"><time>2026-11-15T12:00:00Z</time></trkpt>"
      "</trkseg></trk></gpx>\n";
  const std::string tcx =
      "<?xml version=\"1.0\"?>\n<TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/"
      "TrainingCenterDatabase/v2\"><Activities/></TrainingCenterDatabase>\n";
  const std::string kml =
      "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Placemark><Point>"
      "<coordinates>6.6,46.5,0</coordinates></Point></Placemark></kml>\n";
  using K = FileKind;
  // Some sizes are set to fit their headers: the flac block states 0x22 = 34 bytes, the mp3 frame
  // of 4 + 413 is the 417 bytes of 128 kbit/s at 44.1 kHz, and the aac header states 11 bytes, its
  // own 7 and 4 more.
  return {
      {"ride.fit", fit_file(), "fit", K::Activity},
      {"tone.wav", wav_file(), "wav", K::Audio},
      {"clip.avi", riff("AVI ", "LIST" + le32(4) + "hdrl"), "avi", K::Video},
      {"still.webp", riff("WEBP", "VP8L" + le32(2) + std::string("\x2F\x00", 2)), "webp", K::Image},
      {"data.riff", riff("ABCD", "abcd" + le32(0)), "riff", K::Binary},
      {"clip.mp4", iso_file("isom"), "mp4", K::Video},
      {"clip.mov", iso_file("qt  "), "mov", K::Video},
      {"song.m4a", iso_file("M4A "), "m4a", K::Audio},
      {"photo.heic", iso_file("heic"), "heif", K::Image},
      {"film.mkv", ebml_file("matroska"), "mkv", K::Video},
      {"sound.mka", ebml_file("matroska"), "mka", K::Audio},
      {"film.webm", ebml_file("webm"), "webm", K::Video},
      {"sound.flac", "fLaC" + std::string("\x80\x00\x00\x22", 4) + std::string(34, '\0'), "flac", K::Audio},
      {"sound.ogg", "OggS" + std::string(23, '\0') + std::string("\x01\x01\x00", 3), "ogg", K::Audio},
      {"song.mp3", std::string("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + std::string("\xFF\xFB\x90\x00", 4) +
                       std::string(413, '\0'),
       "mp3", K::Audio},
      {"sound.aac", std::string("\xFF\xF1\x50\x80\x01\x7F\xFC", 7) + std::string(4, '\0'), "aac", K::Audio},
      {"dot.png", png_file(), "png", K::Image},
      {"photo.jpg",
       std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9", 22), "jpeg",
       K::Image},
      {"dot.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x3B", 14), "gif", K::Image},
      {"scan.tif", std::string("II*\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14), "tiff", K::Image},
      {"paper.pdf", "%PDF-1.4\n%%EOF\n", "pdf", K::Binary},
      {"bundle.zip", std::string("PK\x03\x04", 4) + std::string(26, '\0'), "zip", K::Binary},
      {"notes.txt", "\xEF\xBB\xBFhello\n", "utf-8-bom", K::Text},
      {"readme.md", "# Hello\n\nplain text\n", "utf-8", K::Text},
      {"empty.txt", "", "utf-8", K::Text},
      {"walk.gpx", gpx, "gpx", K::Activity},
      {"run.tcx", tcx, "tcx", K::Activity},
      {"place.kml", kml, "kml", K::Activity},
      {"blob.bin", std::string("\x00\x01\x02\x03 not text", 14), "unknown", K::Binary},
  };
}

// Test names may hold letters, digits and underscores, so "ride.fit" becomes ride_fit. Names have
// to stay unique after that, or GoogleTest refuses the suite.
std::string format_name(const ::testing::TestParamInfo<Fixture>& info) {
  std::string name;
  for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

class FileRunOfRealFiles : public ::testing::TestWithParam<Fixture> {};

TEST_P(FileRunOfRealFiles, EntryDigestStructureAndFileRun) {
  const Fixture& f = GetParam();
  ScratchFolder ws("file_run_" + format_name({f, 0}));
  const std::string full = ws.write("in/" + f.name, f.bytes);
  auto registry = build_reader_registry(Tools{}, builtin_readers(), {});

  auto entry = build_file_entry(ws.path(), full);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->format, f.format);
  EXPECT_EQ(entry->kind, f.kind);
  EXPECT_EQ(entry->size, f.bytes.size());
  EXPECT_EQ(entry->path, "in/" + f.name);

  auto digest = platform::sha256_file_hex(full);
  ASSERT_TRUE(digest) << digest.error();
  EXPECT_EQ(*digest, core::sha256_hex(f.bytes));

  auto structure = build_structure(registry->structure_cache_ref(), full, *entry, *digest);
  ASSERT_NE(structure, nullptr);
  EXPECT_EQ(structure->format, f.format);
  for (const auto& part : structure->parts) EXPECT_LE(part.end, entry->size) << part.label;
  {
    // The lock covers the lookup and the use of the iterator. It ends before build_structure is
    // called again, since std::mutex is not recursive and a callee taking it would hang.
    std::lock_guard<std::mutex> hold(registry->registry_lock);
    auto hit = registry->structure_cache.find(structure_cache_key(*digest, f.format));
    ASSERT_NE(hit, registry->structure_cache.end());
    EXPECT_EQ(hit->second, structure);
  }
  // Comparing shared pointers compares addresses: a second build must hand back the cached object,
  // not an equal new one.
  EXPECT_EQ(build_structure(registry->structure_cache_ref(), full, *entry, *digest), structure);

  ReaderContext context;
  context.path = full;
  context.file = *entry;
  context.sha256 = *digest;
  context.structure = structure;
  context.workspace = ws.path();
  std::vector<studio::Run> runs;
  // Readers run in registry order, and a run enters the context before the next reader is asked
  // whether it applies, so a later reader can build on an earlier one.
  for (const auto& reader : registry->readers)
    if (reader->applies(context)) {
      runs.push_back(run_reader(*reader, context));
      context.runs[reader->info().id] = clone_run(runs.back());
    }

  ASSERT_FALSE(runs.empty());
  const studio::Run& file_run = runs.front();
  EXPECT_EQ(file_run.reader, "file");
  EXPECT_EQ(file_run.status, RunStatus::Done);
  // By now the context holds the finished runs too, so this also checks that the file reader's
  // fingerprint does not depend on them.
  EXPECT_EQ(file_run.inputs, FileReader().inputs(context));
  ASSERT_EQ(file_run.values.size(), 6u);
  for (const auto& v : file_run.values) EXPECT_EQ(v.state, SlotState::Filled) << v.slot;
  EXPECT_EQ(file_run.values[0].value, Value(text_value(f.name)));
  EXPECT_EQ(file_run.values[1].value, Value(number_value(static_cast<double>(f.bytes.size()), "byte")));
  EXPECT_EQ(file_run.values[2].value, Value(text_value(*digest)));
  // The modification time depends on when the test wrote the file, so there is no fixed value to
  // compare with.
  EXPECT_EQ(file_run.values[3].slot, "file.modified");
  EXPECT_EQ(file_run.values[4].value, Value(text_value(f.format)));
  EXPECT_EQ(file_run.values[5].value, Value(text_value(entry->media_type)));

  // Every byte range the run cites lies within the file.
  for (const auto& v : file_run.values)
    for (const auto& s : v.sources)
      if (const auto* bytes = std::get_if<BytesSource>(&s)) {
        EXPECT_LE(bytes->start, bytes->end) << v.slot;
        EXPECT_LE(bytes->end, entry->size) << v.slot;
      }
}

INSTANTIATE_TEST_SUITE_P(EveryFormatId, FileRunOfRealFiles, ::testing::ValuesIn(fixtures()),
                         [](const auto& info) { return format_name(info); });

// The cache key is digest and format, so two copies of a file share one structure. The fingerprint
// takes in more than the content, so a copy under another path and name gets a different one.
TEST(FileRunOfRealFiles, EqualFilesShareTheirStructureButNotTheirFileRun) {
  ScratchFolder ws("file_run_equal_files");
  const std::string bytes = png_file();
  const std::string a = ws.write("a.png", bytes);
  const std::string b = ws.write("copies/b.png", bytes);
  auto registry = build_reader_registry(Tools{}, builtin_readers(), {"file"});
  ASSERT_EQ(registry->readers.size(), 1u);

  std::vector<std::shared_ptr<const Structure>> structures;
  std::vector<std::string> inputs;
  for (const auto& full : {a, b}) {
    auto entry = build_file_entry(ws.path(), full);
    ASSERT_TRUE(entry) << entry.error();
    auto digest = platform::sha256_file_hex(full);
    ASSERT_TRUE(digest) << digest.error();
    ReaderContext context;
    context.path = full;
    context.file = *entry;
    context.sha256 = *digest;
    context.structure = build_structure(registry->structure_cache_ref(), full, *entry, *digest);
    structures.push_back(context.structure);
    inputs.push_back(run_reader(*registry->readers.front(), context).inputs);
  }
  EXPECT_EQ(structures[0], structures[1]);
  EXPECT_EQ(registry->structure_cache.size(), 1u);
  EXPECT_NE(inputs[0], inputs[1]);
}

}  // namespace
}  // namespace orv::studio
