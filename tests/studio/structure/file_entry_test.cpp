/*
 * Checks how a file on disk becomes a FileEntry, and how that entry becomes JSON. The lower steps
 * are tested alone first: sniff_head decides format, media type, kind and text flag from leading
 * bytes and an extension, file_extension supplies that extension, and relative_entry_path forms
 * the displayed path. build_file_entry is then run on real files in scratch folders, where size,
 * time and file type also matter. Its failures come back as an error text in the result rather
 * than as an exception.
 */
#include "studio/structure/file_entry.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <string>

#include "support/scratch_folder.hpp"
#include "studio/structure/sniff.hpp"

namespace orv::studio {
namespace {

using orv::testing::bytes_of;
using orv::testing::ScratchFolder;

// Builds the start of an ISO media file: a 4-byte big-endian box size, the box type, then the
// brand. The length 8 is given because the bytes start with zeros, and the literal is split
// because the f of ftyp would otherwise be read as part of the hex escape.
std::string ftyp(std::string_view brand) { return std::string("\0\0\0\x18" "ftyp", 8) + std::string(brand); }
// Matroska and WebM files both start with these four bytes, so telling them apart takes more of
// the head or the file name.
const std::string kEbml = bytes_of({0x1A, 0x45, 0xDF, 0xA3});

// One row of the sniffing table. The name matters only through its extension, and what is a label
// for failure messages.
struct SniffCase {
  const char* what;
  std::string head;
  const char* name;
  const char* format;
  const char* media_type;
  FileKind kind;
  bool is_text;
};

// GoogleTest finds this overload by argument lookup and prints the label; otherwise it would dump
// the whole struct, including heads that hold unprintable bytes.
void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.what; }

// Holds no state of its own; each row of the table runs as a separate test, so one failing row
// does not hide the others.
class SniffTable : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffTable, FormatMediaTypeKindAndTextFlag) {
  const SniffCase& c = GetParam();
  // Nothing is opened here: the head and the extension are the whole input. The name goes through
  // file_extension first, so rows such as clip.MOV and a.AAC also depend on its lowering of
  // letters.
  SniffResult got = sniff_head(c.head, file_extension(c.name));
  EXPECT_EQ(got.format, c.format) << c.what;
  EXPECT_EQ(got.media_type, c.media_type) << c.what;
  EXPECT_EQ(got.kind, c.kind) << c.what;
  EXPECT_EQ(got.is_text, c.is_text) << c.what;
}

