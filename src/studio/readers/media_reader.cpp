/*
 * Turns the named fields of an already parsed container into values for the media slots.
 * MediaReader::run hands the context's structure to read_media_structure, which asks one helper
 * per slot and collects what comes back. A helper returns nothing when its fields are missing, and
 * the slots still open at the end get an empty value with a common reason. A helper that finds a
 * field it cannot use may return an empty value with a reason of its own, which then stands. The
 * helpers share no state, so their order only sets the order of the output.
 */
#include "studio/readers/media_reader.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/geo.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "studio/model/display.hpp"
#include "studio/model/iso_datetime.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kMetaPrefix = "mp4.meta.";
constexpr std::string_view kLocalTimeWarning = "many writers put local time here, or the time the file was re-encoded";
constexpr std::string_view kWaveDuration = "data chunk length ÷ block align ÷ sample rate";
constexpr std::string_view kFragmentedMovie = "the movie header gives no duration (a fragmented movie)";
constexpr std::string_view kLociDetail = "written as a 3GPP loci box (16.16 fixed point)";
// The data size a writer streaming to a pipe leaves (0 too, once samples follow it).
constexpr double kStreamingDataSize = 4294967295.0;

// The slot ids must match the strings the helpers below fill. read_media_structure compares the
// two, and an id that differs would get an empty value beside the filled one.
ReaderInfo make_info() {
  ReaderInfo info;
  info.id = "media";
  info.version = "1";
  info.label = "Media container";
  info.description =
      "What an audio or video container states about itself (duration, creation time, codecs, device, location), "
      "each at its bytes. Nothing is decoded.";
  info.kinds = {FileKind::Audio, FileKind::Video};
  info.slots = {
      slot_spec("media.duration_s", "Stated duration", "number", "s", "The duration the container states."),
      slot_spec("media.created", "Stated creation time", "datetime", std::nullopt,
           "The creation time the container states (MP4 mvhd, Matroska DateUTC, QuickTime creationdate)."),
      slot_spec("media.codecs", "Codecs", "list", std::nullopt, "The codecs of the tracks."),
      slot_spec("media.frame_size", "Frame size", "text", std::nullopt, "The picture size of the video track."),
      slot_spec("media.sample_rate", "Sample rate", "number", "Hz", "The audio sample rate the header states."),
      slot_spec("media.channels", "Audio channels", "number", std::nullopt, "The audio channel count the header states."),
      slot_spec("media.position", "Stated location", "point", std::nullopt,
           "The location the container states (ISO 6709 in QuickTime or MP4 metadata)."),
      slot_spec("media.device", "Device", "text", std::nullopt, "The device make and model the container states."),
      slot_spec("media.software", "Software", "text", std::nullopt, "The program the container names as its writer."),
  };
  return info;
}

// For values taken as the container gives them, hence Basis::Supplied, with the field's byte
// ranges as sources. run_reader later writes the reader id into each value, so none is named here.
SlotValue stated(std::string_view slot, Value value, const StructureField& field) {
  return attach_field_sources(filled_slot_value(slot, "", std::move(value), Basis::Supplied, 1), field);
}

// Absent text becomes an empty string, so a caller that must tell the two apart has to look at
// field.text itself.
std::string text_of(const StructureField& field) { return field.text.value_or(std::string()); }

// The first field named "mp4.meta." followed by anything that ends in the suffix.
const StructureField* meta_key_ending(const Structure& s, std::string_view suffix) {
  // The length test keeps prefix and suffix from sharing characters. "mp4.meta.make" has 13
  // characters and does not match ".make", which needs 9 + 5 = 14, while "mp4.meta.loci" does
  // match "loci" with 9 + 4 = 13.
  for (const auto& f : s.fields)
    if (f.name.size() >= kMetaPrefix.size() + suffix.size() && f.name.starts_with(kMetaPrefix) &&
        f.name.ends_with(suffix))
      return &f;
  return nullptr;
}

