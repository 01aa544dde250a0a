/*
 * Turns the tokenizer's events into parts and fields in one pass, with a stack of open elements as
 * the only record of nesting. A start tag adds the part and opens a pending point, text fills that
 * point or adds fields directly, and the end tag completes both. Position and time may come from
 * attributes or from child elements, so a point's fields are written when it closes. Names are
 * compared without their namespace prefix and with case respected.
 */
#include "studio/structure/xml_walker.hpp"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "ingest/xml/attributes.hpp"
#include "ingest/xml/tokenizer.hpp"

namespace orv::studio {

namespace {

using ingest::XmlEvent;
using ingest::XmlEventKind;

// Elements at this many open ancestors or more get a part only for the names
// below, so a long track costs one part per point, not one per leaf.
constexpr size_t kPartDepth = 4;

bool is_point(std::string_view local) {
  return local == "trkpt" || local == "rtept" || local == "wpt" || local == "Trackpoint";
}

bool always_gets_part(std::string_view local) {
  return is_point(local) || local == "Placemark" || local == "coordinates";
}

struct OpenElement {
  std::string_view local;
  std::optional<uint32_t> part;
  // Lets a child find its parent part in one step, even when the elements between them got none.
  std::optional<uint32_t> nearest_part;  // this element's part, else its nearest ancestor's
};

bool is_markup_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The byte range of a text run without the blanks at its ends.
FieldRange text_range(const XmlEvent& ev) {
  std::string_view t = ev.content;
  uint64_t start = ev.content_offset;
  size_t b = 0, e = t.size();
  while (b < e && is_markup_space(t[b])) ++b;
  while (e > b && is_markup_space(t[e - 1])) --e;
  // The blanks are counted off in bytes, so the range still points at the file: content at offset
  // 100 with two leading spaces starts at 102.
  return {start + b, start + e};
}

// Text that does not parse gives nothing, which leaves the coordinate unknown rather than zero.
std::optional<double> read_number(std::string_view text) {
  core::DecimalOptions plain;
  plain.allow_special = false;
  return core::parse_decimal(core::trim_white_space(text), plain);
}

class XmlWalk {
 public:
  XmlWalk(Structure& s, std::string_view bytes) : s_(s), tokenizer_(bytes) {}

  core::Result<void> run() {
    for (;;) {
      XmlEvent ev = tokenizer_.next();
      switch (ev.kind) {
        case XmlEventKind::start_tag:
        // An empty tag has no end event, so start must finish everything for it.
        case XmlEventKind::empty_tag:
          start(ev);
          break;
        case XmlEventKind::end_tag:
          end(ev);
          break;
        case XmlEventKind::text:
          text(ev);
          break;
        // Elements still open here keep the end of their start tag as the end of their part, and a
        // point still pending writes no fields.
        case XmlEventKind::end_of_input:
          return {};
        case XmlEventKind::error:
          return core::err(fmt::format("XML at byte {}: {}", ev.begin, ev.message));
        default:
          break;  // CDATA, comments, declarations, PIs, document types, references
      }
    }
  }

 private:
  void start(const XmlEvent& ev) {
    const bool empty = ev.kind == XmlEventKind::empty_tag;
    std::string_view local = ingest::xml_local_name(ev.name);
    std::optional<uint32_t> above = open_.empty() ? std::nullopt : open_.back().nearest_part;
    std::optional<uint32_t> part;
    // The stack does not yet hold this element. In TCX a Lap has three ancestors and gets a part,
    // the Track inside it has four and gets none, and a Trackpoint gets one by name, with the
    // Lap's part as its parent. The end given here is provisional until the end tag is met.
    if (open_.size() < kPartDepth || always_gets_part(local))
      part = add_part_named(s_, above, std::string(local), "element", ev.begin, ev.end);

    const bool point = is_point(local);
    if (local == "gpx" || point) {
      PendingFix fix;
      fix.part = part;
      for (const auto& a : ingest::lenient_xml_attributes(ev)) {
        std::string_view name = ingest::xml_local_name(a.name);
        if (local == "gpx" && name == "creator") {
          add_field(s_, "xml.creator", 0, {{ev.begin, ev.end}}, std::string(a.value), part);
        } else if (point && (name == "lat" || name == "lon")) {
          auto v = read_number(a.value);
          // An unreadable coordinate stays unset, and the point then yields no xml.fix unless a
          // child element supplies the value.
          if (!v) continue;
          if (name == "lat") {
            fix.lat = v;
            // The whole tag is cited for both coordinates, so the two ranges are equal and are
            // later stored once.
            fix.lat_range = {ev.begin, ev.end};
          } else {
            fix.lon = v;
            fix.lon_range = {ev.begin, ev.end};
          }
        }
      }
      if (point) {
        // A point with content waits for its end tag, because its time, and in TCX its position,
        // are in child elements.
        if (empty) xml_fix_fields(fix, s_);
        else pending_ = std::move(fix);
      }
    }
    // When the part was not wanted or was refused at the limit, children attach to the ancestor's
    // part instead.
    if (!empty) open_.push_back({local, part, part ? part : above});
  }

