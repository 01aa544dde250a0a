/*
 * Fills the activity slots from two views of the same bytes: the decoder's activity, and the byte
 * structure, whose fields know where they lie. A value comes from a structure field where
 * possible, so that it can cite bytes, and otherwise from the decoder, in most cases with a note
 * that the bytes were not located. activity_reader_run loads the file and read_activity_bytes
 * decodes it, then has ActivityValues collect the slots. The positions found at construction steer
 * the count, the end points and the times.
 */
#include "studio/readers/activity_reader.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/geo.hpp"
#include "core/number_text.hpp"
#include "ingest/activity.hpp"
#include "ingest/activity_file.hpp"
#include "ingest/xml_samples.hpp"
#include "studio/model/iso_datetime.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kNotLocated = "decoded by orv-ingest; its bytes were not located";

ReaderInfo make_info() {
  ReaderInfo info;
  info.id = "activity";
  info.version = "1";
  info.label = "Activity recording";
  info.description =
      "FIT, GPX, TCX and KML recordings decoded by the consumer (orv-ingest); positions and times cite the bytes "
      "they were read from.";
  info.kinds = {FileKind::Activity};
  // These ids must match the ones ActivityValues writes; a slot renamed here has to be renamed
  // there too.
  info.slots = {
      slot_spec("activity.vendor", "Vendor", "text", std::nullopt, "The device maker or the program that wrote the file."),
      slot_spec("activity.product", "Product", "text", std::nullopt, "The device or program product."),
      slot_spec("activity.name", "Name", "text", std::nullopt, "The name the file gives the activity."),
      slot_spec("activity.start", "First fix time", "datetime", std::nullopt,
           "The time of the first position fix, on the device's clock."),
      slot_spec("activity.end", "Last fix time", "datetime", std::nullopt,
           "The time of the last position fix, on the device's clock."),
      slot_spec("activity.duration_s", "Fix span", "number", "s", "Last fix time minus first fix time."),
      slot_spec("activity.fixes", "Position fixes", "number", std::nullopt, "The number of position fixes decoded."),
      slot_spec("activity.first_fix", "First fix", "point", std::nullopt, "The first position, WGS 84."),
      slot_spec("activity.last_fix", "Last fix", "point", std::nullopt, "The last position, WGS 84."),
      slot_spec("activity.bbox", "Bounding box", "bbox", std::nullopt, "The smallest box holding every fix."),
      slot_spec("activity.channels", "Channels", "list", std::nullopt,
           "The quantities recorded over time, with their sample counts."),
      slot_spec("activity.devices", "Sensors declared", "list", std::nullopt,
           "The sensors the file declares (FIT device_info)."),
      slot_spec("activity.stated_distance_m", "Stated distance", "number", "m",
           "The total distance the file states (FIT session)."),
      slot_spec("activity.stated_elapsed_s", "Stated elapsed time", "number", "s",
           "The total elapsed time the file states (FIT session)."),
  };
  return info;
}

// The file itself states the value, hence basis Supplied at depth 1. The reader is left empty, as
// in every slot built here.
SlotValue stated(std::string_view slot, Value value) {
  return filled_slot_value(slot, "", std::move(value), Basis::Supplied, 1);
}

SlotValue cited(std::string_view slot, Value value, const StructureField& field) {
  return attach_field_sources(stated(slot, std::move(value)), field);
}

// For a value known from the decoder alone: it carries no source, and the detail says why.
SlotValue decoded(std::string_view slot, Value value) {
  SlotValue v = stated(slot, std::move(value));
  v.detail = std::string(kNotLocated);
  return v;
}

