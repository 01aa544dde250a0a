/*
 * Checks what FileReader reports about a file: its descriptor, the slot values and sources of a
 * run, and the fingerprint returned by inputs(). Most tests build a FileEntry by hand, wrap it in
 * a ReaderContext, pass that through run_reader and compare the resulting slots with expected
 * ones, so no file has to exist on disk. One test instead writes two real files and builds their
 * entries from the file system. The last test shares a single reader between threads. Tests share
 * only constants and small helpers, so they can run in any order.
 */
#include "studio/readers/file_reader.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <thread>
#include <vector>

#include "core/sha256.hpp"
#include "studio/readers/registry.hpp"
#include "studio/structure/file_entry.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// Contexts carry this digest whatever size the entry claims, so a run that reports it has taken it
// from the context, not hashed any bytes.
const std::string kDigest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

// The size is only a claim, with no bytes behind it, which lets a case pick 5 or 200000 freely.
// The .25 in the time is exact in binary, so equality checks on it don't suffer from rounding.
FileEntry entry_for(std::string format, uint64_t size, bool is_text = false) {
  FileEntry e;
  e.path = "sub/clip.bin";
  e.name = "clip.bin";
  e.size = size;
  e.modified = 1763208000.25;  // 2025-11-15T12:00:00.250Z
  e.format = std::move(format);
  e.media_type = "application/x-test";
  e.is_text = is_text;
  return e;
}

ReaderContext context_for(FileEntry entry) {
  ReaderContext c;
  // Must stay ahead of the move below, because it reads entry.path, which is unspecified once the
  // entry has been moved from.
  c.path = "/ws/" + entry.path;
  c.file = std::move(entry);
  c.sha256 = kDigest;
  c.workspace = "/ws";
  return c;
}

// Returns the first match, or null when the slot is absent. The pointer refers into run.values, so
// the run must be a named object that outlives it and isn't changed meanwhile.
const SlotValue* find_slot(const Run& run, std::string_view slot) {
  for (const auto& v : run.values)
    if (v.slot == slot) return &v;
  return nullptr;
}

Source file_system() { return ExternalSource{"the file system", std::nullopt}; }

TEST(FileReaderInfo, StaticDescriptor) {
  FileReader reader;
  const ReaderInfo& info = reader.info();
  EXPECT_EQ(info.id, "file");
  EXPECT_EQ(info.version, "1");
  EXPECT_EQ(info.label, "File");
  EXPECT_EQ(info.description,
            "What the file system states about the file, its digest, and its format read from its leading bytes.");
  EXPECT_EQ(info.kinds, all_file_kinds());
  EXPECT_TRUE(info.takes.empty());
  EXPECT_FALSE(info.slow);
  std::vector<std::string> ids;
  for (const auto& s : info.slots) ids.push_back(s.id);
  // The declared order puts file.modified third, ahead of the digest, unlike the order in which a
  // run yields its values. The indexes 1 and 2 used below depend on it.
  EXPECT_EQ(ids, (std::vector<std::string>{"file.name", "file.size", "file.modified", "file.sha256", "file.format",
                                           "file.media_type"}));
  EXPECT_EQ(info.slots[1].unit, "byte");
  EXPECT_EQ(info.slots[1].range, "number");
  EXPECT_EQ(info.slots[2].range, "datetime");
  EXPECT_EQ(info.slots[2].description,
            "When the file system last saw the file change. Copying a file usually resets it.");
  for (const auto& s : info.slots) EXPECT_FALSE(s.multivalued) << s.id;
}

TEST(FileReader, AppliesToEveryKind) {
  FileReader reader;
  for (FileKind kind : all_file_kinds()) {
    ReaderContext c;
    c.file.kind = kind;
    EXPECT_TRUE(reader.applies(c));
  }
}