using K = FileKind;
// Many rows pin down which rule wins. A jpeg head named mp3 stays jpeg, but EBML bytes with a webm
// tag become mka under that name and webm under mkv. The frame checks are bit patterns: FF E0 has
// the top three bits of its second byte set and passes as mp3, FF DF does not. A literal without a
// length ends at its first zero byte, so the flac row tests just fLaC; rows that need zeros pass a
// length. Tests are named by index, so a row added in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Rules, SniffTable,
    ::testing::Values(
        SniffCase{"fit", std::string("\x0e\x10\x00\x00\x10\x00\x00\x00.FIT", 12), "a.bin", "fit",
                  "application/vnd.ant.fit", K::Activity, false},
        SniffCase{"fit tag without its header", std::string("\x0e\x10\x00\x00\x10\x00\x00\x00.FI", 11), "x.fit",
                  "unknown", "application/octet-stream", K::Binary, false},
        SniffCase{"fit mark inside text", "0123abcd.FITmore", "x.txt", "fit",
                  "application/vnd.ant.fit", K::Activity, false},
        SniffCase{"wave", "RIFF\x24\x01\x02\x03WAVEfmt ", "a", "wav", "audio/wav", K::Audio, false},
        SniffCase{"avi", "RIFF\x24\x01\x02\x03" "AVI ", "a", "avi", "video/x-msvideo", K::Video, false},
        SniffCase{"webp", "RIFF\x24\x01\x02\x03WEBP", "a", "webp", "image/webp", K::Image, false},
        SniffCase{"other riff form", "RIFF\x24\x01\x02\x03RMID", "a", "riff", "application/octet-stream",
                  K::Binary, false},
        SniffCase{"riff of 5 bytes", "RIFFx", "a.wav", "riff", "application/octet-stream", K::Binary, false},
        SniffCase{"m4a brand", ftyp("M4A "), "a.mp4", "m4a", "audio/mp4", K::Audio, false},
        SniffCase{"m4b brand", ftyp("M4B "), "a", "m4a", "audio/mp4", K::Audio, false},
        SniffCase{"isom named m4a", ftyp("isom"), "clip.m4a", "m4a", "audio/mp4", K::Audio, false},
        SniffCase{"isom named MOV", ftyp("isom"), "clip.MOV", "mov", "video/quicktime", K::Video, false},
        SniffCase{"isom named mp4", ftyp("isom"), "clip.mp4", "mp4", "video/mp4", K::Video, false},
        SniffCase{"qt brand", ftyp("qt  "), "clip", "mov", "video/quicktime", K::Video, false},
        SniffCase{"heic", ftyp("heic"), "a", "heif", "image/heif", K::Image, false},
        SniffCase{"heix", ftyp("heix"), "a", "heif", "image/heif", K::Image, false},
        SniffCase{"mif1", ftyp("mif1"), "a", "heif", "image/heif", K::Image, false},
        SniffCase{"heic named mov", ftyp("heic"), "a.mov", "mov", "video/quicktime", K::Video, false},
        SniffCase{"ftyp without brand", std::string("\0\0\0\x08" "ftyp", 8), "a", "mp4", "video/mp4", K::Video,
                  false},
        SniffCase{"moov first", std::string("\0\0\0\x08moov", 8), "a", "mov", "video/quicktime", K::Video, false},
        SniffCase{"mdat first", std::string("\0\0\0\x08mdat", 8), "a", "mov", "video/quicktime", K::Video, false},
        SniffCase{"wide first", std::string("\0\0\0\x08wide", 8), "a", "mov", "video/quicktime", K::Video, false},
        SniffCase{"mka with webm", kEbml + "..webm..", "song.mka", "mka", "audio/x-matroska", K::Audio, false},
        SniffCase{"mkv name with webm", kEbml + std::string(100, 'x') + "webm", "x.mkv", "webm", "video/webm",
                  K::Video, false},
        SniffCase{"matroska", kEbml + "\x42\x86\x81\x01", "x.webm", "mkv", "video/x-matroska", K::Video, false},
        SniffCase{"flac", "fLaC\0\0\0\x22", "a", "flac", "audio/flac", K::Audio, false},
        SniffCase{"ogg video by name", "OggS\0\x02", "a.ogv", "ogg", "video/ogg", K::Video, false},
        SniffCase{"ogg", "OggS\0\x02", "a.ogg", "ogg", "audio/ogg", K::Audio, false},
        SniffCase{"id3", "ID3\x04\0\0", "a", "mp3", "audio/mpeg", K::Audio, false},
        SniffCase{"mpeg frame named mp3", bytes_of({0xFF, 0xFB, 0x90, 0x64}), "a.mp3", "mp3", "audio/mpeg",
                  K::Audio, false},
        SniffCase{"mpeg frame sync FF E0 named mp3", bytes_of({0xFF, 0xE0}), "a.mp3", "mp3", "audio/mpeg",
                  K::Audio, false},
        SniffCase{"mpeg frame without the name", bytes_of({0xFF, 0xFB, 0x90, 0x64}), "a.bin", "unknown",
                  "application/octet-stream", K::Binary, false},
        SniffCase{"FF DF named mp3", bytes_of({0xFF, 0xDF}), "a.mp3", "unknown", "application/octet-stream",
                  K::Binary, false},
        SniffCase{"adts named aac", bytes_of({0xFF, 0xF1, 0x50, 0x80}), "a.aac", "aac", "audio/aac", K::Audio,
                  false},
        SniffCase{"adts F9 named aac", bytes_of({0xFF, 0xF9}), "a.AAC", "aac", "audio/aac", K::Audio, false},
        SniffCase{"FF F2 named aac", bytes_of({0xFF, 0xF2}), "a.aac", "unknown", "application/octet-stream",
                  K::Binary, false},
        SniffCase{"adts without the name", bytes_of({0xFF, 0xF1, 0x50, 0x80}), "a.mp3", "mp3", "audio/mpeg",
                  K::Audio, false},
        SniffCase{"png", "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", "a", "png", "image/png", K::Image, false},
        SniffCase{"png cut", "\x89PNG\r\n\x1A", "a", "unknown", "application/octet-stream", K::Binary, false},
        SniffCase{"jpeg", bytes_of({0xFF, 0xD8, 0xFF, 0xE0}), "a.mp3", "jpeg", "image/jpeg", K::Image, false},
        SniffCase{"gif87a", "GIF87a\x01\0", "a", "gif", "image/gif", K::Image, false},
        SniffCase{"gif89a", "GIF89a", "a", "gif", "image/gif", K::Image, false},
        SniffCase{"tiff ii", std::string("II*\0", 4), "a", "tiff", "image/tiff", K::Image, false},
        SniffCase{"tiff mm", std::string("MM\0*", 4), "a", "tiff", "image/tiff", K::Image, false},
        SniffCase{"pdf", "%PDF-1.7\n", "a", "pdf", "application/pdf", K::Binary, false},
        SniffCase{"zip", "PK\x03\x04\x14\0", "a", "zip", "application/zip", K::Binary, false},
        SniffCase{"empty", "", "a", "utf-8", "text/plain", K::Text, true},
        SniffCase{"plain text", "hello\n", "notes", "utf-8", "text/plain", K::Text, true},
        SniffCase{"text with a bom", "\xEF\xBB\xBFhello", "a.csv", "utf-8-bom", "text/csv", K::Text, true},
        SniffCase{"bom alone", "\xEF\xBB\xBF", "a", "utf-8-bom", "text/plain", K::Text, true},
        SniffCase{"zero byte", std::string("abc\0def", 7), "a.txt", "unknown", "application/octet-stream",
                  K::Binary, false},
        SniffCase{"invalid utf-8", "abc\xC3(def", "a.md", "unknown", "application/octet-stream", K::Binary,
                  false},
        SniffCase{"cut character at the end", "abc\xE2\x82", "a.md", "utf-8", "text/markdown", K::Text, true},
        SniffCase{"cut 4-byte character at the end", "abc\xF0\x9F\x98", "a", "utf-8", "text/plain", K::Text,
                  true},
        SniffCase{"bad continuation at the end", "abc\xF0\x80", "a", "unknown", "application/octet-stream",
                  K::Binary, false},
        SniffCase{"gpx in a comment", "<?xml?><!-- not a <gpx --><root/>", "a.xml", "gpx", "application/gpx+xml",
                  K::Activity, true},
        SniffCase{"tcx", "<TrainingCenterDatabase xmlns=\"x\">", "a", "tcx", "application/vnd.garmin.tcx+xml",
                  K::Activity, true},
        SniffCase{"kml", "\xEF\xBB\xBF<kml>", "a", "kml", "application/vnd.google-earth.kml+xml", K::Activity,
                  true},
        SniffCase{"gpx before kml", "<kml><gpx", "a", "gpx", "application/gpx+xml", K::Activity, true},
        SniffCase{"tag names are case-sensitive", "<GPX>", "a.xml", "utf-8", "application/xml", K::Text, true}),
    [](const ::testing::TestParamInfo<SniffCase>& info) { return std::to_string(info.index); });

