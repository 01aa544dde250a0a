/*
 * Turns a file's EBML elements into nested parts of the structure and adds fields for a few leaf
 * elements. The walk starts at the top level over the whole file, calls itself for container
 * elements and hands small known leaves to a reader. One walk object carries the timestamp scale
 * and duration across all levels, because the duration in seconds is computed only once the walk
 * has finished. A header that is cut short or malformed ends its own level without an error, and
 * the enclosing level carries on after that element; a failed read stops the whole walk.
 */
#include "studio/structure/matroska.hpp"

#include <fmt/format.h>

#include <bit>
#include <optional>

#include "core/utf8.hpp"

namespace orv::studio {

namespace {

// IDs include their length marker bits, so they compare directly with the unmasked value that
// level() reads.
enum : uint64_t {
  kEbmlHeader = 0x1A45DFA3,
  kSegment = 0x18538067,
  kSeekHead = 0x114D9B74,
  kInfo = 0x1549A966,
  kTracks = 0x1654AE6B,
  kCluster = 0x1F43B675,
  kCues = 0x1C53BB6B,
  kChapters = 0x1043A770,
  kTags = 0x1254C367,
  kAttachments = 0x1941A469,
  kVoid = 0xEC,
  kTimestampScale = 0x2AD7B1,
  kDuration = 0x4489,
  kTitle = 0x7BA9,
  kMuxingApp = 0x4D80,
  kWritingApp = 0x5741,
  kDateUtc = 0x4461,
  kTrackEntry = 0xAE,
  kTrackType = 0x83,
  kCodecId = 0x86,
  kVideo = 0xE0,
  kPixelWidth = 0xB0,
  kPixelHeight = 0xBA,
  kAudio = 0xE1,
  kSamplingFrequency = 0xB5,
  kChannels = 0x9F,
};

// Elements whose data is walked as a further level; any other element gets a single part without
// children.
bool is_open_element(uint64_t id) {
  return id == kSegment || id == kInfo || id == kTracks || id == kTrackEntry || id == kVideo || id == kAudio;
}

// Must agree with the cases in EbmlWalk::leaf: an ID missing here is never read, and one missing
// there is read without effect.
bool is_read_leaf(uint64_t id) {
  return id == kCodecId || id == kTitle || id == kMuxingApp || id == kWritingApp || id == kPixelWidth ||
         id == kPixelHeight || id == kDateUtc || id == kDuration || id == kTimestampScale;
}

// State shared by every level of one walk. The scale keeps its default when no TimestampScale is
// read, and a later Duration or TimestampScale replaces an earlier one.
struct EbmlWalk {
  WindowReader& file;
  Structure& s;
  uint64_t timestamp_scale = 1000000;  // nanoseconds per tick
  std::optional<double> duration;      // in ticks
  FieldRange duration_at;

