// Generates long activity files and times their decoding, for bench/activity.
//   orv_activity_tool gen-fit FILE RECORDS    a 1 Hz ride: file_id, records, a session
//   orv_activity_tool gen-gpx FILE POINTS     a 1 Hz GPX 1.1 track
//   orv_activity_tool read FILE               one read_activity, for wall-clock timing
//   orv_activity_tool decode FILE [RUNS]      best time of read_activity, of the whole
//                                             activity reader, and for XML the tree's heap
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "../tests/ingest/fit/fit_writer.hpp"
#include "core/utf8.hpp"
#include "ingest/activity.hpp"
#include "ingest/activity_file.hpp"
#include "ingest/xml/tree.hpp"
#include "studio/model/iso_datetime.hpp"
#include "studio/readers/activity_reader.hpp"
#include "studio/structure/fit_walker.hpp"
#include "studio/structure/xml_walker.hpp"

namespace {

using orv::ingest::testing::FitWriter;
using orv::ingest::testing::s32;

// Unix time that FIT timestamps count from, in seconds. gen_fit subtracts it, so the first record
// carries 1714557600 - 631065600 = 1083492000, which fits the 4-byte field.
constexpr double kStart = 1714557600;  // 2024-05-01T10:00:00Z
constexpr double kFitEpoch = 631065600;

// The swing grows with i, so the track wanders instead of circling: i = 0 gives 47.1, i = 3000
// gives 47.1 + 0.15 * cos(1), about 47.181. The offset is at most 0.00005 * i, so latitude stays
// below 90 for i under 858,000.
double lat_at(int i) { return 47.1 + 0.00005 * i * std::cos(i / 3000.0); }
double lon_at(int i) { return 8.5 + 0.00007 * i * std::sin(i / 5000.0 + 1); }
// Ranges from 370 to 430 m, which gen_fit scales to 4350 to 4650, well inside its 2-byte altitude
// field.
double ele_at(int i) { return 400 + 30 * std::sin(i / 600.0); }

bool write_file(const std::string& path, std::string_view bytes) {
  // A failed open leaves the stream in its failed state and the write then does nothing, so the
  // one test at the end covers both.
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int gen_fit(const std::string& path, int records) {
  FitWriter fw;
  // Each triple is field number, size in bytes and FIT base type. The data call for the same local
  // number must list its values in this order, since a FIT data message carries no field names.
  fw.define(0, 0, {{0, 1, 0x00}, {1, 2, 0x84}, {2, 2, 0x84}, {4, 4, 0x86}});
  uint32_t t0 = static_cast<uint32_t>(kStart - kFitEpoch);
  fw.data(0, {uint64_t{4}, uint64_t{1}, uint64_t{3122}, uint64_t{t0}});
  // timestamp, position, altitude, heart rate, cadence, distance, speed
  fw.define(1, 20, {{253, 4, 0x86}, {0, 4, 0x85}, {1, 4, 0x85}, {2, 2, 0x84}, {3, 1, 0x02}, {4, 1, 0x02},
                    {5, 4, 0x86}, {6, 2, 0x84}});
  for (int i = 0; i < records; ++i) {
    // FIT stores angles as semicircles, with 2^31 standing for 180 degrees, so 47.1 degrees
    // becomes 561924888.
    auto semi = [](double deg) { return s32(static_cast<int32_t>(std::llround(deg * 2147483648.0 / 180.0))); };
    // Values are already in the units of the format: altitude as (m + 500) * 5, so 400 m is 4500;
    // distance in centimetres and speed in mm/s. The 300 cm added each second agree with the
    // constant 3000 mm/s.
    fw.data(1, {uint64_t{t0 + static_cast<uint32_t>(i)}, semi(lat_at(i)), semi(lon_at(i)),
                uint64_t(std::llround((ele_at(i) + 500) * 5)), uint64_t(120 + i % 40), uint64_t(80 + i % 10),
                uint64_t(i) * 300, uint64_t{3000}});
  }
  // The session closes the file with totals that match the records: 3600 records give 3,600,000 ms
  // and 1,080,000 cm, or 10.8 km in an hour.
  fw.define(2, 18, {{253, 4, 0x86}, {2, 4, 0x86}, {7, 4, 0x86}, {9, 4, 0x86}});
  fw.data(2, {uint64_t{t0 + static_cast<uint32_t>(records)}, uint64_t{t0}, uint64_t(records) * 1000,
              uint64_t(records) * 300});
  auto bytes = fw.finish();
  return write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) ? 0 : 1;
}

int gen_gpx(const std::string& path, int points) {
  std::string gpx =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"orv bench\" "
      "xmlns=\"http://www.topografix.com/GPX/1/1\">\n <metadata><name>Bench track</name></metadata>\n"
      " <trk><name>Bench track</name><trkseg>\n";
  // One allocation up front spares the appends from copying a growing string; 100,000 points
  // reserve 12 MB.
  gpx.reserve(static_cast<size_t>(points) * 120);
  for (int i = 0; i < points; ++i)
    gpx += fmt::format("  <trkpt lat=\"{:.7f}\" lon=\"{:.7f}\"><ele>{:.1f}</ele><time>{}</time></trkpt>\n", lat_at(i),
                       lon_at(i), ele_at(i), orv::studio::format_iso_utc(kStart + i));
  gpx += " </trkseg></trk>\n</gpx>\n";
  return write_file(path, gpx) ? 0 : 1;
}

// Calls f runs times and keeps the fastest, because other load on the machine can only add time.
// With runs at zero f is not called and the starting 1e300 comes back.
template <class F>
double best_ms(int runs, F&& f) {
  double best = 1e300;
  for (int r = 0; r < runs; ++r) {
    auto s = std::chrono::steady_clock::now();
    f();
    auto e = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(e - s).count());
  }
  return best;
}