// The order of the names is the priority, whatever order the fields have in the structure.
const StructureField* first_of(const Structure& s, std::initializer_list<std::string_view> names) {
  for (auto name : names)
    if (const StructureField* f = s.find_field(name)) return f;
  return nullptr;
}

std::optional<SlotValue> duration_value(const Structure& s) {
  // A stated duration wins over a computed one: the WAV arithmetic below is reached only when none
  // of these fields exists.
  if (const StructureField* f = first_of(s, {"mp4.duration_s", "mkv.duration_s", "flac.duration_s"})) {
    // A fragmented movie leaves the header's duration at 0 and states it in
    // its fragments; 0 s would be a wrong fact.
    if (f->name == "mp4.duration_s" && f->value == 0)
      return attach_field_sources(empty_slot_value("media.duration_s", "", kFragmentedMovie), *f);
    return stated("media.duration_s", number_value(round_significant(f->value), "s"), *f);
  }
  // The data field gives the declared size and the bytes to cite, the time map gives what is
  // really there. Both are needed.
  const StructureField* data = s.find_field("wav.data");
  if (!data || !s.time_map) return std::nullopt;
  // The arithmetic below counts on data_end not lying before data_start, and on block_align and
  // rate_hz being above zero.
  const TimeMap& tm = *s.time_map;
  const uint64_t present = tm.data_end - tm.data_start;
  // Only whole frames are samples: a cut file's last partial frame is not decoded.
  const uint64_t frames = present / tm.block_align;
  // With a block align of 4 and 10 bytes present there are 2 frames, so this ends 8 bytes after
  // data_start.
  const uint64_t whole_end = tm.data_start + frames * tm.block_align;
  // For example, 176400 bytes at a block align of 4 are 44100 frames, which at 44100 Hz last 1 s.
  double seconds = static_cast<double>(frames) / tm.rate_hz;
  SlotValue v = filled_slot_value("media.duration_s", "", number_value(round_significant(seconds), "s"),
                                  Basis::Derived, 2);
  v = attach_field_sources(std::move(v), *data);
  v.detail = std::string(kWaveDuration);
  // A streaming writer's placeholder size, or a chunk declaring more than the
  // file holds: the duration counts the samples present, and so do the bytes cited.
  const bool placeholder = data->value == kStreamingDataSize || (data->value == 0 && present > 0);
  // A chunk declaring 1000 bytes with 600 present counts as cut short. A declared size of 0 with
  // nothing present is neither case: it keeps the plain formula and gives 0 s.
  if (placeholder || data->value > static_cast<double>(present)) {
    v.sources.push_back(BytesSource{tm.data_start, whole_end, std::string("the samples present")});
    v.detail = placeholder ? fmt::format("the data chunk size is a streaming placeholder; {} bytes present", present)
                           : fmt::format("the data chunk is cut short: {} of {} bytes present", present,
                                         core::shortest_positional(data->value));
  }
  // The result depends on the rate as much as on the data size, so the rate's bytes are cited too
  // when the field exists.
  if (const StructureField* rate = s.find_field("wav.sample_rate")) v = attach_field_sources(std::move(v), *rate);
  return v;
}

// The metadata's creation date is tried first. One that has no text or does not parse falls
// through to the header times, which carry the warning about local time.
std::optional<SlotValue> created_value(const Structure& s) {
  if (const StructureField* key = meta_key_ending(s, "creationdate"); key && key->text) {
    if (auto seconds = parse_iso_datetime(*key->text)) {
      SlotValue v = stated("media.created", time_value(*seconds), *key);
      v.detail = fmt::format("written as {}", *key->text);
      return v;
    }
  }
  if (const StructureField* f = first_of(s, {"mp4.creation_time", "mkv.date_utc"})) {
    SlotValue v = stated("media.created", time_value(f->value), *f);
    v.detail = std::string(kLocalTimeWarning);
    return v;
  }
  return std::nullopt;
}