// The local name of the element whose tag starts at `offset`; empty when no
// tag starts there.
std::string_view tag_local_name(std::string_view bytes, uint64_t offset) {
  // The offset is compared with the size first, so an empty text or an offset past the end is
  // never indexed.
  if (offset >= bytes.size() || bytes[offset] != '<') return {};
  size_t end = offset + 1;
  while (end < bytes.size()) {
    char c = bytes[end];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>') break;
    ++end;
  }
  // In "<gpx:trkpt lat=" the name is "gpx:trkpt"; the namespace prefix is cut, which leaves
  // "trkpt".
  std::string_view name = bytes.substr(offset + 1, end - offset - 1);
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Waypoints and route points are places, not where the recorder was. A fix
// read from attributes cites its point's start tag; one read from element
// texts is known by its part (beyond the part limit it counts as a track point,
// which is what TCX trackpoints are).
bool is_track_fix(const StructureField& fix, const Structure& s, std::string_view bytes) {
  std::string_view element;
  if (!fix.ranges.empty()) element = tag_local_name(bytes, fix.ranges.front().start);
  // A range that starts inside an element's text and not at '<' gives no name, so the label of the
  // part is used.
  if (element.empty() && fix.part) {
    if (const StructurePart* p = s.part(*fix.part)) element = p->label;
  }
  return element.empty() || element == "trkpt" || element == "Trackpoint";
}

// The position fields in field order, by their index.
std::vector<size_t> position_fields(const Structure& s, bool fit, std::string_view bytes) {
  // Indexes and not pointers, because paired_times has to look at the neighbouring fields.
  std::vector<size_t> out;
  std::string_view name = fit ? "fit.record.position" : "xml.fix";
  for (size_t i = 0; i < s.fields.size(); ++i) {
    const StructureField& f = s.fields[i];
    if (f.name != name) continue;
    // Without this check a waypoint written before the track would become the first fix and be
    // counted as one.
    if (!fit && !is_track_fix(f, s, bytes)) continue;
    out.push_back(i);
  }
  return out;
}

// The time stamp of the same message (FIT) or point (XML) as each position. The
// walkers add a message's time stamp just before its position, and a point's
// time just after its position, both with the same part (or none past the
// part limit); parts alone would lose every pairing past the limit.
std::vector<size_t> paired_times(const Structure& s, bool fit, const std::vector<size_t>& positions) {
  // A position with no time beside it is skipped, so this list can be shorter than positions and
  // the two must not be matched by index. For a position at field 7, the time is looked for at
  // field 6 in FIT and at field 8 in XML.
  std::vector<size_t> out;
  for (size_t i : positions) {
    const StructureField& pos = s.fields[i];
    if (fit) {
      // The index is unsigned, so i - 1 would wrap around at the first field.
      if (i == 0) continue;
      const StructureField& t = s.fields[i - 1];
      if (t.name == "fit.record.timestamp" && t.part == pos.part) out.push_back(i - 1);
    } else {
      if (i + 1 >= s.fields.size()) continue;
      const StructureField& t = s.fields[i + 1];
      // The name alone is not enough: the part must agree too, so that a neighbouring point's time
      // is not taken for this one's.
      if (t.name == "xml.fix_time" && t.part == pos.part) out.push_back(i + 1);
    }
  }
  return out;
}

// "lat,lon" as the walkers write it, read back; a position out of range is
// not one.
std::optional<PointValue> point_of(const StructureField& field) {
  if (!field.text) return std::nullopt;
  std::string_view text = *field.text;
  size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto lat = ingest::read_activity_number(text.substr(0, comma));
  auto lon = ingest::read_activity_number(text.substr(comma + 1));
  if (!lat || !lon || !core::is_valid_lat_lon(*lat, *lon)) return std::nullopt;
  return PointValue{*lat, *lon};
}

std::optional<double> time_of(const StructureField& field, bool fit) {
  // A FIT time stamp is used as Unix seconds with no conversion here, while the XML formats carry
  // text that still has to be parsed.
  if (fit) return field.value;
  if (!field.text) return std::nullopt;
  return parse_iso_datetime(*field.text);
}

const StructureField* first_of(const Structure& s, std::string_view a, std::string_view b) {
  if (const StructureField* f = s.find_field(a)) return f;
  return s.find_field(b);
}

// Collects the slots in the order take calls its steps. It keeps references to the structure and
// the activity, so both must outlive it.
class ActivityValues {
 public:
  ActivityValues(const FileEntry& entry, std::string_view bytes, const Structure& s, const ingest::Activity& a)
      : s_(s), a_(a), fit_(entry.format == "fit"), positions_(position_fields(s, fit_, bytes)) {}

  // Moves the collected slots out, so it can only be called on an object that is given up.
  // Product, name, points, box and times add nothing when the data is absent, while vendor, fixes,
  // channels, devices and the stated numbers then add an empty slot with a reason.
  std::vector<SlotValue> take() && {
    vendor();
    product();
    name();
    fixes();
    // Each end point gets two candidates, the structure's field and the decoder's fix, with null
    // for one that does not exist. The same holds for the times below.
    point("activity.first_fix", positions_.empty() ? nullptr : &s_.fields[positions_.front()],
          a_.fixes.empty() ? nullptr : &a_.fixes.front());
    point("activity.last_fix", positions_.empty() ? nullptr : &s_.fields[positions_.back()],
          a_.fixes.empty() ? nullptr : &a_.fixes.back());
    bbox();
    std::vector<size_t> times = paired_times(s_, fit_, positions_);
    auto start = time("activity.start", times.empty() ? nullptr : &s_.fields[times.front()],
                      a_.fixes.empty() ? nullptr : &a_.fixes.front());
    auto end = time("activity.end", times.empty() ? nullptr : &s_.fields[times.back()],
                    a_.fixes.empty() ? nullptr : &a_.fixes.back());
    // The duration needs both times and is left out otherwise. It has depth 2 because it rests on
    // two slots of depth 1: a start of 1000 and an end of 4600 give 3600 s.
    if (start && end) {
      SlotValue v = filled_slot_value("activity.duration_s", "", number_value(*end - *start, "s"), Basis::Derived, 2);
      v.sources = {SlotSource{"activity.start"}, SlotSource{"activity.end"}};
      out_.push_back(std::move(v));
    }
    channels();
    devices();
    stated_number("activity.stated_distance_m", "fit.session.total_distance", "m");
    stated_number("activity.stated_elapsed_s", "fit.session.total_elapsed_time", "s");
    return std::move(out_);
  }

 private:
  // The maker's field is cited only when it names the vendor shown: a FIT
  // decoder may take it from device_info, a TCX reader from the author.
  bool names_vendor(const StructureField& m) const {
    // Called only when the decoder gives a vendor, so a maker unknown to both sides cannot count
    // as a match.
    if (fit_) return ingest::fit_manufacturer_vendor(core::saturating_cast<uint32_t>(m.value)) == a_.vendor;
    return m.text && ingest::vendor_from_creator(*m.text) == a_.vendor;
  }

  void vendor() {
    const StructureField* m = s_.find_field(fit_ ? "fit.file_id.manufacturer" : "xml.creator");
    // The decoder's vendor comes first, cited only if the field agrees. Without one, the field's
    // own text is shown as written, and with neither the slot is empty.
    if (a_.vendor) {
      SlotValue v = stated("activity.vendor", text_value(*a_.vendor));
      if (m && names_vendor(*m)) {
        v = attach_field_sources(std::move(v), *m);
        // The file holds a number and not the name shown, so the detail gives that number: a value
        // of 1 reads "manufacturer 1 in file_id".
        if (fit_) v.detail = fmt::format("manufacturer {} in file_id", core::shortest_positional(m->value));
      } else {
        v.detail = std::string(kNotLocated);
      }
      out_.push_back(std::move(v));
    } else if (m && m->text) {
      out_.push_back(cited("activity.vendor", text_value(*m->text), *m));
    } else {
      out_.push_back(empty_slot_value("activity.vendor", "", "the file names no vendor"));
    }
  }

  void product() {
    if (!a_.creator) return;
    SlotValue v = stated("activity.product", text_value(*a_.creator));
    // Only a FIT field is looked up; without it the product stands with neither a source nor a
    // detail.
    if (const StructureField* p = s_.find_field("fit.file_id.product")) v = attach_field_sources(std::move(v), *p);
    out_.push_back(std::move(v));
  }

  // The name element is cited only when its text is the name shown: the walker
  // keeps the document's first name, the decoder prefers the track's.
  void name() {
    const StructureField* n = first_of(s_, "xml.name", "xml.activity_id");
    if (a_.name) {
      if (n && n->text == a_.name) out_.push_back(cited("activity.name", text_value(*a_.name), *n));
      else out_.push_back(decoded("activity.name", text_value(*a_.name)));
    } else if (n) {
      // The decoder gave no name, so the element's own text is shown, or an empty text if the
      // field has none.
      out_.push_back(cited("activity.name", text_value(n->text.value_or(std::string())), *n));
    }
  }

  void fixes() {
    if (positions_.empty() && a_.fixes.empty()) {
      out_.push_back(empty_slot_value("activity.fixes", "", "the recording holds no position fix"));
      return;
    }
    // The positions written in the bytes take precedence over the decoder's count. With 1000
    // written and 990 kept, the slot says 1000 and the detail gives both numbers.
    size_t count = positions_.empty() ? a_.fixes.size() : positions_.size();
    SlotValue v =
        filled_slot_value("activity.fixes", "", number_value(static_cast<double>(count)), Basis::Derived, 1);
    if (!positions_.empty()) {
      const StructureField& first = s_.fields[positions_.front()];
      const StructureField& last = s_.fields[positions_.back()];
      if (!first.ranges.empty() && !last.ranges.empty()) {
        // A fix can have several ranges in any order, so the smallest start of the first fix and
        // the largest end of the last one are taken. First-fix ranges 140 to 150 and 120 to 130
        // give a start of 120. The single source then spans everything between the two fixes as
        // well.
        uint64_t start = first.ranges.front().start;
        for (const auto& r : first.ranges) start = std::min(start, r.start);
        uint64_t end = last.ranges.front().end;
        for (const auto& r : last.ranges) end = std::max(end, r.end);
        v.sources.push_back(BytesSource{start, end, std::string("first to last fix")});
      }
      if (positions_.size() != a_.fixes.size())
        v.detail = fmt::format("the decoder kept {} fixes; {} are written in the bytes", a_.fixes.size(),
                               positions_.size());
    }
    out_.push_back(std::move(v));
  }

  void point(std::string_view slot, const StructureField* field, const ingest::Fix* fix) {
    if (field) {
      // A field whose text does not read as a position falls through to the decoder's fix instead
      // of losing the slot.
      if (auto p = point_of(*field)) {
        out_.push_back(cited(slot, *p, *field));
        return;
      }
    }
    if (fix) out_.push_back(decoded(slot, PointValue{fix->lat, fix->lon}));
  }

  void bbox() {
    if (a_.fixes.empty()) return;
    // The box starts at the first fix and not at zero, which would stretch every box to latitude 0
    // and longitude 0.
    BboxValue b{a_.fixes.front().lat, a_.fixes.front().lon, a_.fixes.front().lat, a_.fixes.front().lon};
    for (const auto& f : a_.fixes) {
      b.south = std::min(b.south, f.lat);
      b.west = std::min(b.west, f.lon);
      b.north = std::max(b.north, f.lat);
      b.east = std::max(b.east, f.lon);
    }
    SlotValue v = filled_slot_value("activity.bbox", "", b, Basis::Derived, 2);
    v.sources = {SlotSource{"activity.fixes"}};
    out_.push_back(std::move(v));
  }

  // Adds the slot and also returns the time, because take needs both ends for the duration.
  // Nothing is returned exactly when no slot was added.
  std::optional<double> time(std::string_view slot, const StructureField* field, const ingest::Fix* fix) {
    if (field) {
      if (auto t = time_of(*field, fit_)) {
        out_.push_back(cited(slot, time_value(*t), *field));
        return t;
      }
    }
    if (fix) {
      out_.push_back(decoded(slot, time_value(fix->time)));
      return fix->time;
    }
    return std::nullopt;
  }

  void channels() {
    // A recording without series gets an empty slot with a reason, not a filled one with an empty
    // list.
    if (a_.series.empty()) {
      out_.push_back(empty_slot_value("activity.channels", "", "the recording holds no channel besides positions"));
      return;
    }
    ListValue list;
    for (const auto& [quantity, series] : a_.series)
      list.items.push_back(fmt::format("{}: {} samples", core::quantity_name(quantity), series.times.size()));
    out_.push_back(stated("activity.channels", std::move(list)));
  }

  void devices() {
    // The reason depends on the format: a FIT file could have declared sensors, the other formats
    // cannot.
    if (a_.declared_sensors.empty()) {
      out_.push_back(empty_slot_value("activity.devices", "",
                                      fit_ ? "the file declares no device_info sensor"
                                           : "this format declares no sensors"));
      return;
    }
    ListValue list;
    for (const auto& d : a_.declared_sensors)
      list.items.push_back(fmt::format("{} ({})", ingest::declared_sensor_kind_name(d.kind), d.link));
    out_.push_back(stated("activity.devices", std::move(list)));
  }

  void stated_number(std::string_view slot, std::string_view field_name, std::string_view unit) {
    // One field is shown even if several session messages hold it; nothing is added up.
    if (const StructureField* f = s_.find_field(field_name)) {
      SlotValue v = cited(slot, number_value(f->value, std::string(unit)), *f);
      v.detail = "as the device states it in the session message";
      out_.push_back(std::move(v));
      return;
    }
    out_.push_back(empty_slot_value(slot, "",
                                    fit_ ? "the file has no session message with this field"
                                         : "only FIT session messages state it"));
  }

  // The order of these members matters: positions_ is initialised from s_ and fit_, so both must
  // be declared before it.
  const Structure& s_;
  const ingest::Activity& a_;
  bool fit_;
  std::vector<size_t> positions_;
  std::vector<SlotValue> out_;
};

}  // namespace