TEST(FileReader, SixValuesInRunOrderWithTheirSources) {
  FileReader reader;
  studio::Run run = run_reader(reader, context_for(entry_for("wav", 1000)));

  EXPECT_EQ(run.reader, "file");
  EXPECT_EQ(run.version, "1");
  EXPECT_EQ(run.status, RunStatus::Done);
  EXPECT_FALSE(run.message.has_value());
  EXPECT_FALSE(run.report.has_value());
  // Fatal on purpose: the checks below index up to values[5], which would be out of bounds in a
  // shorter run.
  ASSERT_EQ(run.values.size(), 6u);

  // The modification time comes after the digest.
  std::vector<std::string> order;
  for (const auto& v : run.values) order.push_back(v.slot);
  EXPECT_EQ(order, (std::vector<std::string>{"file.name", "file.size", "file.sha256", "file.modified", "file.format",
                                             "file.media_type"}));

  // Each expected value is compared whole, so slot, reader, basis, final number and sources must
  // all agree. That number is 0 for supplied facts, 1 for the digest and format, which cite bytes,
  // and 2 for the media type, which cites the format slot.
  SlotValue name = filled_slot_value("file.name", "file", text_value("clip.bin"), Basis::Supplied, 0);
  name.sources = {file_system()};
  EXPECT_EQ(run.values[0], name);

  SlotValue size = filled_slot_value("file.size", "file", number_value(1000, "byte"), Basis::Supplied, 0);
  size.sources = {file_system()};
  EXPECT_EQ(run.values[1], size);

  SlotValue digest = filled_slot_value("file.sha256", "file", text_value(kDigest), Basis::Derived, 1);
  // A BytesSource holds a start and an exclusive end, so 1000 bytes are cited as 0 to 1000.
  digest.sources = {BytesSource{0, 1000, "every byte"}};
  EXPECT_EQ(run.values[2], digest);

  SlotValue modified = filled_slot_value("file.modified", "file", time_value(1763208000.25), Basis::Supplied, 0);
  modified.sources = {file_system()};
  EXPECT_EQ(run.values[3], modified);
  // The comparison above uses time_value on the expected side too, so this literal pins the text
  // form itself, including its three decimals.
  EXPECT_EQ(std::get<TimeValue>(*run.values[3].value).iso, "2025-11-15T12:00:00.250Z");

  SlotValue format = filled_slot_value("file.format", "file", text_value("wav"), Basis::Derived, 1);
  format.sources = {BytesSource{0, 12, "RIFF header and form type"}};
  EXPECT_EQ(run.values[4], format);

  SlotValue media = filled_slot_value("file.media_type", "file", text_value("application/x-test"), Basis::Derived, 2);
  media.sources = {SlotSource{"file.format"}};
  EXPECT_EQ(run.values[5], media);
}

// One row of the table below. An empty source means that the run must cite nothing for the format,
// and an empty detail means that no detail may be present. The name becomes part of the test name,
// so it must be unique and free of spaces and punctuation.
struct FormatCase {
  std::string name;
  std::string format;
  uint64_t size;
  bool is_text;
  std::optional<BytesSource> source;
  std::optional<std::string> detail;
};

class FileFormatSource : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FileFormatSource, CitesTheSignatureClampedToTheSize) {
  const FormatCase& c = GetParam();
  FileReader reader;
  studio::Run run = run_reader(reader, context_for(entry_for(c.format, c.size, c.is_text)));
  const SlotValue* format = find_slot(run, "file.format");
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->value, Value(text_value(c.format)));
  if (c.source) {
    // Fatal, so that sources[0] is only read when it exists.
    ASSERT_EQ(format->sources.size(), 1u);
    EXPECT_EQ(format->sources[0], Source(*c.source));
  } else {
    EXPECT_TRUE(format->sources.empty());
  }
  EXPECT_EQ(format->detail, c.detail);
}

// Expected for text formats recognised by decoding. The utf-8-bom row is text as well, but it
// cites its byte-order mark and carries no detail.
const std::string kText = "recognised as text by decoding; extension used for the media type";
const std::string kNoSignature = "no known signature in the leading bytes";