// Returns nothing only when there is no codec field at all. A field without text adds no item to
// the list.
std::optional<SlotValue> codecs_value(const Structure& s) {
  std::vector<const StructureField*> fields;
  for (const auto& f : s.fields)
    if (f.name == "mp4.codec" || f.name == "mkv.codec") fields.push_back(&f);
  if (fields.empty()) return std::nullopt;
  ListValue list;
  for (const StructureField* f : fields) {
    if (!f->text) continue;
    // Only neighbours fold: aac, aac, avc1, aac gives aac, avc1, aac.
    if (!list.items.empty() && list.items.back() == *f->text) continue;
    list.items.push_back(*f->text);
  }
  SlotValue v = filled_slot_value("media.codecs", "", std::move(list), Basis::Supplied, 1);
  // Folded repeats and fields without text are cited as well, so the sources cover each codec
  // field found.
  for (const StructureField* f : fields) v = attach_field_sources(std::move(v), *f);
  return v;
}

// The MP4 field already holds the size as text and is used as written. Matroska keeps two numbers,
// and one alone gives nothing: 1920 and 1080 become "1920x1080".
std::optional<SlotValue> frame_size_value(const Structure& s) {
  if (const StructureField* f = s.find_field("mp4.track_size"))
    return stated("media.frame_size", text_value(text_of(*f)), *f);
  const StructureField* width = s.find_field("mkv.pixel_width");
  const StructureField* height = s.find_field("mkv.pixel_height");
  if (!width || !height) return std::nullopt;
  std::string text = core::shortest_positional(width->value) + "x" + core::shortest_positional(height->value);
  SlotValue v = stated("media.frame_size", text_value(std::move(text)), *width);
  return attach_field_sources(std::move(v), *height);
}

// Takes the first of the names that exists and passes its number on unrounded.
std::optional<SlotValue> number_from(const Structure& s, std::string_view slot,
                                     std::initializer_list<std::string_view> names, std::optional<std::string> unit) {
  if (const StructureField* f = first_of(s, names)) return stated(slot, number_value(f->value, std::move(unit)), *f);
  return std::nullopt;
}

std::optional<SlotValue> position_value(const Structure& s) {
  // The first candidate found is the one read; a failing one does not pass the turn.
  const StructureField* f = meta_key_ending(s, "location.ISO6709");
  if (!f) f = meta_key_ending(s, "©xyz");
  if (!f) f = meta_key_ending(s, "loci");
  if (!f) return std::nullopt;
  std::string written = text_of(*f);
  if (auto point = parse_iso6709(written)) {
    SlotValue v = stated("media.position", PointValue{point->lat, point->lon}, *f);
    // The loci box holds binary numbers, so its detail names the encoding instead of quoting the
    // text as if it stood in the file.
    v.detail = f->name == "mp4.meta.loci" ? std::string(kLociDetail) : fmt::format("written as {}", written);
    return v;
  }
  // An empty value, not nullopt: otherwise read_media_structure would report that the container
  // does not state a location.
  SlotValue v = empty_slot_value("media.position", "",
                                 fmt::format("a location is written ({}) but does not read as ISO 6709", written));
  return attach_field_sources(std::move(v), *f);
}

// Either field is enough. Make "Acme" and model "X1" give "Acme X1", a model alone gives "X1".
std::optional<SlotValue> device_value(const Structure& s) {
  const StructureField* make = meta_key_ending(s, ".make");
  const StructureField* model = meta_key_ending(s, ".model");
  if (!make && !model) return std::nullopt;
  std::string text;
  for (const StructureField* f : {make, model}) {
    // An absent or empty text adds no word, and no blank.
    if (!f || !f->text || f->text->empty()) continue;
    if (!text.empty()) text += ' ';
    text += *f->text;
  }
  SlotValue v = filled_slot_value("media.device", "", text_value(std::move(text)), Basis::Supplied, 1);
  // Each field found is cited, even one whose text was empty and added no word.
  if (make) v = attach_field_sources(std::move(v), *make);
  if (model) v = attach_field_sources(std::move(v), *model);
  return v;
}