const ReaderInfo& activity_reader_info() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const ReaderInfo info = make_info();
  return info;
}

bool activity_reader_applies(const ReaderContext& context) { return context.file.kind == FileKind::Activity; }

// The pointers lead into structure.fields, so they hold only while the structure lives and its
// fields are not added to or removed.
std::vector<const StructureField*> fields_named(const Structure& structure, std::string_view name) {
  std::vector<const StructureField*> out;
  for (const auto& f : structure.fields)
    if (f.name == name) out.push_back(&f);
  return out;
}

// The bytes must be the ones the structure was built from, because its ranges are used as offsets
// into them. The entry supplies the name for the decoder and the format id that tells FIT from
// XML.
ReaderOutput read_activity_bytes(const FileEntry& entry, std::string_view bytes, const Structure& structure) {
  ingest::ActivityResult activity = ingest::read_activity(entry.name, bytes);
  // A file the decoder refuses gives no slots at all, even when the structure has fields that
  // could be read.
  if (!activity) return unavailable_output("orv-ingest: " + ingest::format_ingest_error(activity.error()));
  ReaderOutput out;
  out.status = RunStatus::Done;
  out.values = ActivityValues(entry, bytes, structure, activity.value()).take();
  return out;
}

ReaderOutput activity_reader_run(const ReaderContext& context) {
  // Above 512 MiB the file is refused unread, like its byte structure.
  auto bytes = ingest::read_activity_file(context.path);
  if (!bytes) return unavailable_output(bytes.error());
  // context.structure must be set before the run, since it is dereferenced as it is.
  return read_activity_bytes(context.file, *bytes, *context.structure);
}

// With no extension the bytes alone choose the format, and they are in the
// cache key already.
std::string activity_reader_inputs(const ReaderContext& context) {
  // The name can decide how the same bytes are decoded, so the format it suggests is part of the
  // fingerprint. Renaming a file to another known format's extension changes the result, while a
  // new name with the same format does not.
  auto format = ingest::activity_format_by_name(context.file.name);
  return inputs_digest({format ? std::string(ingest::activity_format_id(*format)) : std::string()});
}

// The methods only forward to the free functions, which can be used without a reader object.
const ReaderInfo& ActivityReader::info() const { return activity_reader_info(); }
bool ActivityReader::applies(const ReaderContext& context) const { return activity_reader_applies(context); }
std::string ActivityReader::inputs(const ReaderContext& context) const { return activity_reader_inputs(context); }
ReaderOutput ActivityReader::run(const ReaderContext& context) const { return activity_reader_run(context); }

}  // namespace orv::studio