// Signature rows cite a fixed range whose end is cut to the file size: heif at 10 bytes gives 4 to
// 10 instead of 4 to 12, and riff at 5 gives 0 to 5. Decoded text cites from 0 to the smaller of
// the size and 65536, so 5000 stays 5000 and 200000 becomes 65536. Empty text still cites the
// range 0 to 0, whereas aac, tiff and unknown have no source at all, only a detail.
INSTANTIATE_TEST_SUITE_P(
    Formats, FileFormatSource,
    ::testing::Values(
        FormatCase{"Fit", "fit", 2000, false, BytesSource{8, 12, "\".FIT\" at byte 8"}, std::nullopt},
        FormatCase{"RiffClampedAtFiveBytes", "riff", 5, false, BytesSource{0, 5, "RIFF header and form type"},
                   std::nullopt},
        FormatCase{"Webp", "webp", 100, false, BytesSource{0, 12, "RIFF header and form type"}, std::nullopt},
        FormatCase{"Avi", "avi", 100, false, BytesSource{0, 12, "RIFF header and form type"}, std::nullopt},
        // A "mov" found by its moov box still cites the ftyp range.
        FormatCase{"Mov", "mov", 100, false, BytesSource{4, 12, "ftyp box and major brand"}, std::nullopt},
        FormatCase{"Mp4", "mp4", 100, false, BytesSource{4, 12, "ftyp box and major brand"}, std::nullopt},
        FormatCase{"M4a", "m4a", 100, false, BytesSource{4, 12, "ftyp box and major brand"}, std::nullopt},
        FormatCase{"HeifClamped", "heif", 10, false, BytesSource{4, 10, "ftyp box and major brand"}, std::nullopt},
        FormatCase{"Mkv", "mkv", 100, false, BytesSource{0, 4, "EBML magic"}, std::nullopt},
        FormatCase{"Mka", "mka", 100, false, BytesSource{0, 4, "EBML magic"}, std::nullopt},
        FormatCase{"Webm", "webm", 100, false, BytesSource{0, 4, "EBML magic"}, std::nullopt},
        FormatCase{"Flac", "flac", 100, false, BytesSource{0, 4, "\"fLaC\""}, std::nullopt},
        FormatCase{"Ogg", "ogg", 100, false, BytesSource{0, 4, "\"OggS\""}, std::nullopt},
        FormatCase{"Mp3", "mp3", 100, false, BytesSource{0, 3, "ID3 tag or frame sync"}, std::nullopt},
        FormatCase{"Png", "png", 100, false, BytesSource{0, 8, "PNG signature"}, std::nullopt},
        FormatCase{"Jpeg", "jpeg", 100, false, BytesSource{0, 3, "JPEG SOI marker"}, std::nullopt},
        FormatCase{"Gif", "gif", 100, false, BytesSource{0, 6, "GIF signature"}, std::nullopt},
        FormatCase{"Pdf", "pdf", 100, false, BytesSource{0, 4, "\"%PDF\""}, std::nullopt},
        FormatCase{"Zip", "zip", 100, false, BytesSource{0, 4, "local file header"}, std::nullopt},
        FormatCase{"Utf8BomClamped", "utf-8-bom", 3, true, BytesSource{0, 3, "UTF-8 byte-order mark"}, std::nullopt},
        FormatCase{"GpxWhole", "gpx", 5000, true, BytesSource{0, 5000, "decodes as UTF-8"}, kText},
        FormatCase{"KmlCutAt64KiB", "kml", 200000, true, BytesSource{0, 65536, "decodes as UTF-8"}, kText},
        FormatCase{"Tcx", "tcx", 65536, true, BytesSource{0, 65536, "decodes as UTF-8"}, kText},
        FormatCase{"EmptyText", "utf-8", 0, true, BytesSource{0, 0, "decodes as UTF-8"}, kText},
        FormatCase{"Aac", "aac", 100, false, std::nullopt, kNoSignature},
        FormatCase{"Tiff", "tiff", 100, false, std::nullopt, kNoSignature},
        FormatCase{"Unknown", "unknown", 100, false, std::nullopt, kNoSignature}),
    [](const auto& info) { return info.param.name; });

// Zero is a real size, not a missing one, and the digest of an empty file still cites a range,
// from 0 to 0.
TEST(FileReader, EmptyTextFile) {
  FileReader reader;
  studio::Run run = run_reader(reader, context_for(entry_for("utf-8", 0, true)));
  const SlotValue* size = find_slot(run, "file.size");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->value, Value(number_value(0, "byte")));
  const SlotValue* digest = find_slot(run, "file.sha256");
  ASSERT_NE(digest, nullptr);
  EXPECT_EQ(digest->sources, (std::vector<Source>{BytesSource{0, 0, "every byte"}}));
}

