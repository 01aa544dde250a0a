/*
 * Lays out a decoded recording and its analysis as slots. The run ends as unavailable when the
 * format is not decodable, decoding fails or the analysis has no report. Otherwise the facts about
 * the audio come from the decoded channels, the readings from the report's JSON form by way of
 * findings_to_readings, and the grid areas straight from the report. The same JSON is handed on as
 * the run's report.
 */
#include "studio/readers/imprints_reader.hpp"

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "imprints/decode.hpp"
#include "imprints/report.hpp"
#include "imprints/settings.hpp"
#include "studio/model/display.hpp"
#include "studio/readers/imprint_readings.hpp"
#include "studio/readers/media_reader.hpp"
#include "studio/readers/reader_helpers.hpp"
#include "studio/readers/recording_audio.hpp"

namespace orv::studio {

namespace {

// The braces take the file's format id.
constexpr std::string_view kNotDecodable = "the audio decoder reads WAV, FLAC, MP3, Ogg, AAC and MP4/MOV audio; this is {}";
constexpr std::string_view kNoGridArea = "no hum was read, so no grid area follows";

ReaderInfo make_info() {
  ReaderInfo info;
  info.id = "imprints";
  info.version = "orv-imprints 0.1";
  info.label = "Audio imprints";
  info.description =
      "Decodes the audio and reads the imprints a recording chain and its surroundings leave in it (orv-imprints): "
      "mains hum, noise floor, bandwidth, stereo field.";
  info.kinds = {FileKind::Audio, FileKind::Video};
  info.slow = true;
  // The imprint ids must match what findings_to_readings builds from "imprint." and a finding's
  // signature. run does not check findings against this list, so a new signature needs an entry
  // here as well.
  info.slots = {
      slot_spec("audio.codec", "Decoded codec", "text", std::nullopt, "The codec the decoder read."),
      slot_spec("audio.rate_hz", "Decoded sample rate", "number", "Hz", "The sample rate of the decoded audio."),
      slot_spec("audio.channels", "Decoded channels", "number", std::nullopt, "Channels of the decoded audio."),
      slot_spec("audio.duration_s", "Decoded duration", "number", "s", "The length of the decoded audio."),
      slot_spec("imprint.mains_hum", "Mains hum", "reading", std::nullopt,
                "Hum of a synchronous grid: present, absent, incoherent or open, with its measures."),
      slot_spec("imprint.noise_floor", "Noise floor", "reading", std::nullopt,
                "The level below which a microphone and converter always leave noise."),
      slot_spec("imprint.bandwidth", "Bandwidth", "reading", std::nullopt,
                "Where the spectrum ends, as a converter and its filters leave it."),
      slot_spec("imprint.spatial_field", "Stereo field", "reading", std::nullopt,
                "How the channels relate, as two microphones in one place leave them."),
      slot_spec("audio.grid_areas", "Grid areas", "list", std::nullopt,
                "Synchronous areas whose nominal frequency matches the hum."),
  };
  return info;
}

// For facts that hold for the entire audio: the source is the window from 0 to the duration, in
// seconds.
SlotValue whole_recording(std::string_view slot, Value value, double duration_s) {
  SlotValue v = filled_slot_value(slot, "", std::move(value), Basis::Derived, 1);
  v.sources.emplace_back(std::in_place_type<TimeSource>, TimeSource{0, duration_s});  // built in place: g++ 12 warns falsely (-Wmaybe-uninitialized) on a pushed temporary
  return v;
}

// The areas follow from the hum reading, so the source is that slot and not a stretch of time, and
// the depth is 3 where the decoded facts have 1. An empty list gives an empty slot with a reason,
// so the slot is present either way.
SlotValue grid_areas_value(const std::vector<imprints::GridArea>& areas) {
  if (areas.empty()) return empty_slot_value("audio.grid_areas", "", kNoGridArea);
  ListValue list;
  list.items.reserve(areas.size());
  for (const auto& a : areas) list.items.push_back(fmt::format("{} ({} Hz)", a.name, core::shortest_positional(a.nominal_hz)));
  SlotValue v = filled_slot_value("audio.grid_areas", "", std::move(list), Basis::Derived, 3);
  v.sources.emplace_back(std::in_place_type<SlotSource>, SlotSource{"imprint.mains_hum"});
  return v;
}

}  // namespace

bool media_reader_applies(const ReaderContext& context) { return applies_to_recordings(context); }

const ReaderInfo& imprints_reader_info() {
  static const ReaderInfo info = make_info();
  return info;
}

const ReaderInfo& ImprintsReader::info() const { return imprints_reader_info(); }

bool ImprintsReader::applies(const ReaderContext& context) const { return media_reader_applies(context); }

ReaderOutput ImprintsReader::run(const ReaderContext& context) const {
  // Tested before the recording is requested, so an unsupported format costs no decoding and gets
  // a message that names it.
  if (!is_decodable_audio_format(context.file.format))
    return unavailable_output(fmt::format(fmt::runtime(kNotDecodable), context.file.format));
  // Decoded and analysed once for this reader and the geocode reader (a name that is
  // not valid UTF-8 reaches the report replaced).
  auto recording = analysed_recording(context);
  if (!recording) return unavailable_output("the audio could not be decoded: " + recording.error());
  // Only valid after the error test above. This reference and the one to the report lead into what
  // recording holds, so recording has to stay in scope until the values are built.
  const imprints::DecodedAudio& audio = *recording->audio;
  if (!recording->analysis->report) return unavailable_output("the decoded channels differ in length");
  const imprints::ImprintReport& report = *recording->analysis->report;

  ReaderOutput out;
  out.status = RunStatus::Done;
  core::Json report_json;
  // A failure to turn the report into JSON does not end the run. The readings are then left out
  // and the run's report is null, but the audio facts and grid areas still go on the record.
  try {
    report_json = imprints::report_to_json(report);
  } catch (const std::exception&) {
    report_json = nullptr;
  }

  // The first channel can speak for all of them, because channels of differing length were turned
  // away above.
  const double samples = audio.channels.empty() ? 0.0 : static_cast<double>(audio.channels.front().size());
  // Written as a negated comparison so that a NaN rate is caught along with zero and negative
  // ones, and the division is never reached. 480000 samples at 48000 Hz give 10 s.
  const double duration_s = audio.channels.empty() || !(audio.sample_rate > 0) ? 0.0 : samples / audio.sample_rate;
  out.values.push_back(whole_recording("audio.rate_hz", number_value(audio.sample_rate, "Hz"), duration_s));
  out.values.push_back(whole_recording("audio.channels", number_value(static_cast<double>(audio.channels.size())),
                                       duration_s));
  // Only the displayed number is rounded; the source window keeps the full duration.
  out.values.push_back(whole_recording("audio.duration_s", number_value(round_significant(duration_s), "s"),
                                       duration_s));
  // Left out when the decoder names no codec. Unlike the three facts above, it is given no time
  // window.
  if (audio.codec) out.values.push_back(filled_slot_value("audio.codec", "", text_value(*audio.codec), Basis::Derived, 1));

  if (report_json.is_object()) {
    auto findings = report_json.find("findings");
    // The shot list is empty, so a shot index in a finding can never match and each reading gets
    // the whole recording as its source.
    if (findings != report_json.end() && findings->is_array())
      for (const auto& f : *findings) out.values.push_back(findings_to_readings(f, duration_s, {}));
  }
  // Reads the report itself and not its JSON, which is why it still works when the conversion
  // failed.
  out.values.push_back(grid_areas_value(report.areas));
  out.report = core::OrderedJson(report_json);
  return out;
}

}  // namespace orv::studio
