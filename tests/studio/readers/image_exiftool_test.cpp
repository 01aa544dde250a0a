// The image reader against exiftool on files written by ffmpeg and tagged by
// exiftool: both read the same bytes and must agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/env.hpp"
#include "studio/readers/image_reader.hpp"
#include "studio/structure/builder.hpp"
#include "studio/structure/file_entry.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// Looks through the PATH entries in order and stops at the first directory where the program can
// be executed. Empty or relative entries are skipped, so the working directory is not searched.
bool on_path(const std::string& program) {
  auto path = platform::env_var("PATH");
  if (!path) return false;
  size_t start = 0;
  // The bound is inclusive so that the last entry is handled like the others. For "/bin:/usr/bin",
  // 13 characters long, the first pass ends at 4 and the second at 13; start is then 14 and the
  // loop stops.
  while (start <= path->size()) {
    size_t end = path->find(':', start);
    if (end == std::string::npos) end = path->size();
    std::string dir = path->substr(start, end - start);
    if (!dir.empty() && dir[0] == '/' && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Wraps the argument for a POSIX shell. Inside single quotes only the quote itself is special, so
// it closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the program with its arguments; gives its standard output, or nothing
// when it did not end with 0.
std::optional<std::string> run(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& a : argv) command += quoted(a) + " ";
  // The redirection is left unquoted because the shell has to interpret it. Messages on standard
  // error are dropped.
  command += "2>/dev/null";
  // The deleter closes the pipe if appending to the output throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  // Ownership is released first so that the pipe is closed exactly once, here, where the exit
  // status can still be read.
  int status = ::pclose(pipe.release());
  if (status != 0) return std::nullopt;
  return out;
}

// The extension in the name decides which image format ffmpeg writes.
struct Picture {
  std::string name;
  std::vector<std::string> tags;  // exiftool assignments
};

// Each test gets a picture from make, then reads that one file twice: exiftool_json gives the
// expected values and image_run gives the reader's.
class ImageReaderExiftool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a machine without the tools
    // reports a skip instead of a failure.
    if (!on_path("ffmpeg") || !on_path("exiftool")) GTEST_SKIP() << "ffmpeg or exiftool is not on PATH";
  }

  // Writes the picture with ffmpeg, tags it with exiftool, and gives the path.
  std::string make(const Picture& p) {
    std::string path = folder_.file(p.name);
    // Writes a single 64x48 frame. The bitexact flag keeps the encoder from putting its own
    // version comment in a JPEG, which would otherwise be read as the picture's text.
    auto made = run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48",
                     "-frames:v", "1", "-flags", "+bitexact", path});
    EXPECT_TRUE(made) << "ffmpeg failed on " << p.name;
    // Without -overwrite_original exiftool would leave a second copy of the picture beside the
    // tagged one.
    std::vector<std::string> tag = {"exiftool", "-q", "-overwrite_original"};
    tag.insert(tag.end(), p.tags.begin(), p.tags.end());
    tag.push_back(path);
    EXPECT_TRUE(run(tag)) << "exiftool failed on " << p.name;
    return path;
  }

  core::Json exiftool_json(const std::string& path) {
    // With -n the values come as plain numbers, such as signed degrees. With -G1 the keys carry
    // the group, as in "IFD0:Make", which is the form expect_agreement looks up.
    auto out = run({"exiftool", "-n", "-json", "-a", "-G1", path});
    // An empty object makes the byte order or author check in the tests fail, so a failed exiftool
    // run does not pass as agreement.
    if (!out) return core::Json::object();
    return core::Json::parse(*out).at(0);
  }

  orv::studio::Run image_run(const std::string& path) {
    auto entry = build_file_entry(folder_.path(), path);
    EXPECT_TRUE(entry.ok());
    ReaderContext c;
    c.path = path;
    c.file = *entry;
    // The bytes are walked before the reader runs, because the reader takes its values from the
    // structure in the context.
    c.structure = std::make_shared<const Structure>(walk_structure(path, *entry));
    EXPECT_TRUE(ImageReader().applies(c));
    return run_reader(ImageReader(), c);
  }

  ScratchFolder folder_{"image_exiftool"};
};

// Groups the values by slot and keeps their order within a slot. The pointers lead into
// run.values, so the run must outlive the map and stay unchanged.
std::map<std::string, std::vector<const SlotValue*>> by_slot(const orv::studio::Run& run) {
  std::map<std::string, std::vector<const SlotValue*>> out;
  for (const auto& v : run.values) out[v.slot].push_back(&v);
  return out;
}