// The slot isn't dropped when the time is unknown: it moves from fourth place to last and holds an
// empty value with a stated reason.
TEST(FileReader, WithoutModificationTimeTheSlotIsAppendedEmpty) {
  FileEntry entry = entry_for("png", 100);
  entry.modified.reset();
  FileReader reader;
  studio::Run run = run_reader(reader, context_for(entry));
  std::vector<std::string> order;
  for (const auto& v : run.values) order.push_back(v.slot);
  EXPECT_EQ(order, (std::vector<std::string>{"file.name", "file.size", "file.sha256", "file.format", "file.media_type",
                                             "file.modified"}));
  EXPECT_EQ(run.values.back(),
            empty_slot_value("file.modified", "file", "the reader found nothing for this slot in the file"));
}

TEST(FileReaderInputs, NamePathSizeAndTimeEachChangeTheFingerprint) {
  FileReader reader;
  FileEntry base = entry_for("wav", 1000);
  const std::string fingerprint = reader.inputs(context_for(base));
  EXPECT_EQ(fingerprint.size(), 16u);
  // The bytes and everything else about the context play no part.
  ReaderContext same = context_for(base);
  same.sha256 = std::string(64, '0');
  same.workspace = "/elsewhere";
  EXPECT_EQ(reader.inputs(same), fingerprint);

  FileEntry renamed = base;
  renamed.path = "sub/other.bin";
  renamed.name = "other.bin";
  FileEntry moved = base;
  // Only the folder changes here while the name stays, which shows that the path counts by itself.
  moved.path = "elsewhere/clip.bin";
  FileEntry resized = base;
  resized.size = 1001;
  FileEntry touched = base;
  // One microsecond later than the base. Both times read 12:00:00.250Z at millisecond precision,
  // so the fingerprint has to keep finer detail than that text.
  touched.modified = 1763208000.250001;
  FileEntry timeless = base;
  timeless.modified.reset();
  for (const FileEntry* changed : {&renamed, &moved, &resized, &touched, &timeless})
    EXPECT_NE(reader.inputs(context_for(*changed)), fingerprint) << changed->path;
}

TEST(FileReaderInputs, EqualBytesUnderTwoNamesGetTheirOwnRuns) {
  ScratchFolder ws("file_reader_equal_bytes");
  const std::string bytes = "RIFF\x04\x00\x00\x00WAVE";
  std::string first = ws.write("first.wav", bytes);
  std::string second = ws.write("second.wav", bytes);
  // The same modification time too, so only the names differ.
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  // Both times must be set before the entries are built below, since an entry records the
  // modification time.
  ASSERT_EQ(::utimensat(AT_FDCWD, first.c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, second.c_str(), times, 0), 0);

  auto a = build_file_entry(ws.path(), first);
  auto b = build_file_entry(ws.path(), second);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  ReaderContext ca = context_for(*a);
  ReaderContext cb = context_for(*b);
  // Replaces the fixed digest from context_for with the one for these bytes, equal in both
  // contexts, so that it can't account for differing fingerprints.
  ca.sha256 = cb.sha256 = core::sha256_hex(bytes);

  FileReader reader;
  studio::Run ra = run_reader(reader, ca);
  studio::Run rb = run_reader(reader, cb);
  EXPECT_NE(ra.inputs, rb.inputs);
  EXPECT_EQ(find_slot(ra, "file.name")->value, Value(text_value("first.wav")));
  EXPECT_EQ(find_slot(rb, "file.name")->value, Value(text_value("second.wav")));
}

TEST(FileReader, OneObjectServesManyThreadsAtOnce) {
  const FileReader reader;
  const ReaderContext context = context_for(entry_for("flac", 4096));
  const studio::Run expected = run_reader(reader, context);
  std::vector<std::thread> threads;
  // Sized before any thread starts and never resized, with one element per thread, so the counters
  // need neither a lock nor atomics.
  std::vector<int> mismatches(8, 0);
  // The index is captured by value because the loop changes it while threads are running; the
  // other captures outlive the joins.
  for (size_t t = 0; t < mismatches.size(); ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        studio::Run run = run_reader(reader, context);
        // Elapsed time varies from run to run, so it is levelled before the whole runs are
        // compared.
        run.elapsed_ms = expected.elapsed_ms;
        if (run != expected) ++mismatches[t];
      }
    });
  // All threads must finish before the counters are read.
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace orv::studio
