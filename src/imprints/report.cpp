/*
 * Runs the four audio tests on one decoded recording, gathers their findings into a report and
 * turns that report into JSON. Work that several tests need is done once: a mono mix for hum and
 * bandwidth, and a count of non-finite samples for the other three. The hum track then selects the
 * grid areas, and the finished findings yield the explanations of what is absent. The tracker's
 * result travels beside the report for callers that want it.
 */
#include "imprints/report.hpp"

#include "imprints/audio_tests.hpp"

namespace orv::imprints {

const std::string_view kImprintsScope =
    "Every finding here reads the same microphone and converter, so none is an independent source of another. A "
    "report with every imprint present does not show the audio was recorded, and one with imprints absent does not "
    "show it was generated: each absence lists the processing that also produces it. Elements describe what a "
    "microphone recording carries; they compare the audio with physics, never with records of a particular place "
    "and time.";

namespace {

// The switch has no default, so a compiler can warn when a new status lacks a name; the last
// return covers a value outside the enum.
std::string_view claim_status_name(ClaimStatus s) {
  switch (s) {
    case ClaimStatus::Consistent:
      return "consistent";
    case ClaimStatus::Contradicted:
      return "contradicted";
    case ClaimStatus::Undecided:
      return "undecided";
  }
  return "undecided";
}

}  // namespace

// The same full run as the tracked form, with the tracker's result dropped.
ImprintReport analyse_audio_imprints(const DecodedAudio& audio, std::string_view name,
                                     const std::optional<std::string>& sha256, const ImprintsConfig& config) {
  return analyse_audio_imprints_tracked(audio, name, sha256, config).report;
}

TrackedImprintReport analyse_audio_imprints_tracked(const DecodedAudio& audio, std::string_view name,
                                                    const std::optional<std::string>& sha256,
                                                    const ImprintsConfig& config) {
  // Checked before mixing, because mix_to_mono would fill a short channel with silence and hide
  // the mismatch.
  require_equal_channel_lengths(audio.channels);
  const double rate = audio.sample_rate;
  const size_t length = audio.channels.empty() ? 0 : audio.channels.front().size();
  // Time follows from the sample count: 96000 samples at 48000 Hz last 2 s. No channels means 0 s.
  const double duration = audio.channels.empty() ? 0.0 : static_cast<double>(length) / rate;
  // One mix serves the hum and the bandwidth tests. A single channel is its own mix (x / 1 is
  // x), so it is read in place rather than copied.
  std::vector<float> mixed;
  if (audio.channels.size() > 1) mixed = mix_to_mono(audio.channels);
  // A view, not a copy: it points into audio or into mixed, so both must stay unchanged until the
  // last test that reads it. With no channels it is empty.
  const std::span<const float> mono =
      audio.channels.size() == 1 ? std::span<const float>(audio.channels.front()) : std::span<const float>(mixed);

  // One pass over the samples serves the three tests that cannot read a sample that is not a
  // number (the hum tracker keeps no point from such frames).
  const NonFiniteSamples non_finite = count_non_finite(audio.channels);

  MainsHumTest hum = mains_hum_test(mono, duration, rate, config);
  ImprintReport report;
  report.engine = std::string(kImprintsEngine);
  report.recording = ImprintRecording{std::string(name), sha256, rate, audio.channels.size(), duration, audio.codec};
  // The push order is the order of the report's findings, whatever order the tests ran in; the hum
  // test has already run but goes third.
  report.findings.push_back(noise_floor_finding(audio, config, non_finite));
  report.findings.push_back(bandwidth_finding(mono, rate, config, non_finite.all));
  report.findings.push_back(std::move(hum.finding));
  report.findings.push_back(stereo_field_finding(audio, config, non_finite));
  // Areas stay empty both when a gate stopped the tracker and when no candidate qualified.
  if (hum.tracked && hum.tracked->best) report.areas = grid_areas_for(hum.tracked->best->nominal_hz);
  // Needs all four findings in place, as the explanations are drawn from them; position carries
  // the progress from one call to the next.
  size_t position = 0;
  while (auto e = next_absence_explanation(report.findings, position)) report.elements.push_back(std::move(*e));
  report.scope = std::string(kImprintsScope);
  // Only hum.finding was moved from above, so hum.tracked is still whole here.
  return {std::move(report), std::move(hum.tracked)};
}

// Builds the inner objects and arrays first, then moves them into the outer one; the report itself
// is only read.
core::Json report_to_json(const ImprintReport& report) {
  core::Json recording = core::Json::object();
  recording["name"] = report.recording.name;
  if (report.recording.sha256) recording["sha256"] = *report.recording.sha256;
  recording["rate_hz"] = core::number_or_null(report.recording.rate_hz);
  recording["channels"] = report.recording.channels;
  recording["duration_s"] = core::number_or_null(report.recording.duration_s);
  if (report.recording.codec) recording["codec"] = *report.recording.codec;

  core::Json findings = core::Json::array();
  for (const ImprintFinding& f : report.findings) findings.push_back(finding_to_json(f));
  // With no matching area this is written as an empty array, not left out like the optional
  // members.
  core::Json areas = core::Json::array();
  for (const GridArea& a : report.areas) {
    core::Json area{{"name", a.name}, {"nominal_hz", core::number_or_null(a.nominal_hz)}};
    core::write_basis(area, a.basis);
    areas.push_back(std::move(area));
  }
  core::Json elements = core::Json::array();
  for (const ElementExplanation& e : report.elements) elements.push_back(explanation_to_json(e));

  core::Json out = core::Json::object();
  out["engine"] = report.engine;
  out["recording"] = std::move(recording);
  out["findings"] = std::move(findings);
  out["areas"] = std::move(areas);
  if (report.claim)
    out["claim"] = core::Json{{"area", report.claim->area},
                              {"claim_status", std::string(claim_status_name(report.claim->claim_status))},
                              {"detail", report.claim->detail}};
  out["elements"] = std::move(elements);
  out["scope"] = report.scope;
  return out;
}

}  // namespace orv::imprints