  core::Result<void> level(uint64_t start, uint64_t end, std::optional<uint32_t> parent, uint32_t depth);
  core::Result<void> leaf(uint64_t id, uint64_t data_start, uint64_t data_len, uint32_t part);
};

// A big-endian unsigned integer of 0 to 8 bytes (empty reads as 0); longer is refused.
std::optional<uint64_t> unsigned_data(const core::ByteReader& b) {
  if (b.size() == 0) return 0;
  return b.uint_be_n(0, b.size());
}

core::Result<void> EbmlWalk::level(uint64_t start, uint64_t end, std::optional<uint32_t> parent, uint32_t depth) {
  uint64_t clusters = 0;
  while (start < end) {
    // The header is read only up to the level's end, so an element header that
    // crosses it ends the level like any other cut header.
    auto head_bytes = file.read_at(start, std::min<uint64_t>(16, end - start));
    if (!head_bytes) return core::err(head_bytes.error());
    core::ByteReader head(*head_bytes);
    if (head.size() == 0 || *head.u8(0) == 0) return {};
    // The leading zero bits of the first byte give the ID's length: 0x1A has three, so the ID
    // takes four bytes. A zero first byte was refused above, so the length is at most 8, and ID
    // and size together fit the 16 bytes read.
    const uint64_t id_len = static_cast<uint64_t>(std::countl_zero(*head.u8(0))) + 1;
    if (head.size() <= id_len) return {};
    const uint64_t id = *head.uint_be_n(0, id_len);
    const uint8_t size_first = *head.u8(id_len);
    if (size_first == 0) return {};
    const uint64_t size_len = static_cast<uint64_t>(std::countl_zero(size_first)) + 1;
    if (head.size() - id_len < size_len) return {};
    const uint64_t raw_size = *head.uint_be_n(id_len, size_len);
    const uint64_t value_bits = 7 * size_len;
    const uint64_t all_ones = (uint64_t{1} << value_bits) - 1;
    // Unlike the ID, the size drops its marker bit: bytes 40 02 have a length of 2, a mask of
    // 0x3FFF and a size of 2.
    const uint64_t size = raw_size & all_ones;

    const uint64_t data_start = start + id_len + size_len;
    uint64_t data_len = size;
    // All value bits set means an unknown size, so the element runs to the end of its level, as
    // does one that claims too much. The subtraction cannot wrap, because the header was read from
    // within the level.
    if (size == all_ones || size > end - data_start) data_len = end - data_start;
    const uint64_t next = data_start + data_len;

    // Clusters past the limit get no part but are still stepped over, so elements that follow them
    // are still listed. The second limit bounds the number of reads.
    if (id == kCluster && ++clusters > kMatroskaClusterParts) {
      s.truncated = true;
      if (clusters - kMatroskaClusterParts > kMatroskaClustersSkipped) return {};
      start = next;
      continue;
    }

    auto part = add_part_named(s, parent, matroska_element_label(id), "element", start, next);
    // No part could be added, so this level stops; leaf() also needs a valid part index.
    if (!part) return {};

    // With a limit of 5, an element at depth 4 is still opened and one at depth 5 is not, which
    // bounds the recursion on nested input.
    if (is_open_element(id) && depth < kMatroskaOpenDepth) {
      auto inner = level(data_start, next, part, depth + 1);
      if (!inner) return inner;
    } else if (data_len <= kMatroskaLeafBytes && is_read_leaf(id)) {
      auto inner = leaf(id, data_start, data_len, *part);
      if (!inner) return inner;
    }
    start = next;
  }
  return {};
}

core::Result<void> EbmlWalk::leaf(uint64_t id, uint64_t data_start, uint64_t data_len, uint32_t part) {
  auto bytes = file.read_at(data_start, data_len);
  if (!bytes) return core::err(bytes.error());
  // A file shorter than its entry says leaves nothing to read here.
  if (bytes->size() != data_len) return {};
  core::ByteReader b(*bytes);
  const std::vector<FieldRange> at = {{data_start, data_start + data_len}};
  switch (id) {
    case kCodecId:
      add_field(s, "mkv.codec", 0, at, core::decode_utf8_lossy(*bytes), part);
      break;
    case kTitle:
      add_field(s, "mkv.title", 0, at, core::decode_utf8_lossy(*bytes), part);
      break;
    case kMuxingApp:
      add_field(s, "mkv.muxing_app", 0, at, core::decode_utf8_lossy(*bytes), part);
      break;
    case kWritingApp:
      add_field(s, "mkv.writing_app", 0, at, core::decode_utf8_lossy(*bytes), part);
      break;
    case kPixelWidth:
    case kPixelHeight:
      if (auto v = unsigned_data(b))
        add_field(s, id == kPixelWidth ? "mkv.pixel_width" : "mkv.pixel_height", static_cast<double>(*v), at,
                  std::nullopt, part);
      break;
    case kDateUtc:
      // A signed count of nanoseconds from the 2001 epoch, moved to 1970 seconds: 0 gives
      // 978307200, and earlier dates are negative counts.
      if (data_len == 8)
        add_field(s, "mkv.date_utc", static_cast<double>(*b.i64be(0)) / 1e9 + kMatroskaEpochOffset, at, std::nullopt,
                  part);
      break;
    case kDuration:
      // Stored as a 4 or 8 byte float; other lengths are ignored. The value stays in ticks here
      // because TimestampScale may come later in the file.
      if (data_len == 8 || data_len == 4) {
        duration = data_len == 8 ? *b.f64be(0) : static_cast<double>(*b.f32be(0));
        duration_at = at[0];
      }
      break;
    case kTimestampScale:
      if (auto v = unsigned_data(b)) timestamp_scale = *v;
      break;
    default:
      break;
  }
  return {};
}

}  // namespace

std::string matroska_element_label(uint64_t id) {
  switch (id) {
    case kEbmlHeader: return "EBML header";
    case kSegment: return "Segment";
    case kSeekHead: return "SeekHead";
    case kInfo: return "Info";
    case kTracks: return "Tracks";
    case kCluster: return "Cluster";
    case kCues: return "Cues";
    case kChapters: return "Chapters";
    case kTags: return "Tags";
    case kAttachments: return "Attachments";
    case kVoid: return "Void";
    case kTimestampScale: return "TimestampScale";
    case kDuration: return "Duration";
    case kTitle: return "Title";
    case kMuxingApp: return "MuxingApp";
    case kWritingApp: return "WritingApp";
    case kDateUtc: return "DateUTC";
    case kTrackEntry: return "TrackEntry";
    case kTrackType: return "TrackType";
    case kCodecId: return "CodecID";
    case kVideo: return "Video";
    case kPixelWidth: return "PixelWidth";
    case kPixelHeight: return "PixelHeight";
    case kAudio: return "Audio";
    case kSamplingFrequency: return "SamplingFrequency";
    case kChannels: return "Channels";
    default: return fmt::format("element 0x{:X}", id);
  }
}

core::Result<void> matroska_structure(Structure& s, WindowReader& file) {
  EbmlWalk walk{file, s, 1000000, std::nullopt, {}};
  auto walked = walk.level(0, file.size(), std::nullopt, 0);
  if (!walked) return walked;
  // Ticks times nanoseconds per tick, over 1e9: 5000 ticks at the default scale give 5 seconds.
  // The range covers only the Duration data, and the field belongs to no part.
  if (walk.duration)
    add_field(s, "mkv.duration_s", *walk.duration * static_cast<double>(walk.timestamp_scale) / 1e9,
              {walk.duration_at}, std::nullopt, std::nullopt);
  return {};
}

}  // namespace orv::studio