int decode(const std::string& path, int runs) {
  // Read once, outside the timed lambdas, so the disk plays no part in the figures.
  auto bytes = orv::ingest::read_activity_file(path);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 2;
  }
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept as
  // the name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t fixes = 0;
  double decode_ms = best_ms(runs, [&] {
    auto a = orv::ingest::read_activity(name, *bytes);
    // A return here would only leave the lambda and best_ms would go on timing, so a failed decode
    // ends the process.
    if (!a.ok()) {
      std::fprintf(stderr, "%s\n", orv::ingest::format_ingest_error(a.error()).c_str());
      std::exit(2);
    }
    fixes = a->fixes.size();
  });

  // The ending picks the walker below as well as the format, and the test is case-sensitive:
  // anything but .fit goes down the XML path.
  bool fit = name.ends_with(".fit");
  orv::studio::FileEntry entry;
  entry.name = name;
  entry.format = fit ? "fit" : name.substr(name.find_last_of('.') + 1);
  entry.kind = orv::studio::FileKind::Activity;
  double reader_ms = best_ms(runs, [&] {
    // The walker fills this structure and the activity reader then uses it, so each run starts
    // with a fresh one and pays for both steps.
    orv::studio::Structure s;
    s.format = entry.format;
    orv::core::ByteReader reader(*bytes);
    // The walk's own result is set aside; a run counts as failed when the reader yields no values.
    auto walked = fit ? orv::studio::fit_structure(s, reader) : orv::studio::xml_structure(s, reader);
    (void)walked;
    auto out = orv::studio::read_activity_bytes(entry, *bytes, s);
    if (out.values.empty()) std::exit(2);
  });
  std::printf("file %s: %zu bytes, %zu fixes\n", name.c_str(), bytes->size(), fixes);
  std::printf("  read_activity: %.2f ms (best of %d)\n", decode_ms, runs);
  std::printf("  walk + activity reader: %.2f ms (best of %d)\n", reader_ms, runs);

  if (!fit) {
    // The element tree's heap, measured while it is alive.
    std::string text = orv::core::decode_utf8_lossy(*bytes);
    malloc_trim(0);
    // Taken after the text has been decoded, so that buffer is in both readings and cancels out of
    // the difference.
    size_t before = mallinfo2().uordblks;
    auto tree = orv::ingest::parse_xml_document(text);
    // The tree must still be in scope here, or its memory would already have been handed back.
    size_t after = mallinfo2().uordblks;
    if (!tree.ok()) return 2;
    // Measured against the raw file bytes, not the decoded text, whose length can differ.
    double ratio = static_cast<double>(after - before) / static_cast<double>(bytes->size());
    std::printf("  element tree: %.1f MiB for a %.1f MiB file (%.2f x the file size)\n",
                (after - before) / 1048576.0, bytes->size() / 1048576.0, ratio);
    std::printf("tree_ratio %.3f\n", ratio);
  }
  std::printf("decode_ms %.3f\n", decode_ms);
  return 0;
}

// One read and decode, as a program run: what a wall clock compares with a peer.
int read_once(const std::string& path) {
  auto bytes = orv::ingest::read_activity_file(path);
  if (!bytes) return 2;
  auto a = orv::ingest::read_activity(path.substr(path.find_last_of('/') + 1), *bytes);
  if (!a.ok()) return 2;
  std::printf("%zu fixes\n", a->fixes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first, so argv[3] is read only when it exists. atoi turns text that is no
  // number into 0, which writes a file without any points.
  if (argc >= 4 && std::string_view(argv[1]) == "gen-fit") return gen_fit(argv[2], std::atoi(argv[3]));
  if (argc >= 4 && std::string_view(argv[1]) == "gen-gpx") return gen_gpx(argv[2], std::atoi(argv[3]));
  if (argc >= 3 && std::string_view(argv[1]) == "read") return read_once(argv[2]);
  if (argc >= 3 && std::string_view(argv[1]) == "decode") return decode(argv[2], argc >= 4 ? std::atoi(argv[3]) : 5);
  std::fprintf(stderr, "usage: orv_activity_tool gen-fit FILE N | gen-gpx FILE N | read FILE | decode FILE [RUNS]\n");
  return 2;
}