std::optional<SlotValue> software_value(const Structure& s) {
  // Metadata keys come before the Matroska field, and the first one found is used even if its text
  // is empty.
  const StructureField* f = meta_key_ending(s, ".software");
  if (!f) f = meta_key_ending(s, "©too");
  if (!f) f = s.find_field("mkv.writing_app");
  if (!f) return std::nullopt;
  return stated("media.software", text_value(text_of(*f)), *f);
}

}  // namespace

std::optional<Iso6709Point> parse_iso6709(std::string_view text) {
  text = core::trim_white_space(text);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::vector<size_t> marks;
  // Starts at 1 because a sign at index 0 belongs to the latitude. Each later sign begins a new
  // number.
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i] == '+' || text[i] == '-') marks.push_back(i);
  if (marks.empty()) return std::nullopt;
  // In "+35.6895+139.6917+040.000" the marks are 8 and 17, so the latitude is characters 0 to 7
  // and the longitude 8 to 16. Without a third number the longitude runs to the end.
  const size_t lon_end = marks.size() > 1 ? marks[1] : text.size();
  core::DecimalOptions plain;
  plain.allow_special = false;
  auto lat = core::parse_decimal(text.substr(0, marks[0]), plain);
  auto lon = core::parse_decimal(text.substr(marks[0], lon_end - marks[0]), plain);
  // The range check is also what turns away degrees and minutes: "+3541" reads as 3541, which is
  // no latitude.
  if (!lat || !lon || !core::is_valid_lat_lon(*lat, *lon)) return std::nullopt;
  return Iso6709Point{*lat, *lon};
}

const ReaderInfo& media_reader_info() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const ReaderInfo info = make_info();
  return info;
}

bool applies_to_recordings(const ReaderContext& context) {
  return context.file.kind == FileKind::Audio || context.file.kind == FileKind::Video;
}

const ReaderInfo& MediaReader::info() const { return media_reader_info(); }

bool MediaReader::applies(const ReaderContext& context) const { return applies_to_recordings(context); }

std::string MediaReader::inputs(const ReaderContext& context) const { return inputs_digest({context.file.format}); }

// The caller must have set context.structure, as it is dereferenced here.
ReaderOutput MediaReader::run(const ReaderContext& context) const {
  return read_media_structure(*context.structure, context.file.format);
}

// The status is Done even when the structure carries a note about trouble: whatever fields were
// read still count, and the note becomes the reason for the open slots.
ReaderOutput read_media_structure(const Structure& s, std::string_view format) {
  ReaderOutput out;
  out.status = RunStatus::Done;
  auto add = [&](std::optional<SlotValue> v) {
    if (v) out.values.push_back(std::move(*v));
  };
  add(duration_value(s));
  add(created_value(s));
  add(codecs_value(s));
  add(frame_size_value(s));
  add(number_from(s, "media.sample_rate", {"wav.sample_rate", "flac.sample_rate"}, "Hz"));
  add(number_from(s, "media.channels", {"wav.channels", "flac.channels"}, std::nullopt));
  add(position_value(s));
  add(device_value(s));
  add(software_value(s));

  const std::string reason = s.note ? fmt::format("the container could not be read further: {}", *s.note)
                                    : fmt::format("the {} container does not state it", format);
  // Looks for the slot id alone, so an empty value that a helper gave with its own reason counts
  // as present and is not doubled.
  for (const auto& slot : media_reader_info().slots) {
    bool present = false;
    for (const auto& v : out.values) present = present || v.slot == slot.id;
    if (!present) out.values.push_back(empty_slot_value(slot.id, "", reason));
  }
  return out;
}

}  // namespace orv::studio
