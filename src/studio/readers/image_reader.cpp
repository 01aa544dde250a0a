/*
 * Turns a byte structure that has already been built into image slots. read_image_structure does
 * the work; ImageReader hands it the context's structure and supplies the catalogue entry.
 * Dimensions and text chunks appear only when their fields exist, while camera, software, time and
 * position each get one value, filled or empty with a reason. Filled values take their sources
 * from the structure fields they were read from. The structure's note decides the outcome only
 * when no slot could be filled.
 */
#include "studio/readers/image_reader.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/geo.hpp"
#include "core/number_text.hpp"
#include "studio/model/iso_datetime.hpp"

namespace orv::studio {

namespace {

// Reasons for empty slots. Which one is used lets a reader tell a file without EXIF from one whose
// EXIF lacks the field.
constexpr std::string_view kNoExifBlock = "the file carries no EXIF block";
constexpr std::string_view kNoSuchField = "the EXIF block has no such field";
constexpr std::string_view kNoGps = "the EXIF block has no GPS position";
constexpr std::string_view kGpsOutOfRange = "the EXIF GPS position is out of range";
// Goes on a filled slot as its detail, unlike the reasons above.
constexpr std::string_view kLocalTime = "the camera's local time; EXIF records no offset here";

SlotSpec catalogue_entry(std::string_view id, std::string_view label, std::string_view range, std::optional<std::string> unit,
              bool multivalued, std::string_view description) {
  // SlotSpec wants the description before the unit and the flag, so the arguments change order
  // here.
  return SlotSpec{std::string(id), std::string(label), std::string(range), std::string(description), std::move(unit),
                  multivalued};
}

ReaderInfo make_info() {
  ReaderInfo info;
  info.id = "image";
  info.version = "1";
  info.label = "Image";
  info.description = "Image dimensions and the EXIF fields a camera writes (make, model, time, GPS), each at its bytes.";
  info.kinds = {FileKind::Image};
  // The ids must match the strings used in read_image_structure. Only image.text is multivalued,
  // because one value is pushed for each text field found; the others are pushed at most once.
  info.slots = {
      catalogue_entry("image.width", "Width", "number", "px", false, "Width in pixels, from the image header."),
      catalogue_entry("image.height", "Height", "number", "px", false, "Height in pixels, from the image header."),
      catalogue_entry("image.bit_depth", "Bit depth", "number", std::nullopt, false, "Bits per sample."),
      catalogue_entry("image.camera", "Camera", "text", std::nullopt, false, "EXIF Make and Model."),
      catalogue_entry("image.software", "Software", "text", std::nullopt, false, "EXIF Software."),
      catalogue_entry("image.taken", "Taken", "datetime", std::nullopt, false,
           "EXIF DateTimeOriginal, with OffsetTimeOriginal when written."),
      catalogue_entry("image.position", "Position", "point", std::nullopt, false, "EXIF GPS latitude and longitude, WGS 84."),
      catalogue_entry("image.text", "Text chunk", "text", std::nullopt, true,
           "Text the file carries (PNG tEXt/iTXt, JPEG comment)."),
  };
  return info;
}

// Despite the name, the basis recorded is Supplied, not Stated, at depth 1.
SlotValue stated(std::string_view slot, Value value, const StructureField& field) {
  return attach_field_sources(filled_slot_value(slot, "", std::move(value), Basis::Supplied, 1), field);
}

// A field without a text reads as an empty string. For a position that means no comma is found,
// and the slot stays empty.
std::string text_of(const StructureField& field) { return field.text.value_or(std::string()); }

// EXIF writes "2024:05:01 12:34:56": the date's colons become dashes and the
// blank a "T".
std::string iso_local_text(std::string text) {
  // Counting stops at two so that the colons of the time survive: "2024:05:01 12:34:56" becomes
  // "2024-05-01T12:34:56".
  int colons = 0;
  for (char& c : text) {
    if (c == ':' && colons < 2) {
      c = '-';
      ++colons;
    }
  }
  if (auto blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
  return text;
}

// Either pointer may be null, but the caller passes at least one. Make comes before model, so
// "Acme" and "X1" give "Acme X1". Both fields become sources, even one that added no word.
SlotValue camera_value(const StructureField* make, const StructureField* model) {
  std::string text;
  for (const StructureField* f : {make, model}) {
    // A field without a text, or with an empty one, adds no word (and no blank).
    if (f == nullptr || !f->text || f->text->empty()) continue;
    if (!text.empty()) text += ' ';
    text += *f->text;
  }
  SlotValue v = filled_slot_value("image.camera", "", text_value(std::move(text)), Basis::Supplied, 1);
  if (make) v = attach_field_sources(std::move(v), *make);
  if (model) v = attach_field_sources(std::move(v), *model);
  return v;
}

// Gives a point in time only when an offset field has a text and the joined date parses. In every
// other case the slot is still filled, but with text.
SlotValue taken_value(const Structure& s, const StructureField& datetime) {
  std::string written = text_of(datetime);
  const StructureField* offset_field = s.find_field("exif.offset_time_original");
  if (offset_field && offset_field->text) {
    std::string local = iso_local_text(written);
    const std::string& offset = *offset_field->text;
    // The local part has to parse by itself first, so that a broken date is not accepted merely
    // because adding the offset makes it readable. Then "2024-05-01T12:34:56" and "+02:00" are
    // parsed as one string.
    if (parse_iso_datetime(local)) {
      if (auto seconds = parse_iso_datetime(local + offset)) {
        SlotValue v = stated("image.taken", time_value(*seconds), datetime);
        v = attach_field_sources(std::move(v), *offset_field);
        v.detail = fmt::format("{} at offset {}", written, offset);
        return v;
      }
    }
  }
  // Keeps the field's own spelling, colons included, rather than the rewritten form.
  SlotValue v = stated("image.taken", text_value(written), datetime);
  v.detail = std::string(kLocalTime);
  return v;
}

// "lat,lon" as the walker writes it; checked for range like every other point.
SlotValue position_value(const StructureField& gps) {
  std::string text = text_of(gps);
  // Splits at the first comma: "48.2,16.4" gives latitude 48.2 and longitude 16.4. A further comma
  // would stay in the longitude part.
  size_t comma = text.find(',');
  std::optional<double> lat, lon;
  if (comma != std::string::npos) {
    core::DecimalOptions plain;
    plain.allow_special = false;
    lat = core::parse_decimal(std::string_view(text).substr(0, comma), plain);
    lon = core::parse_decimal(std::string_view(text).substr(comma + 1), plain);
  }
  // Text that does not parse and numbers outside the range end with the same reason. The two null
  // tests must come first, since the range test dereferences both numbers.
  if (!lat || !lon || !core::is_valid_lat_lon(*lat, *lon))
    return empty_slot_value("image.position", "", kGpsOutOfRange);
  return stated("image.position", PointValue{*lat, *lon}, gps);
}

// The EXIF block is there when the walk found its part (a JPEG "APPn Exif"
// segment, a PNG eXIf or WebP EXIF chunk), whether or not it holds a field
// the walker records.
bool has_exif_block(const Structure& s) {
  for (const auto& f : s.fields)
    if (f.name.starts_with("exif.")) return true;
  // Needed for a block from which no field was recorded. The blank in " Exif" matches the end of a
  // label such as "APP1 Exif"; the comparisons are case-sensitive.
  for (const auto& p : s.parts)
    if (p.label == "eXIf" || p.label == "EXIF" || p.label.ends_with(" Exif")) return true;
  return false;
}

}  // namespace

const ReaderInfo& image_reader_info() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const ReaderInfo info = make_info();
  return info;
}

const ReaderInfo& ImageReader::info() const { return image_reader_info(); }

bool ImageReader::applies(const ReaderContext& context) const { return context.file.kind == FileKind::Image; }

std::string ImageReader::inputs(const ReaderContext& context) const { return inputs_digest({context.file.format}); }

// The structure is dereferenced without a test, so the context must carry one.
ReaderOutput ImageReader::run(const ReaderContext& context) const { return read_image_structure(*context.structure); }

ReaderOutput read_image_structure(const Structure& s) {
  ReaderOutput out;

  // The slot ids double as the field names. A missing field adds no value here, not even an empty
  // one with a reason.
  for (std::string_view slot : {"image.width", "image.height", "image.bit_depth"}) {
    if (const StructureField* f = s.find_field(slot)) {
      std::optional<std::string> unit;
      if (slot != "image.bit_depth") unit = "px";
      out.values.push_back(stated(slot, number_value(f->value, std::move(unit)), *f));
    }
  }

  const bool has_exif = has_exif_block(s);
  // Settled once for camera, software and time. Position uses a reason of its own when a block
  // exists but has no GPS field.
  const std::string_view exif_reason = has_exif ? kNoSuchField : kNoExifBlock;

  const StructureField* make = s.find_field("exif.make");
  const StructureField* model = s.find_field("exif.model");
  if (make || model)
    out.values.push_back(camera_value(make, model));
  else
    out.values.push_back(empty_slot_value("image.camera", "", exif_reason));

  if (const StructureField* software = s.find_field("exif.software"))
    out.values.push_back(stated("image.software", text_value(text_of(*software)), *software));
  else
    out.values.push_back(empty_slot_value("image.software", "", exif_reason));

  if (const StructureField* datetime = s.find_field("exif.datetime_original"))
    out.values.push_back(taken_value(s, *datetime));
  else
    out.values.push_back(empty_slot_value("image.taken", "", exif_reason));

  if (const StructureField* gps = s.find_field("exif.gps"))
    out.values.push_back(position_value(*gps));
  else
    out.values.push_back(empty_slot_value("image.position", "", has_exif ? kNoGps : kNoExifBlock));

  // Walks all fields instead of calling find_field, because the name may occur more than once;
  // each occurrence becomes its own value, in field order.
  for (const auto& f : s.fields)
    if (f.name == "image.text") out.values.push_back(stated("image.text", text_value(text_of(f)), f));

  bool any_filled = false;
  for (const auto& v : out.values)
    if (v.state == SlotState::Filled) any_filled = true;
  // With nothing filled, the note explains more than a row of empty slots, so the values gathered
  // so far are dropped. One filled slot, such as the width, is enough to keep the run Done.
  if (s.note && !any_filled) {
    return unavailable_output(*s.note);
  }
  out.status = RunStatus::Done;
  return out;
}

}  // namespace orv::studio
