/*
 * Walks the box tree of an ISO base media file (MP4, QuickTime) and adds a part per box, with
 * fields for times, sizes, codecs and metadata. IsoWalk::level reads the boxes of one range, calls
 * itself for containers and hands other boxes to leaf, which reads a capped piece of the payload.
 * Keys found on the way are remembered in `keys`, so a `keys` box must come before the item list
 * that refers to it by number.
 */
#include "studio/structure/isobmff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "core/number_text.hpp"
#include "core/utf8.hpp"

namespace orv::studio {

namespace {

constexpr uint32_t kContainerDepth = 7;  // containers and meta are opened up to here
constexpr uint32_t kItemDepth = 9;       // item-list items and stsd

constexpr std::array<std::string_view, 15> kContainers = {"moov", "trak", "mdia", "minf", "stbl",
                                                          "dinf", "edts", "udta", "ilst", "moof",
                                                          "traf", "mvex", "sinf", "schi", "tref"};

bool is_container(std::string_view type) {
  return std::find(kContainers.begin(), kContainers.end(), type) != kContainers.end();
}

struct IsoWalk {
  WindowReader& file;
  Structure& s;
  // Positions stay valid when s.fields grows, which pointers into it would not.
  std::vector<size_t> keys;  // positions of the mp4.key fields, in field order

  void add_key(std::string text, uint64_t from, uint64_t to, std::optional<uint32_t> part) {
    // The position is noted before the call, as the new field goes to the end of the list.
    keys.push_back(s.fields.size());
    add_field(s, "mp4.key", 0, {{from, to}}, std::move(text), part);
  }

  // An item-list item named by a key index (counted from 1).
  std::string key_label(uint32_t index) const {
    if (index == 0 || index > keys.size()) return fmt::format("item {}", index);
    return s.fields[keys[index - 1]].text.value_or(std::string());
  }

  // Up to cap bytes of the payload [y, box_end).
  core::Result<std::string> payload(uint64_t y, uint64_t box_end, uint64_t cap) {
    // This test also guards box_end - y, which would wrap for a start beyond the end.
    if (y >= box_end) return std::string();
    return file.read_at(y, std::min(cap, box_end - y));
  }