TEST(TextMediaType, ByLowerCasedExtension) {
  struct Case {
    const char* name;
    const char* type;
  };
  // The last names show the fallback: a.md.bak counts as bak, README and "a." have no extension,
  // and all of them end as text/plain.
  for (const Case& c : {Case{"a.md", "text/markdown"}, Case{"a.MD", "text/markdown"},
                        Case{"a.markdown", "text/markdown"}, Case{"a.ttl", "text/turtle"},
                        Case{"a.trig", "application/trig"}, Case{"a.json", "application/json"},
                        Case{"a.jsonld", "application/ld+json"}, Case{"a.yml", "application/yaml"},
                        Case{"a.YAML", "application/yaml"}, Case{"a.csv", "text/csv"},
                        Case{"a.tsv", "text/tab-separated-values"}, Case{"a.htm", "text/html"},
                        Case{"a.html", "text/html"}, Case{"a.xml", "application/xml"},
                        Case{"a.srt", "application/x-subrip"}, Case{"a.vtt", "text/vtt"},
                        Case{"a.tex", "application/x-tex"}, Case{"a.txt", "text/plain"}, Case{"README", "text/plain"},
                        Case{"a.md.bak", "text/plain"}, Case{"a.", "text/plain"}}) {
    // The head "x" is plain text without any known tag, so the media type can come from the
    // extension alone.
    EXPECT_EQ(sniff_head("x", file_extension(c.name)).media_type, c.type) << c.name;
  }
}

TEST(FileExtension, AfterTheLastDot) {
  EXPECT_EQ(file_extension("clip.tar.GZ"), "gz");
  // A leading dot counts like any other dot, so a dot file's whole remaining name is its
  // extension; the .yaml test further down relies on this.
  EXPECT_EQ(file_extension(".profile"), "profile");
  EXPECT_EQ(file_extension("Makefile"), "");
  EXPECT_EQ(file_extension("a."), "");
  // The two bytes of the accented capital stay as they are while the T after them is lowered, so
  // lowering works on bytes and not on characters.
  EXPECT_EQ(file_extension("x.\xC3\x89T"), "\xC3\x89t");  // only A-Z are lowered
}