  void end(const XmlEvent& ev) {
    if (open_.empty()) return;
    // Copied because the pop destroys the entry, which is still needed below.
    OpenElement closed = open_.back();
    open_.pop_back();
    if (closed.part) s_.parts[*closed.part].end = ev.end;
    if (is_point(closed.local) && pending_) {
      xml_fix_fields(*pending_, s_);
      pending_.reset();
    }
  }

  void text(const XmlEvent& ev) {
    std::string_view trimmed = core::trim_white_space(ev.content);
    // Line breaks and indentation between tags arrive as text too and must not become fields.
    if (trimmed.empty()) return;
    std::string_view current = open_.empty() ? std::string_view() : open_.back().local;
    std::string_view enclosing = open_.size() < 2 ? std::string_view() : open_[open_.size() - 2].local;
    FieldRange range = text_range(ev);

    // Applies at whatever depth below the point, so LatitudeDegrees inside Position is found. A
    // later text for the same item replaces the earlier one.
    if (pending_) {
      if (current == "time" || current == "Time") {
        pending_->time = std::string(trimmed);
        pending_->time_range = range;
      } else if (current == "LatitudeDegrees") {
        pending_->lat = read_number(trimmed);
        pending_->lat_range = range;
      } else if (current == "LongitudeDegrees") {
        pending_->lon = read_number(trimmed);
        pending_->lon_range = range;
      }
    }

    if (current == "Name" && enclosing == "Creator") {
      add_field(s_, "xml.creator", 0, {range}, std::string(trimmed), std::nullopt);
    } else if (current == "name") {
      // Only the first name in document order is kept, whichever element it belongs to.
      if (!has_name_) {
        add_field(s_, "xml.name", 0, {range}, std::string(trimmed), std::nullopt);
        has_name_ = true;
      }
    } else if (current == "Id" && enclosing == "Activity") {
      add_field(s_, "xml.activity_id", 0, {range}, std::string(trimmed), std::nullopt);
    } else if (current == "coordinates" || current == "coord") {
      // The text is shortened but the range still covers the full coordinates.
      add_field(s_, "xml.coordinates", 0, {range}, first_chars(trimmed, kXmlCoordinatesChars), std::nullopt);
    }

    // Point times go to xml.fix_time, so this takes the first time found outside a pending point.
    if ((current == "time" || current == "when") && !pending_ && !has_time_) {
      add_field(s_, "xml.time", 0, {range}, std::string(trimmed), std::nullopt);
      has_time_ = true;
    }
  }

  Structure& s_;
  ingest::XmlTokenizer tokenizer_;
  std::vector<OpenElement> open_;
  std::optional<PendingFix> pending_;
  bool has_name_ = false;
  bool has_time_ = false;
};

}  // namespace

void xml_fix_fields(const PendingFix& fix, Structure& s) {
  // Latitude 47.5 and longitude 8.25 give the value 47.5 and the text "47.5,8.25". One coordinate
  // alone gives no xml.fix, but a known time is still written below.
  if (fix.lat && fix.lon) {
    std::string text = core::shortest_positional(*fix.lat);
    text += ',';
    text += core::shortest_positional(*fix.lon);
    std::vector<FieldRange> ranges{fix.lat_range};
    // Coordinates from attributes share one tag and are cited once; those from TCX child elements
    // keep two ranges, latitude first.
    if (!(fix.lon_range == fix.lat_range)) ranges.push_back(fix.lon_range);
    add_field(s, "xml.fix", *fix.lat, std::move(ranges), std::move(text), fix.part);
  }
  if (fix.time) add_field(s, "xml.fix_time", 0, {fix.time_range}, *fix.time, fix.part);
}

core::Result<void> xml_structure(Structure& structure, const core::ByteReader& bytes) {
  auto text = bytes.text(0, bytes.size());
  return XmlWalk(structure, text ? *text : std::string_view()).run();
}

}  // namespace orv::studio