  core::Result<void> level(uint64_t start, uint64_t end, std::optional<uint32_t> parent, uint32_t depth);
  core::Result<void> leaf(std::string_view type, uint64_t y, uint64_t box_end, uint32_t part, uint32_t depth,
                          const std::string& parent_label);
};

std::string text_of(const core::ByteReader& b, uint64_t offset, uint64_t len) {
  auto t = b.text(offset, len);
  return t ? core::decode_utf8_lossy(*t) : std::string();
}

core::Result<void> IsoWalk::level(uint64_t start, uint64_t end, std::optional<uint32_t> parent, uint32_t depth) {
  std::string parent_label;
  // The label is copied because adding parts below may move the stored ones.
  if (parent && s.part(*parent)) parent_label = s.part(*parent)->label;
  const bool in_item_list = parent_label == "ilst";

  // start can lie beyond end, for instance when 4 bytes are skipped in a meta box without payload,
  // so it is compared before the subtraction.
  while (start < end && end - start >= 8) {
    // 16 bytes cover the long header form; a box with a short header needs only the first 8.
    auto head_bytes = file.read_at(start, 16);
    if (!head_bytes) return core::err(head_bytes.error());
    core::ByteReader head(*head_bytes);
    if (head.size() < 8) return {};
    uint64_t size = *head.u32be(0);
    const std::string_view type = *head.text(4, 4);
    uint64_t header = 8;
    // Size 0 means the box runs to the end of its container, and size 1 means that a 64-bit size
    // follows the type. If that size is cut off, the value stays 1 and fails the check below.
    if (size == 0) {
      size = end - start;
    } else if (size == 1 && head.size() >= 16) {
      size = *head.u64be(8);
      header = 16;
    }
    // A size of at least the header makes each step advance, and comparing with the space left
    // avoids an overflow in start + size.
    if (size < header || size > end - start)
      return core::err(
          fmt::format("box '{}' at byte {} runs past its container", core::decode_utf8_lossy(type), start));
    const uint64_t box_end = start + size;
    const uint64_t y = start + header;

    std::string label;
    // In an item list a type that starts with a zero byte is a key number: the bytes 00 00 00 02
    // take the text of the second mp4.key field.
    if (in_item_list && type[0] == '\0')
      label = key_label(*head.u32be(4));
    else
      label = replace_char(core::decode_utf8_lossy(type), U'\uFFFD', "©");
    auto part = add_part_named(s, parent, std::move(label), "box", start, box_end);
    // Once no more parts are accepted, the walk ends without an error.
    if (!part) return {};

    core::Result<void> inner;
    // Children of an item list are opened whatever their type, so that leaf sees their data boxes
    // with the item's label as parent_label.
    if (in_item_list && depth <= kItemDepth) {
      inner = level(y, box_end, part, depth + 1);
    } else if (type == "meta" && depth <= kContainerDepth) {
      // A QuickTime meta box has no version and flags: its first child (hdlr) starts at once.
      auto probe = payload(y, box_end, 8);
      if (!probe) return core::err(probe.error());
      core::ByteReader p(*probe);
      bool quicktime = p.size() == 8 && *p.text(4, 4) == "hdlr";
      inner = level(quicktime ? y : y + 4, box_end, part, depth + 1);
    } else if (is_container(type) && depth <= kContainerDepth) {
      inner = level(y, box_end, part, depth + 1);
    } else {
      inner = leaf(type, y, box_end, *part, depth, parent_label);
    }
    if (!inner) return inner;
    start = box_end;
  }
  return {};
}

core::Result<void> IsoWalk::leaf(std::string_view type, uint64_t y, uint64_t box_end, uint32_t part, uint32_t depth,
                                 const std::string& parent_label) {
  if (type == "mvhd") {
    auto bytes = payload(y, box_end, 32);
    if (!bytes) return core::err(bytes.error());
    core::ByteReader b(*bytes);
    uint64_t creation = 0, scale = 0, duration = 0;
    FieldRange creation_at, scale_at, duration_at;
    // Version 1 has 64-bit times, which moves the scale to byte 20 and the duration to byte 24. In
    // version 0 they are at 12 and 16.
    if (b.size() == 32 && *b.u8(0) == 1) {
      creation = *b.u64be(4);
      scale = *b.u32be(20);
      duration = *b.u64be(24);
      creation_at = {y + 4, y + 12};
      scale_at = {y + 20, y + 24};
      duration_at = {y + 24, y + 32};
    } else if (b.size() >= 20) {
      creation = *b.u32be(4);
      scale = *b.u32be(12);
      duration = *b.u32be(16);
      creation_at = {y + 4, y + 8};
      scale_at = {y + 12, y + 16};
      duration_at = {y + 16, y + 20};
    } else {
      return {};
    }
    // A creation time of 0 means not set. The offset turns seconds of the MP4 epoch into Unix
    // seconds.
    if (creation > 0)
      add_field(s, "mp4.creation_time", static_cast<double>(creation) - kMp4EpochOffset, {creation_at}, std::nullopt,
                part);
    // The duration counts in units of the scale: 3000 at a scale of 600 is 5 seconds.
    if (scale != 0)
      add_field(s, "mp4.duration_s", static_cast<double>(duration) / static_cast<double>(scale),
                {scale_at, duration_at}, std::nullopt, part);
  } else if (type == "tkhd") {
    // Width and height are the last 8 bytes in both versions of the box, so reading from the end
    // needs no look at the version. 84 bytes is the payload of version 0, the shorter one.
    if (box_end - y < 84) return {};
    auto bytes = file.read_at(box_end - 8, 8);
    if (!bytes) return core::err(bytes.error());
    core::ByteReader b(*bytes);
    if (b.size() < 8) return {};
    // The sizes are 16.16 fixed point: 0x07800000 / 65536 = 1920. Tracks without a picture have 0
    // here and add nothing.
    double width = *b.u32be(0) / 65536.0;
    double height = *b.u32be(4) / 65536.0;
    if (width > 0 && height > 0)
      add_field(s, "mp4.track_size", width, {{box_end - 8, box_end}},
                core::shortest_positional(width) + "x" + core::shortest_positional(height), part);
  } else if (type == "hdlr") {
    auto bytes = payload(y, box_end, 12);
    if (!bytes) return core::err(bytes.error());
    core::ByteReader b(*bytes);
    if (b.size() == 12) add_field(s, "mp4.handler", 0, {{y + 8, y + 12}}, text_of(b, 8, 4), part);
  } else if (type == "stsd") {
    if (depth > kItemDepth) return {};
    auto bytes = payload(y, box_end, 8);
    if (!bytes) return core::err(bytes.error());
    core::ByteReader b(*bytes);
    // Only the first sample entry is used. It starts at y + 8 with its size, so its four-letter
    // type is at y + 12.
    if (b.size() < 8 || *b.u32be(4) == 0) return {};
    auto entry_bytes = payload(y + 8, box_end, 8);
    if (!entry_bytes) return core::err(entry_bytes.error());
    core::ByteReader entry(*entry_bytes);
    if (entry.size() == 8) add_field(s, "mp4.codec", 0, {{y + 12, y + 16}}, text_of(entry, 4, 4), part);
  } else if (type == "keys") {
    auto bytes = payload(y, box_end, 65536);
    if (!bytes) return core::err(bytes.error());
    core::ByteReader b(*bytes);
    const uint64_t n = b.size();
    uint64_t at = 8;  // after version, flags and entry count
    // An entry is its size, a 4-byte namespace and the name, so a size of 20 leaves 12 bytes of
    // name. Sizes below 8 would make entry - 8 wrap, so the list ends there.
    while (n >= at && n - at >= 8) {
      uint64_t entry = *b.u32be(at);
      if (entry < 8 || entry > n - at) break;
      add_key(text_of(b, at + 8, entry - 8), y + at, y + at + entry, part);
      at += entry;
    }
  } else if (type == "data") {
    auto bytes = payload(y, box_end, 4096);
    if (!bytes) return core::err(bytes.error());
    core::ByteReader b(*bytes);
    // Type indicator 1: UTF-8 text; pictures and numbers give nothing.
    if (b.size() > 8 && *b.u32be(0) == 1)
      add_field(s, "mp4.meta." + parent_label, 0, {{y + 8, box_end}},
                trim_trailing_nuls(text_of(b, 8, b.size() - 8)), part);
  } else if (type == "\xA9xyz") {
    auto bytes = payload(y, box_end, 256);
    if (!bytes) return core::err(bytes.error());
    core::ByteReader b(*bytes);
    if (b.size() < 5) return {};
    // A 2-byte length and a 2-byte language precede the text. The length is cut to the bytes
    // actually read.
    uint64_t len = std::min<uint64_t>(b.size() - 4, *b.u16be(0));
    add_field(s, "mp4.meta.©xyz", 0, {{y + 4, y + 4 + len}}, text_of(b, 4, len), part);
  } else if (type == "loci") {
    auto bytes = payload(y, box_end, 512);
    if (!bytes) return core::err(bytes.error());
    core::ByteReader b(*bytes);
    if (b.size() <= 6) return {};
    // Version and flags, language, the place name up to its zero byte, the role,
    // then longitude and latitude as 16.16.
    auto span = b.span();
    auto zero = std::find(span.begin() + 6, span.end(), uint8_t{0});
    if (zero == span.end()) return {};
    // i is the length of the place name. With an empty name the zero byte is at 6, the role at 7,
    // the longitude at 8 and the latitude at 12, hence the i + 16 bytes needed.
    uint64_t i = static_cast<uint64_t>(zero - span.begin()) - 6;
    if (b.size() < i + 16) return {};
    double longitude = *read_fixed_16_16_be(b, i + 8);
    double latitude = *read_fixed_16_16_be(b, i + 12);
    // Zero padding gives a fixed width: latitude 51.5 and longitude -0.125 become
    // "+51.50000-000.12500/".
    add_field(s, "mp4.meta.loci", 0, {{y + i + 8, y + i + 16}}, fmt::format("{:+09.5f}{:+010.5f}/", latitude, longitude),
              part);
  }
  return {};
}

}  // namespace

core::Result<void> isobmff_structure(WindowReader& file, uint64_t start, uint64_t end, std::optional<uint32_t> parent,
                                     uint32_t depth, Structure& s) {
  IsoWalk walk{file, s, {}};
  // Keys that an earlier walk left in the Structure are taken up again, so their numbers still
  // resolve.
  for (size_t i = 0; i < s.fields.size(); ++i)
    if (s.fields[i].name == "mp4.key") walk.keys.push_back(i);
  return walk.level(start, end, parent, depth);
}

core::Result<void> isobmff_file_structure(Structure& s, WindowReader& file) {
  std::optional<uint32_t> parent;
  // A leading part of kind "file" becomes the parent of the top-level boxes; otherwise they have
  // none.
  if (!s.parts.empty() && s.parts[0].kind == "file") parent = 0;
  return isobmff_structure(file, 0, file.size(), parent, 0, s);
}

}  // namespace orv::studio