TEST(RelativeEntryPath, ComparedByComponent) {
  EXPECT_EQ(relative_entry_path("/ws", "/ws/a/b.txt"), "a/b.txt");
  // Empty and "." components vanish on both sides, so a trailing slash on the root or a doubled
  // one in the path makes no difference.
  EXPECT_EQ(relative_entry_path("/ws/", "/ws//a/./b.txt"), "a/b.txt");
  // /ws is a prefix of /wsx as a string but not as a component, so the file counts as outside the
  // root and keeps its whole path.
  EXPECT_EQ(relative_entry_path("/ws", "/wsx/b.txt"), "/wsx/b.txt");
  EXPECT_EQ(relative_entry_path("/other", "/ws/b.txt"), "/ws/b.txt");
  EXPECT_EQ(relative_entry_path("ws", "ws/b.txt"), "b.txt");
  EXPECT_EQ(relative_entry_path("/ws", "/ws/a\\b.txt"), "a\\b.txt");  // not a separator here
  // The byte FF can't occur in UTF-8, so it is replaced by U+FFFD, the three bytes EF BF BD. The
  // result is for display and may no longer open the file.
  EXPECT_EQ(relative_entry_path("/ws", "/ws/bad\xFF.txt"), "bad\xEF\xBF\xBD.txt");
}