// Unix seconds of EXIF's "YYYY:MM:DD hh:mm:ss" at an offset "+hh:mm".
double exif_epoch(const std::string& local, const std::string& offset) {
  using namespace std::chrono;
  int y, mo, d, h, mi, s, oh, om;
  EXPECT_EQ(std::sscanf(local.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);
  // Parsing starts after the sign, which is applied to hours and minutes together below. Otherwise
  // "-05:30" would count as five hours west but thirty minutes east.
  EXPECT_EQ(std::sscanf(offset.c_str() + 1, "%d:%d", &oh, &om), 2);
  auto midnight = sys_days(year(y) / month(mo) / day(d));
  double seconds = static_cast<double>(duration_cast<std::chrono::seconds>(midnight.time_since_epoch()).count()) +
                   h * 3600 + mi * 60 + s;
  double east = (oh * 3600 + om * 60) * (offset[0] == '-' ? -1 : 1);
  // Local time runs ahead of UTC east of Greenwich, so the offset is subtracted: 12:34:56 at
  // +02:00 is 10:34:56 UTC.
  return seconds - east;
}

uint32_t crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The mask is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Puts a tEXt chunk with its CRC just before IEND (the last 12 bytes).
void insert_text_chunk(const std::string& path, std::string_view data) {
  std::ifstream in(path, std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An 8-byte signature and the 12-byte IEND chunk make 20 bytes. A shorter file would make the
  // insert position below wrap around or fall inside the signature.
  ASSERT_GE(png.size(), 20u);
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string body = "tEXt" + std::string(data);
  // The length counts the data alone, while the CRC covers the type and the data. For 18 data
  // bytes the length is 00 00 00 12 in hex.
  std::string chunk = be32(static_cast<uint32_t>(data.size())) + body + be32(crc32(body));
  png.insert(png.size() - 12, chunk);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << png;
}

// The value must be set; a value that is not text throws.
std::string text_of(const SlotValue& v) { return std::get<TextValue>(*v.value).text; }

// Every value the reader states against what exiftool reads from the same file.
void expect_agreement(const orv::studio::Run& run, const core::Json& tool, bool png) {
  ASSERT_EQ(run.status, RunStatus::Done) << run.message.value_or("");
  auto slots = by_slot(run);
  // A slot the run does not list becomes an empty vector here, and at(0) then throws, which fails
  // the test.
  auto number = [&](const char* id) { return std::get<NumberValue>(*slots[id].at(0)->value).value; };
  std::string group = png ? "PNG:" : "File:";
  EXPECT_EQ(number("image.width"), tool.at(group + "ImageWidth").get<double>());
  EXPECT_EQ(number("image.height"), tool.at(group + "ImageHeight").get<double>());
  EXPECT_EQ(number("image.bit_depth"), tool.at(png ? "PNG:BitDepth" : "File:BitsPerSample").get<double>());

  EXPECT_EQ(text_of(*slots["image.camera"].at(0)),
            tool.at("IFD0:Make").get<std::string>() + " " + tool.at("IFD0:Model").get<std::string>());
  EXPECT_EQ(text_of(*slots["image.software"].at(0)), tool.at("IFD0:Software").get<std::string>());

  const SlotValue& taken = *slots["image.taken"].at(0);
  std::string local = tool.at("ExifIFD:DateTimeOriginal").get<std::string>();
  if (tool.contains("ExifIFD:OffsetTimeOriginal")) {
    std::string offset = tool.at("ExifIFD:OffsetTimeOriginal").get<std::string>();
    EXPECT_EQ(std::get<TimeValue>(*taken.value).epoch_s, exif_epoch(local, offset));
    EXPECT_EQ(taken.detail, local + " at offset " + offset);
  } else {
    EXPECT_EQ(text_of(taken), local);
  }

  const auto& point = std::get<PointValue>(*slots["image.position"].at(0)->value);
  // Both sides compute degrees from the stored fractions, so the last bits may differ. The
  // Composite tags already carry the sign for south and west.
  EXPECT_NEAR(point.lat, tool.at("Composite:GPSLatitude").get<double>(), 1e-9);
  EXPECT_NEAR(point.lon, tool.at("Composite:GPSLongitude").get<double>(), 1e-9);

  std::vector<std::string> texts;
  // A slot without a value is still listed in the run as empty, so only filled entries count as
  // texts.
  for (const SlotValue* v : slots["image.text"])
    if (v->state == SlotState::Filled) texts.push_back(text_of(*v));
  if (png) {
    // Each chunk reads "{keyword}: {text}", as exiftool names and reads it.
    ASSERT_FALSE(texts.empty());
    for (const auto& t : texts) {
      // The first ": " ends the keyword; a later one belongs to the text.
      size_t colon = t.find(": ");
      ASSERT_NE(colon, std::string::npos) << t;
      std::string key = "PNG:" + t.substr(0, colon);
      ASSERT_TRUE(tool.contains(key)) << key;
      EXPECT_EQ(t.substr(colon + 2), tool.at(key).get<std::string>()) << key;
    }
  } else if (tool.contains("File:Comment")) {
    EXPECT_EQ(texts, std::vector<std::string>{tool.at("File:Comment").get<std::string>()});
  } else {
    EXPECT_TRUE(texts.empty());
  }
}

// The image description must not turn up as image.text: for a JPEG, expect_agreement accepts the
// file comment alone.
const std::vector<std::string> kCameraTags = {
    "-Make=Acme Optics", "-Model=Field Cam 9", "-Software=orv test 1.0", "-ImageDescription=a test picture",
};

TEST_F(ImageReaderExiftool, JpegBigEndianWithOffsetAndComment) {
  Picture p{"north_west.jpg", kCameraTags};
  // The longitude is given as 2.2945 with reference W, so both sides must arrive at -2.2945.
  p.tags.insert(p.tags.end(), {"-DateTimeOriginal=2024:05:01 12:34:56", "-OffsetTimeOriginal=+02:00",
                               "-GPSLatitude=48.858222", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945",
                               "-GPSLongitudeRef=W", "-Comment=hello from exiftool",
                               "-XMP-dc:Description=xmp words"});
  std::string path = make(p);
  core::Json tool = exiftool_json(path);
  ASSERT_EQ(tool.value("File:ExifByteOrder", ""), "MM");
  expect_agreement(image_run(path), tool, false);
}

TEST_F(ImageReaderExiftool, JpegLittleEndianLocalTimeSouthEast) {
  Picture p{"south_east.jpg", kCameraTags};
  p.tags.insert(p.tags.end(), {"-ExifByteOrder=II", "-DateTimeOriginal=2023:12:31 23:59:58",
                               "-GPSLatitude=33.856784", "-GPSLatitudeRef=S", "-GPSLongitude=151.215297",
                               "-GPSLongitudeRef=E"});
  std::string path = make(p);
  core::Json tool = exiftool_json(path);
  // Confirms that the file really is little-endian; otherwise the test would only repeat the
  // big-endian case.
  ASSERT_EQ(tool.value("File:ExifByteOrder", ""), "II");
  orv::studio::Run run = image_run(path);
  expect_agreement(run, tool, false);
  // expect_agreement compares just the text when there is no offset, so the detail is checked
  // here.
  for (const auto& v : run.values)
    if (v.slot == "image.taken") { EXPECT_EQ(v.detail, "the camera's local time; EXIF records no offset here"); }
}

TEST_F(ImageReaderExiftool, PngWithExifAndTextChunks) {
  Picture p{"tagged.png", kCameraTags};
  p.tags.insert(p.tags.end(), {"-DateTimeOriginal=2024:02:29 06:07:08", "-OffsetTimeOriginal=-05:30",
                               "-GPSLatitude=-12.5", "-GPSLatitudeRef=S", "-GPSLongitude=-45.25",
                               "-GPSLongitudeRef=W", "-PNG:Comment=Gr\u00fc\u00dfe aus K\u00f6ln",
                               "-PNG:Description=plain words", "-PNG:Title=t\u00eatu"});
  std::string path = make(p);
  // exiftool writes non-ASCII text as iTXt; a Latin-1 tEXt is added by hand.
  insert_text_chunk(path, std::string("Author\0Jos\xE9 M\xFCller", 18));
  core::Json tool = exiftool_json(path);
  ASSERT_EQ(tool.value("PNG:Author", ""), "Jos\u00e9 M\u00fcller");
  expect_agreement(image_run(path), tool, true);
}

}  // namespace
}  // namespace orv::studio
