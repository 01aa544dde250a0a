/*
 * Runs the whole audio analysis on synthetic recordings and checks the report and its JSON form.
 * The findings come in a fixed order (noise floor, bandwidth, hum, stereo field), which the tests
 * rely on when they index them. The hum finding also decides the list of grid areas: a hum that is
 * present fills it, and an absent or untestable one leaves it empty. The JSON tests pin member
 * order, optional fields and the handling of numbers that are not finite. One test goes through a
 * written and decoded wave file instead of samples in memory.
 */
#include "imprints/report.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/number_text.hpp"
#include "imprints/audio_tests.hpp"
#include "audio_fixtures.hpp"
#include "synth.hpp"

namespace orv::imprints {
namespace {

using Strings = std::vector<std::string>;

// A stereo recording of hum (-30 dBFS fundamental, 2nd and 3rd harmonics 10 dB down, wandering
// by +-20 mHz) over independent -70 dBFS noise in each channel.
DecodedAudio hum_recording(double nominal, double rate, double seconds) {
  const size_t n = static_cast<size_t>(rate * seconds);
  std::vector<float> hum(n, 0.0f);
  const double a = synth::dbfs(-30);
  synth::add_hum(hum, rate, nominal, 0.02, 40, {a, a * synth::dbfs(-10), a * synth::dbfs(-10)});
  std::vector<std::vector<float>> channels;
  // Both channels get the same hum but differently seeded noise, so the hum is common to them and
  // the noise is not.
  for (uint64_t seed : {11u, 12u}) {
    auto ch = synth::noise(n, synth::dbfs(-70), seed);
    for (size_t i = 0; i < n; ++i) ch[i] += hum[i];
    channels.push_back(std::move(ch));
  }
  DecodedAudio audio = synth::audio(std::move(channels), rate);
  audio.codec = "pcm_f32le";
  return audio;
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(AnalyseAudioImprints, HumAtFiftyAndSixtyHertz) {
  struct Case {
    double nominal;
    size_t areas;
    const char* first_area;
  } cases[] = {{50, 48, "United Kingdom"}, {60, 22, "United States"}};
  for (const Case& c : cases) {
    // Two minutes are well beyond the 30 s from which wander is tested, so the detail must include
    // a wander note.
    const ImprintReport r = analyse_audio_imprints(hum_recording(c.nominal, 8000, 120), "hum.wav", "ab12", {});
    ASSERT_EQ(r.findings.size(), 4u);
    const ImprintFinding& hum = r.findings[2];
    EXPECT_EQ(hum.signature, "mains_hum");
    EXPECT_EQ(hum.reading, ImprintReading::Present) << hum.detail;
    // The harmonic number is left open, because which one tracks best depends on the noise. For
    // the same reason either form of harmonic note is accepted below.
    EXPECT_TRUE(hum.detail.starts_with(core::shortest_positional(c.nominal) + " Hz nominal, harmonic ")) << hum.detail;
    EXPECT_TRUE(holds(hum.detail, " moves with it (slope ") || holds(hum.detail, " agrees (RMS ")) << hum.detail;
    EXPECT_TRUE(holds(hum.detail, "; wanders ")) << hum.detail;
    // More than three measures means that at least one other harmonic was compared with the best
    // one.
    EXPECT_GT(hum.measures.size(), 3u);
    // The wander measure brackets the +-20 mHz swing.
    EXPECT_LT(hum.measures[2].lower, 0.04);
    EXPECT_GT(hum.measures[2].upper, 0.04);
    ASSERT_EQ(r.areas.size(), c.areas);
    EXPECT_EQ(r.areas.front().name, c.first_area);
    EXPECT_EQ(r.recording.channels, 2u);
    EXPECT_EQ(r.recording.duration_s, 120.0);
    EXPECT_EQ(r.recording.codec, "pcm_f32le");
  }
}

TEST(AnalyseAudioImprints, NoHumIsAbsentAndExplained) {
  const DecodedAudio audio = synth::audio({synth::noise(8000 * 20, synth::dbfs(-50), 3)}, 8000);
  const ImprintReport r = analyse_audio_imprints(audio, "quiet.wav", std::nullopt, {});
  const ImprintFinding& hum = r.findings[2];
  EXPECT_EQ(hum.outcome, ImprintOutcome::NoSignal);
  EXPECT_EQ(hum.reading, ImprintReading::Absent);
  EXPECT_TRUE(hum.detail.starts_with("no harmonic of 50 or 60 Hz forms a track (")) << hum.detail;
  EXPECT_EQ(hum.also_from, (Strings{"battery-powered equipment away from mains", "hum removal",
                                    "notch or high-pass filtering", "close-miking", "heavy filtering"}));
  EXPECT_TRUE(r.areas.empty());
  bool explained = false;
  // An element explaining a finding repeats its detail as the observation, so the two texts must
  // match exactly.
  for (const auto& e : r.elements) explained |= e.signature == "mains_hum" && e.observed == hum.detail;
  EXPECT_TRUE(explained);
  EXPECT_EQ(r.findings[3].detail, "one channel");
}

TEST(AnalyseAudioImprints, OneChannelReadsAsItsOwnMix) {
  std::vector<float> x = synth::noise(8000 * 12, synth::dbfs(-40), 6);
  synth::add_hum(x, 8000, 50, 0.02, 40, {synth::dbfs(-30)});
  // One bad sample makes sure that the report and the direct calls treat such input alike.
  x[100] = std::nanf("");
  const DecodedAudio audio = synth::audio({x}, 8000);
  const ImprintReport r = analyse_audio_imprints(audio, "mono.wav", std::nullopt, {});
  const std::vector<float> mono = mix_to_mono(audio.channels);
  // Comparing the JSON forms covers all the written members at once. The length and rate passed to
  // the direct calls must be those of the audio: 96000 samples at 8000 Hz are 12 s.
  EXPECT_EQ(finding_to_json(r.findings[1]), finding_to_json(bandwidth_finding(mono, 8000, {})));
  EXPECT_EQ(finding_to_json(r.findings[2]), finding_to_json(mains_hum_test(mono, 12, 8000, {}).finding));
}

TEST(AnalyseAudioImprints, TooShortForTheHumGivesNoAreas) {
  // 79000 samples at 10000 Hz last 7.9 s. The rate is far above what the hum needs, so only the
  // duration holds the test back.
  const DecodedAudio audio = synth::audio({synth::noise(79000, 0.01, 4)}, 10000);
  const ImprintReport r = analyse_audio_imprints(audio, "short.wav", std::nullopt, {});
  EXPECT_EQ(r.findings[2].detail, "7.9 s of audio; 8 s needed for two frames");
  EXPECT_TRUE(r.areas.empty());
}

TEST(ReportJson, SortedMembersAndOptionalRecordingFields) {
  std::vector<float> x = synth::noise(48000, synth::dbfs(-60), 5);
  // Two identical channels give the stereo field something to explain, and one second is too short
  // for the hum test, which is why the areas are empty in the text below.
  const DecodedAudio audio = synth::audio({x, x}, 48000);
  const ImprintReport r = analyse_audio_imprints(audio, "two.wav", std::nullopt, {});
  const std::string text = core::write_json(report_to_json(r));
  EXPECT_TRUE(text.starts_with(R"({"areas":[],"elements":[)")) << text.substr(0, 80);
  EXPECT_TRUE(holds(text, R"("engine":"orv-imprints 0.1.0","findings":[{)"));
  // Neither a codec nor a hash is set, so both members are left out rather than written as empty.
  // Whole numbers keep their ".0" because they are floating-point fields.
  EXPECT_TRUE(holds(text, R"("recording":{"channels":2,"duration_s":1.0,"name":"two.wav","rate_hz":48000.0},)"));
  EXPECT_TRUE(text.ends_with(",\"scope\":\"" + std::string(kImprintsScope) + "\"}"));
  EXPECT_FALSE(holds(text, "\"claim\""));
  const core::Json j = report_to_json(r);
  ASSERT_EQ(j["findings"].size(), 4u);
  const Strings order{"noise_floor", "bandwidth", "mains_hum", "spatial_field"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(j["findings"][i]["signature"], order[i]);
  EXPECT_EQ(j["elements"].back()["signature"], "spatial_field");  // dual mono

  // A copy with the optional fields filled in, so the same report is seen both with and without
  // them.
  ImprintReport full = r;
  full.recording.sha256 = std::string(64, 'a');
  full.recording.codec = "flac";
  full.areas = grid_areas_for(60);
  full.claim = ImprintClaim{"Canada", ClaimStatus::Contradicted, "d"};
  const core::Json k = report_to_json(full);
  EXPECT_EQ(k["recording"]["sha256"], std::string(64, 'a'));
  EXPECT_EQ(k["recording"]["codec"], "flac");
  EXPECT_EQ(core::write_json(k["areas"][0]), R"({"basis":"stated","name":"United States","nominal_hz":60.0})");
  EXPECT_EQ(core::write_json(k["claim"]), R"({"area":"Canada","claim_status":"contradicted","detail":"d"})");
}

TEST(ReportJson, NumbersThatAreNotFiniteAreNullInTheTree) {
  // Built by hand, so that values which are not finite can be put in a rate, a duration, an area
  // and a measure.
  ImprintReport r;
  r.recording.rate_hz = std::numeric_limits<double>::quiet_NaN();
  r.recording.duration_s = std::numeric_limits<double>::infinity();
  r.areas = grid_areas_for(50);
  r.areas[0].nominal_hz = -std::numeric_limits<double>::infinity();
  ImprintFinding f = make_imprint_finding("mains_hum", "m", ImprintOutcome::Reading, ImprintReading::Present, "");
  f.measures.push_back(make_measure("correlation", std::nan(""), std::nan(""), "1"));
  r.findings.push_back(f);
  // JSON has no NaN or infinity. The checks look at the tree, not the text, so the nulls must
  // already be there before anything is written.
  const core::Json j = report_to_json(r);
  EXPECT_TRUE(j["recording"]["rate_hz"].is_null());
  EXPECT_TRUE(j["recording"]["duration_s"].is_null());
  EXPECT_TRUE(j["areas"][0]["nominal_hz"].is_null());
  EXPECT_TRUE(j["findings"][0]["measures"][0]["band"]["lower"].is_null());
  EXPECT_TRUE(j["findings"][0]["measures"][0]["band"]["upper"].is_null());
}

TEST(AnalyseAudioImprints, DecodedWaveFileOfSixtyHertzHum) {
  const DecodedAudio made = hum_recording(60, 8000, 60);
  std::vector<int16_t> frames;
  // Wave data is interleaved, so the channels form the inner loop. The three partials peak at
  // about 0.0316 + 0.01 + 0.01 = 0.052 of full scale, and the noise is far smaller, so the scaled
  // values fit in 16 bits.
  for (size_t i = 0; i < made.channels[0].size(); ++i)
    for (const auto& ch : made.channels) frames.push_back(static_cast<int16_t>(std::lround(ch[i] * 32767.0)));
  testing::TempFolder folder;
  const std::string path = folder.file("hum.wav");
  testing::write_file(path, testing::wav_bytes(1, 16, 2, 8000, testing::s16_data(frames)));
  auto decoded = decode_audio_file(path);
  ASSERT_TRUE(decoded) << decoded.error();
  const ImprintReport r = analyse_audio_imprints(*decoded, "hum.wav", std::string(64, 'f'), {});
  EXPECT_EQ(r.findings[2].reading, ImprintReading::Present) << r.findings[2].detail;
  EXPECT_EQ(r.areas.size(), 22u);
  const core::Json j = report_to_json(r);
  // The codec is the one the decoder found in the file, not the "pcm_f32le" that hum_recording put
  // on the samples in memory.
  EXPECT_EQ(core::write_json(j["recording"]),
            R"({"channels":2,"codec":"pcm_s16le","duration_s":60.0,"name":"hum.wav","rate_hz":8000.0,"sha256":")" +
                std::string(64, 'f') + R"("})");
  EXPECT_EQ(j["areas"][21]["name"], "Japan (west)");
}

TEST(AnalyseAudioImprints, UnequalChannelsAreAnInternalError) {
  // The channels are far too short for the hum test as well, yet the call must throw instead of
  // reporting that.
  const DecodedAudio audio = synth::audio({std::vector<float>(100), std::vector<float>(99)}, 8000);
  EXPECT_THROW(analyse_audio_imprints(audio, "x", std::nullopt, {}), std::logic_error);
}

}  // namespace
}  // namespace orv::imprints