TEST(BuildFileEntry, DescribesARealFile) {
  ScratchFolder ws("entry_real");
  // The format comes from the gpx tag in the content, while path and name keep the capital letters
  // of the file on disk.
  std::string full = ws.write("sub/Track.GPX", "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"></gpx>\n");
  // The test takes its own stat of the file, so size and time are compared with the file system
  // rather than with fixed values.
  struct stat st {};
  ASSERT_EQ(::stat(full.c_str(), &st), 0);

  auto entry = build_file_entry(ws.path(), full);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(entry->path, "sub/Track.GPX");
  EXPECT_EQ(entry->name, "Track.GPX");
  EXPECT_EQ(entry->size, static_cast<uint64_t>(st.st_size));
  ASSERT_TRUE(entry->modified.has_value());
  // Modified is in seconds since 1970 with the nanoseconds as a fraction. The check allows a few
  // units of rounding in the last place, since the sum may be formed in another way.
  EXPECT_DOUBLE_EQ(*entry->modified, static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
  EXPECT_EQ(entry->kind, FileKind::Activity);
  EXPECT_EQ(entry->format, "gpx");
  EXPECT_EQ(entry->media_type, "application/gpx+xml");
  EXPECT_TRUE(entry->is_text);

  core::Json j = file_entry_to_json(*entry);
  // The count fixes the set of keys: a new key in the JSON fails here even if the checks below
  // still hold.
  EXPECT_EQ(j.size(), 8u);
  EXPECT_EQ(j["path"], "sub/Track.GPX");
  EXPECT_EQ(j["name"], "Track.GPX");
  // The number types are part of what is checked: size is an unsigned integer and modified a
  // float, even when the time falls on a whole second.
  EXPECT_TRUE(j["size"].is_number_unsigned());
  EXPECT_TRUE(j["modified"].is_number_float());
  EXPECT_EQ(j["kind"], "activity");
  EXPECT_EQ(j["format"], "gpx");
  EXPECT_EQ(j["media_type"], "application/gpx+xml");
  EXPECT_EQ(j["is_text"], true);
  EXPECT_EQ(file_kind_to_json(FileKind::Binary), "binary");
}

TEST(BuildFileEntry, OutsideTheRootKeepsTheWholePath) {
  ScratchFolder ws("entry_outside");
  // The zero byte rules out text and no signature matches, so the format is unknown.
  std::string full = ws.write("a.bin", std::string("\0\1", 2));
  auto entry = build_file_entry("/nowhere/else", full);
  ASSERT_TRUE(entry.ok()) << entry.error();
  // A file outside the root is no error; its entry just carries the full path in place of a
  // relative one.
  EXPECT_EQ(entry->path, full);
  EXPECT_EQ(entry->format, "unknown");
}

TEST(BuildFileEntry, OnlyTheFirst64KiBAreLookedAt) {
  ScratchFolder ws("entry_head");
  // A 3-byte character starting at the 65536th byte is cut by the head.
  std::string text(65535, 'a');
  text += "\xE2\x82\xAC";
  // Fills the file up to 70000 bytes, so the character is cut by the head's limit and not by the
  // end of the file.
  text += std::string(70000 - text.size(), 'b');
  auto cut = build_file_entry(ws.path(), ws.write("cut.txt", text));
  ASSERT_TRUE(cut.ok()) << cut.error();
  // The head ends with E2 alone, the first of three bytes. An unfinished character at the very end
  // is accepted as text, while a wrong byte in the middle would give unknown.
  EXPECT_EQ(cut->format, "utf-8");
  // The size is that of the whole file, not of the 65536 bytes looked at.
  EXPECT_EQ(cut->size, 70000u);

  // A zero byte or a tag past the head is never seen.
  std::string late = std::string(65536, 'x') + std::string("\0<gpx", 5);
  auto entry = build_file_entry(ws.path(), ws.write("late.txt", late));
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_EQ(entry->format, "utf-8");
  EXPECT_EQ(entry->kind, FileKind::Text);
}

TEST(BuildFileEntry, DotFileAndEmptyFile) {
  ScratchFolder ws("entry_dot");
  // The media type shows that a name made of a dot and an extension is still looked up by that
  // extension.
  auto dot = build_file_entry(ws.path(), ws.write(".yaml", "a: 1\n"));
  ASSERT_TRUE(dot.ok()) << dot.error();
  EXPECT_EQ(dot->name, ".yaml");
  EXPECT_EQ(dot->media_type, "application/yaml");

  // An empty file has no bytes that could contradict text, so it counts as UTF-8, and its name
  // still picks the media type.
  auto empty = build_file_entry(ws.path(), ws.write("empty.md", ""));
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(empty->format, "utf-8");
  EXPECT_EQ(empty->media_type, "text/markdown");
  EXPECT_TRUE(empty->is_text);
}

TEST(BuildFileEntry, TimeBefore1970HasNoModified) {
  ScratchFolder ws("entry_old");
  std::string full = ws.write("old.txt", "old");
  // The second element is the modification time: -1 second plus 500000000 nanoseconds is -0.5.
  // Cutting that to whole seconds toward zero would give 0, so this value catches a check made
  // after such rounding.
  struct timespec times[2] = {{-86400, 0}, {-1, 500000000}};  // half a second before 1970
  ASSERT_EQ(::utimensat(AT_FDCWD, full.c_str(), times, 0), 0);
  struct stat st {};
  ASSERT_EQ(::stat(full.c_str(), &st), 0);
  // A file system may clamp or change early times, so the stored value is read back first and the
  // test is skipped if it did not survive.
  if (st.st_mtim.tv_sec != -1) GTEST_SKIP() << "this file system does not keep times before 1970";

  auto entry = build_file_entry(ws.path(), full);
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_FALSE(entry->modified.has_value());
  EXPECT_TRUE(file_entry_to_json(*entry)["modified"].is_null());

  // The epoch itself is the boundary: 0 is a valid time and must give a present value of 0.0, not
  // a missing one.
  struct timespec epoch[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, full.c_str(), epoch, 0), 0);
  auto at_epoch = build_file_entry(ws.path(), full);
  ASSERT_TRUE(at_epoch.ok());
  ASSERT_TRUE(at_epoch->modified.has_value());
  EXPECT_EQ(*at_epoch->modified, 0.0);
}

// JSON has no way to write NaN, so such a time is turned into null. The entry is filled by hand to
// put the value straight into the conversion.
TEST(BuildFileEntry, NotFiniteModifiedIsNullInJson) {
  FileEntry e;
  e.modified = std::nan("");
  EXPECT_TRUE(file_entry_to_json(e)["modified"].is_null());
}

TEST(BuildFileEntry, RefusesWhatIsNotARegularFile) {
  ScratchFolder ws("entry_refuse");
  std::string fifo = ws.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto from_fifo = build_file_entry(ws.path(), fifo);  // must not block waiting for a writer
  ASSERT_FALSE(from_fifo.ok());
  EXPECT_EQ(from_fifo.error(), fifo + " is not a regular file");

  std::string folder = ws.file("sub");
  // A folder can be opened for reading on POSIX systems, so a successful open proves nothing; the
  // file type has to be checked as well.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  auto from_folder = build_file_entry(ws.path(), folder);
  ASSERT_FALSE(from_folder.ok());
  EXPECT_EQ(from_folder.error(), folder + " is not a regular file");

  // The text of this error is left open, since it may come from the system; it just has to say
  // something.
  auto missing = build_file_entry(ws.path(), ws.file("missing.txt"));
  ASSERT_FALSE(missing.ok());
  EXPECT_FALSE(missing.error().empty());
}

}  // namespace
}  // namespace orv::studio
