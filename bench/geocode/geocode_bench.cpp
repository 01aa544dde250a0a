// The geocode reader's run on a 1-hour 48 kHz recording with a 1-day claimed
// window against a 1 s grid record, beside the same recording's imprints run
// in the same process, timed stage by stage. Goals: the geocode run adds at
// most 30 % to the imprints run (decode and hum track are shared), and the
// peak memory stays within 1.5 times one decoded track.
//   orv_geocode_bench [minutes]   (60 unless given)
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "core/number_text.hpp"
#include "core/time.hpp"
#include "geocode/claim_run.hpp"
#include "geocode/datasets.hpp"
#include "geocode/distribution.hpp"
#include "geocode/sampled_series.hpp"
#include "geocode/sky_checks.hpp"
#include "platform/file_digest.hpp"
#include "studio/readers/catalogue_files.hpp"
#include "studio/readers/geocode_reader.hpp"
#include "studio/readers/imprints_reader.hpp"
#include "studio/structure/file_entry.hpp"

using namespace orv;
using bench::peak_bytes;

namespace {

using Clock = std::chrono::steady_clock;
// Midnight that opens the middle day: the record begins 86400 s before it and the recording 12 h
// after it.
constexpr double kRecordStart = 1'794'700'800;  // 2026-11-15T00:00:00Z
constexpr uint32_t kRate = 48000;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Writes the low byte first whatever the host's byte order, as WAV fields require; bits above the
// given width are dropped.
void put_le(std::ofstream& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The hum written as it is made, so the generator holds no second copy of the track.
void write_hum_wav(const std::string& path, const geocode::SampledSeries& record, double first, double seconds) {
  // The frame count is fixed up front because the header sizes are written before any sample. One
  // hour gives 172,800,000 frames, or 345,600,000 data bytes.
  const auto frames = static_cast<uint64_t>(seconds * kRate);
  std::ofstream out(path, std::ios::binary);
  out << "RIFF";
  // The 36 is what follows this field before the samples: 4 bytes of WAVE, 24 of format chunk and
  // 8 of data chunk header.
  put_le(out, 36 + frames * 2, 4);
  out << "WAVEfmt ";
  put_le(out, 16, 4);
  // The format fields in order: PCM, one channel, sample rate, bytes per second, bytes per frame,
  // bits per sample. The 2-byte frame must agree with the two bytes pushed per sample below.
  put_le(out, 1, 2);
  put_le(out, 1, 2);
  put_le(out, kRate, 4);
  put_le(out, uint64_t{kRate} * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out << "data";
  put_le(out, frames * 2, 4);
  std::mt19937_64 rng(5);
  std::normal_distribution<double> noise(0, 0.003);
  double phase = 0, f = 50;
  std::vector<char> block;
  for (uint64_t n = 0; n < frames; ++n) {
    // The record is read once per second of audio and the value held for 48000 samples, which
    // keeps generation cheap; 50 Hz stands in where the record has no value.
    if (n % kRate == 0) f = geocode::series_value_at(record, first + static_cast<double>(n) / kRate).value_or(50);
    const double y = 0.2 * std::sin(phase) + 0.08 * std::sin(2 * phase + 0.4) + noise(rng);
    // Clamping to ±1 before scaling keeps a noise spike from overflowing the 16-bit sample.
    const auto s = static_cast<int16_t>(std::lround(std::fmax(-1, std::fmin(1, y)) * 32767));
    block.push_back(static_cast<char>(s & 0xff));
    block.push_back(static_cast<char>((s >> 8) & 0xff));
    if (block.size() >= (1u << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
    // The phase carries over each change of f, so the held frequency steps do not break the wave.
    phase = std::fmod(phase + 2 * std::numbers::pi * f / kRate, 2 * std::numbers::pi);
  }
  // Writes the remainder that never filled a 1 MiB block; without it the file would be shorter
  // than its header says.
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// One dataset whose dates span the generated record. It names grid.csv, the file main writes in
// the same folder, so the two names must change together.
const char* kCatalogue = R"ttl(@prefix dcat: <http://www.w3.org/ns/dcat#> .
@prefix dct:  <http://purl.org/dc/terms/> .
@prefix locn: <http://www.w3.org/ns/locn#> .
@prefix geo:  <http://www.opengis.net/ont/geosparql#> .
@prefix xsd:  <http://www.w3.org/2001/XMLSchema#> .
@prefix orv:  <urn:x-orv:vocab#> .
<urn:x-orv:bench/grid> a dcat:Dataset ; dct:title "Bench grid" ;
    dct:spatial [ locn:geometry "POLYGON((-10 35, 30 35, 30 60, -10 60))"^^geo:wktLiteral ] ;
    dct:temporal [ dcat:startDate "2026-11-14"^^xsd:date ; dcat:endDate "2026-11-17"^^xsd:date ] ;
    orv:records <urn:x-orv:bench/grid#ce> ;
    dcat:distribution [ dcat:downloadURL <grid.csv> ; dct:conformsTo orv:GridFrequencyCsv ] .
<urn:x-orv:bench/grid#ce> a orv:SynchronousGrid ; orv:nominal_hz 50 .
)ttl";

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 60;
  // mkdtemp fills in the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/orv-geocode-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string ws = pattern;

  // Three days of record at 1 s; the recording starts at noon of the middle day.
  std::mt19937_64 rng(1);
  std::normal_distribution<double> g;
  // Correlation fades over 30 s, and the kick is sized so the wander settles at a deviation of
  // 0.02 Hz: phi is about 0.967 and kick about 0.0051.
  const double phi = std::exp(-1.0 / 30), kick = 0.02 * std::sqrt(1 - phi * phi);
  std::vector<std::pair<double, double>> rows;
  {
    // The enclosing block closes the stream, so the whole CSV is on disk before a reader opens it.
    std::ofstream csv(ws + "/grid.csv", std::ios::binary);
    csv << "timestamp,frequency_hz\n";
    double x = 0;
    for (int i = 0; i < 3 * 86400; ++i) {
      rows.emplace_back(kRecordStart - 86400 + i, 50 + x);
      // The CSV keeps four decimals while the hum is made from the unrounded rows, so the two
      // differ by up to 0.00005 Hz.
      csv << core::shortest_positional(rows.back().first) << "," << core::fixed_decimals(rows.back().second, 4) << "\n";
      x = phi * x + kick * g(rng);
    }
  }
  std::ofstream(ws + "/grid.ttl", std::ios::binary) << kCatalogue;
  // The 0.35 s puts the start between two rows of the 1 s record.
  const double first = kRecordStart + 12 * 3600 + 0.35;
  const std::string wav = ws + "/hum.wav";
  write_hum_wav(wav, geocode::series_from_samples(rows, 2), first, minutes * 60);
  rows.clear();
  rows.shrink_to_fit();
  // Four bytes per decoded sample: 60 minutes come to 691,200,000 bytes, about 659 MiB.
  const double track_bytes = minutes * 60 * kRate * 4;
  // The peak is a high-water mark that does not fall, so this baseline includes what generating
  // the inputs took.
  const double peak_before = peak_bytes();

  studio::ReaderContext context = bench::claim_context(ws, wav, core::format_timestamp(first - 12 * 3600),
                                                       core::format_timestamp(first + 12 * 3600));

  auto t = Clock::now();
  const studio::Run imprints = studio::run_reader(studio::ImprintsReader{}, context);
  const double imprints_s = seconds_since(t);
  // The finished imprints run has to be in the context before the geocode reader starts, or that
  // reader could not draw on it.
  context.runs["imprints"] = imprints;
  t = Clock::now();
  const studio::Run geocode = studio::run_reader(studio::GeocodeReader{}, context);
  const double geocode_s = seconds_since(t);
  // Read before the stages are repeated below, since their second decode could raise the mark.
  const double peak = peak_bytes();

  // The stages of the geocode run again, one by one, on the same inputs.
  t = Clock::now();
  std::vector<std::string> texts;
  for (const std::string& path : studio::workspace_catalogue_files(ws)) {
    std::ifstream in(path, std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    (void)geocode::load_catalogue_turtle(texts.back(), studio::folder_file_iri(ws));
  }
  // The views point into the strings of texts, so they are made only once that vector has stopped
  // growing.
  const std::vector<std::string_view> views(texts.begin(), texts.end());
  auto merged = geocode::load_merged_catalogue_turtle(views, studio::folder_file_iri(ws));
  const double catalogues_s = seconds_since(t);
  t = Clock::now();
  auto decoded = imprints::decode_audio_file(wav);
  const double decode_s = seconds_since(t);
  t = Clock::now();
  const geocode::ClaimAudioAnalysis analysis =
      geocode::analyse_claim_audio(*decoded, "hum.wav", context.sha256, imprints::ImprintsConfig{});
  const double tracker_s = seconds_since(t);
  // Overwriting the result with an error releases the decoded samples before the remaining stages.
  decoded = core::err("dropped");
  // A failed merge leaves the list empty, and the grid check is then skipped with a default
  // outcome.
  std::vector<geocode::ReferenceDataset> datasets = merged ? merged->datasets : std::vector<geocode::ReferenceDataset>{};
  geocode::confine_dataset_distributions(datasets, ws);
  t = Clock::now();
  geocode::EnfAudio enf{analysis.hum.best, analysis.report->findings[2], imprints::ImprintsConfig{}};
  // The claim reaches 43200 s (12 h) each side of the start, and the outer window 46800 s, one
  // hour more on both sides.
  const geocode::CheckOutcome grid =
      datasets.empty() ? geocode::CheckOutcome{}
                       : geocode::check_enf(enf, datasets[0], 50, first - 43200, first + 43200, first - 46800,
                                            first + 46800, geocode::EnfSettings{});
  const double grid_s = seconds_since(t);
  // Only the time matters here, so both outcomes are discarded.
  t = Clock::now();
  (void)geocode::check_shadow(false, {}, 51.05, 13.74, first - 43200, first + 43200, first - 46800, first + 46800,
                              geocode::ShadowSettings{});
  (void)geocode::check_stars(false, {}, datasets, 51.05, 13.74, 250, first - 46800, first + 46800, std::nullopt,
                             geocode::StarSettings{}, ws);
  const double others_s = seconds_since(t);

  std::printf("recording: %.0f min at %u Hz, claimed window 1 day, grid record 3 days at 1 s\n", minutes, kRate);
  std::printf("imprints run            %8.2f s  (%s)\n", imprints_s, std::string(run_status_name(imprints.status)).c_str());
  // The percentage is the geocode time over the imprints time: 3 s beside 12 s prints 25.
  std::printf("geocode run             %8.2f s  (%s)  adds %.0f %% to the imprints run (goal <= 30 %%)\n", geocode_s,
              std::string(run_status_name(geocode.status)).c_str(), 100 * geocode_s / imprints_s);
  std::printf("  catalogue loads       %8.2f s\n", catalogues_s);
  std::printf("  decode (not repeated) %8.2f s\n", decode_s);
  std::printf("  tracker (not repeated)%8.2f s\n", tracker_s);
  std::printf("  grid match            %8.2f s  (%s)\n", grid_s,
              std::string(geocode::solution_outcome_name(grid.outcome)).c_str());
  std::printf("  other checks          %8.2f s\n", others_s);
  // The ratio sets the whole process peak against one track, not just the growth since the
  // baseline.
  std::printf("peak memory             %8.0f MiB over %.0f MiB before the runs; one decoded track %.0f MiB; "
              "ratio %.2f (goal <= 1.5)\n",
              peak / 1048576, peak_before / 1048576, track_bytes / 1048576, peak / track_bytes);
  std::filesystem::remove_all(ws);
  return 0;
}
