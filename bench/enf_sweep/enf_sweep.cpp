// The grid check's reliability sweep: seeded recordings whose first sample is
// known by construction, tested against claims that hold it and claims that
// do not, and every answer scored against that truth.
//   orv_enf_sweep [--seeds N] [--threads N] [--cases a,b,...] [--lengths 1,2,...]
//                 [--snr 80,60,...] [--first-seed N] [--music-minutes N] [--details 1]
// Per cell it prints the shares of narrow correct bands (≤ 10 s holding the
// truth), bands ≤ 2 s holding it, wide correct bands, narrow wrong bands (≤ 10 s,
// missing the truth by more than 0.5 s), wide wrong bands, wrong exclusions
// (excluded while the truth lies in the claimed window) and answers without a
// band, and the mean time of one check.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "geocode/enf.hpp"
#include "geocode/enf_fixtures.hpp"
#include "imprints/audio_tests.hpp"
#include "imprints/decode.hpp"
#include "platform/process.hpp"
#include "signals.hpp"

namespace fs = std::filesystem;
using namespace orv;
using namespace orv::geocode;

namespace {

constexpr double kEpoch = 1'720'000'000;  // start of every record
constexpr double kMargin = 3600;          // the claim test's search margin
constexpr double kWindow = 600;           // claimed window
// The record starts this long before the recording. The earliest search begins 11,100 s before the
// truth, in the cases two hours off, so 14,400 s cover it.
constexpr double kBefore = 4 * 3600;      // record before the truth

// CaseKind holds pointers to these two, so they must live as long as the table below.
const sweep::GridKind kRich{"rich", 0.99, 0.003};
const sweep::GridKind kSmooth{"smooth", 0.9995, 0.0005};

enum class Codec { Pcm, Mp3, Aac };

// One scenario of the sweep. run_job looks at edge first, then at claim_offset_s, and places the
// truth inside the claim when neither is set; codec is read only when music is true.
struct CaseKind {
  const char* name;
  const sweep::GridKind* grid;
  double claim_offset_s;   // the claim's centre from the truth (0: truth inside, random place)
  bool edge;               // truth 50 s outside the searched span
  bool outage;             // 10 s outage in the record at the truth
  double record_noise_hz;  // white noise on the record's rows
  double mismatch_hz;      // slow difference between hum and record
  bool music;              // programme over a weak hum at 44.1 or 48 kHz
  Codec codec;
};

// The position of a row enters the seeds in run_job and sets the order of the printed table. A row
// added at the end leaves earlier results as they were; one put in the middle gives the cases
// after it new recordings.
const std::vector<CaseKind> kCases = {
    {"inside", &kRich, 0, false, false, 0, 0, false, Codec::Pcm},
    {"off2h", &kRich, 7200, false, false, 0, 0, false, Codec::Pcm},
    {"edge", &kRich, 0, true, false, 0, 0, false, Codec::Pcm},
    {"outage", &kRich, 0, false, true, 0, 0, false, Codec::Pcm},
    {"smooth", &kSmooth, 0, false, false, 0, 0, false, Codec::Pcm},
    {"smooth-off2h", &kSmooth, 7200, false, false, 0, 0, false, Codec::Pcm},
    {"record-noise", &kRich, 0, false, false, 0.0015, 0, false, Codec::Pcm},
    {"mismatch", &kRich, 0, false, false, 0, 0.0015, false, Codec::Pcm},
    {"music", &kRich, 0, false, false, 0, 0, true, Codec::Pcm},
    {"music-off2h", &kRich, 7200, false, false, 0, 0, true, Codec::Pcm},
    {"music-mp3", &kRich, 0, false, false, 0, 0, true, Codec::Mp3},
    {"music-aac", &kRich, 0, false, false, 0, 0, true, Codec::Aac},
};

// One recording to make and check. kind must point into kCases, because run_job and main subtract
// kCases.data() from it to get the row's index.
struct Job {
  const CaseKind* kind;
  double minutes;
  double snr_db;
  uint64_t seed;
};

// What score needs from one run. The defaults matter: when the codec round trip fails only detail
// is filled in, and the run is counted as an answer without a band that took 0 s.
struct Answer {
  SolutionOutcome outcome = SolutionOutcome::Unmeasured;
  std::optional<BandInterval> band;
  double truth = 0;
  double claim_from = 0, claim_to = 0;
  double seconds = 0;  // check_enf alone
  std::string detail;
};

// Five decimals round the frequency to 0.01 mHz, far below the 1.5 mHz of noise or mismatch that
// some cases add. The stream closes on return, so the file is complete when the path is used.
std::string write_csv(const std::string& path, const sweep::Rows& rows) {
  std::ofstream out(path, std::ios::binary);
  out << "timestamp,frequency_hz\n";
  for (const auto& [t, f] : rows) out << core::shortest_positional(t) << ',' << core::fixed_decimals(f, 5) << '\n';
  return path;
}

// Writes a mono 32-bit float WAV. Fields go out in the byte order of the machine, which has to be
// little-endian as RIFF requires.
void write_wav(const std::string& path, const std::vector<float>& samples, uint32_t rate) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // RIFF sizes are 32 bits. Half an hour at 48 kHz takes 345.6 MB, well within that.
  const auto bytes = static_cast<uint32_t>(samples.size() * 4);
  out.write("RIFF", 4);
  // The size after this field: 4 for WAVE, 8 + 16 for the format chunk and 8 for the data header
  // make 36, plus the samples.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(rate);
  // Bytes a second for one channel of 4-byte samples, 192,000 at 48 kHz.
  u32(rate * 4);
  u16(4);
  u16(32);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// Encodes through ffmpeg and decodes with our own decoder, as a recording would arrive.
std::optional<std::vector<float>> through_codec(const std::vector<float>& samples, uint32_t rate, Codec codec,
                                                const std::string& folder) {
  // File names are fixed, so two jobs must not share a folder at the same time; main gives each
  // thread its own.
  const std::string wav = folder + "/in.wav";
  write_wav(wav, samples, rate);
  const std::string out = folder + (codec == Codec::Mp3 ? "/out.mp3" : "/out.m4a");
  // -nostdin keeps ffmpeg off the terminal while many copies run, and -y lets it replace a file
  // left by an earlier job.
  std::vector<std::string> args = {"-nostdin", "-y", "-loglevel", "error", "-i", wav, "-c:a"};
  if (codec == Codec::Mp3) {
    args.insert(args.end(), {"libmp3lame", "-b:a", "128k", out});
  } else {
    args.insert(args.end(), {"aac", "-b:a", "128k", out});
  }
  const auto ran = platform::run_and_capture("ffmpeg", args);
  if (!ran || !ran->succeeded()) return std::nullopt;
  // Decoded before the files are removed. Both go whether or not the decoding worked, and an empty
  // result tells run_job that the round trip failed.
  auto decoded = imprints::decode_audio_file(out);
  fs::remove(wav);
  fs::remove(out);
  if (!decoded) return std::nullopt;
  return imprints::mix_to_mono(decoded->channels);
}

// Builds one recording whose start is known, a claim and a record to go with it, runs the hum test
// and check_enf, and returns the answer beside the truth. The random choices come from one
// generator, so adding or moving a draw changes those after it.
Answer run_job(const Job& job, const std::string& folder) {
  const CaseKind& k = *job.kind;
  // Every cell draws its own grids and recordings.
  const uint64_t cell =
      (static_cast<uint64_t>(job.kind - kCases.data()) * 1000 + static_cast<uint64_t>(job.snr_db)) * 1000 +
      static_cast<uint64_t>(job.minutes * 10);
  // For off2h at 60 dB and 5 minutes the cell is (1 * 1000 + 60) * 1000 + 50 = 1,060,050, and job
  // seed 1 gives 2,060,053. Cells stay apart while the dB value and the tenths of a minute are
  // below 1000, that is for lengths under 100 minutes.
  const uint64_t seed = job.seed * 1'000'003 + cell;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  const double seconds = job.minutes * 60;
  // Lands 0.3 to 100.2 s after the four hours of lead-in, in steps of 0.1 s.
  const double truth = kEpoch + kBefore + std::floor(u(rng) * 1000) / 10 + 0.3;  // not on the lag grid
  // The claimed window and the searched span.
  double claim_from, claim_to;
  // Puts the claim before the truth in about half the runs and after it in the others, for the
  // cases that use it.
  const double side = u(rng) < 0.5 ? -1 : 1;
  if (k.edge) {
    // The searched span ends (or starts) 50 s short of the truth.
    if (side > 0) {
      // The claim ends 3650 s before the truth; with the margin of 3600 s added, the search stops
      // 50 s short. The truth is then outside the claim, so an exclusion is the right answer.
      claim_to = truth - 50 - kMargin;
      claim_from = claim_to - kWindow;
    } else {
      claim_from = truth + 50 + kMargin;
      claim_to = claim_from + kWindow;
    }
  } else if (k.claim_offset_s > 0) {
    // With 7200 s the claim covers 6900 to 7500 s from the truth, and the margin brings the search
    // no nearer than 3300 s.
    const double centre = truth + side * k.claim_offset_s;
    claim_from = centre - kWindow / 2;
    claim_to = centre + kWindow / 2;
  } else {
    // The claim starts 30 to 570 s before the truth, which keeps the truth at least 30 s from both
    // ends.
    claim_from = truth - kWindow * (0.05 + 0.9 * u(rng));
    claim_to = claim_from + kWindow;
  }
  // Sized at one row a second: 10 minutes of audio get 30,000 rows. The latest search ends about
  // 25,600 s in, and a recording placed there still ends before the record does.
  const auto rows_count = static_cast<size_t>(kBefore * 2 + seconds + 600);
  sweep::Rows rows = sweep::ar1_grid(seed, kEpoch, rows_count, *k.grid, 50);
  const sweep::GridLookup lookup(rows, 50);

  sweep::HumRecipe recipe;
  recipe.first_sample = truth;
  recipe.seconds = seconds;
  // Stays zero in the cases without a mismatch, whatever factor is drawn.
  recipe.mismatch_hz = k.mismatch_hz * (u(rng) < 0.5 ? 1 : 4.0 / 3);  // 1.5 or 2 mHz
  recipe.mismatch_period_s = 300 + 600 * u(rng);
  std::vector<float> audio;
  double rate = 8000;
  if (k.music) {
    rate = u(rng) < 0.5 ? 44100 : 48000;
    recipe.rate = rate;
    recipe.amplitude = std::pow(10.0, -(40 + 10 * u(rng)) / 20);  // −40…−50 dBFS
    // Set from the hum's level before the programme is added, so the dB of a music case describes
    // hum against noise and leaves the programme out.
    recipe.noise_rms = sweep::noise_for_snr(recipe.amplitude, rate, job.snr_db);
    audio = sweep::hum_audio(lookup, recipe, seed + 1);
    const double bpms[] = {90, 100, 120, 128};
    // Four times a number below 1 truncates to 0 to 3; the remainder guards the index should the
    // generator round up to 1.
    const double bpm = bpms[static_cast<size_t>(u(rng) * 4) % 4];
    // The programme is scaled to between 0.50 and 0.25, against a hum of 0.01 to 0.003. It gets a
    // seed of its own, apart from the grid's and the hum's.
    sweep::add_programme(audio, rate, bpm, std::pow(10.0, -(6 + 6 * u(rng)) / 20), seed + 2);
    if (k.codec != Codec::Pcm) {
      auto coded = through_codec(audio, static_cast<uint32_t>(rate), k.codec, folder);
      if (!coded) {
        Answer a;
        a.detail = "the codec round trip failed";
        return a;
      }
      audio = std::move(*coded);
    }
  } else {
    recipe.rate = rate;
    // A plain recording at 8 kHz with the hum at a tenth of full scale, or -20 dB.
    recipe.amplitude = 0.1;
    recipe.noise_rms = sweep::noise_for_snr(recipe.amplitude, rate, job.snr_db);
    audio = sweep::hum_audio(lookup, recipe, seed + 1);
  }

  // What the record says: its own noise, and the outage.
  sweep::Rows record = rows;
  if (k.record_noise_hz > 0) {
    std::normal_distribution<double> g(0, k.record_noise_hz);
    for (auto& r : record) r.second += g(rng);
  }
  if (k.outage) {
    // The gap begins between 20 % and 80 % of the way through, so in a one-minute recording it
    // starts 12 to 48 s in and ends before the audio does. Rows are dropped, not blanked.
    const double at = truth + seconds * (0.2 + 0.6 * u(rng));
    std::erase_if(record, [&](const auto& r) { return r.first > at && r.first < at + 10; });
  }
  const std::string csv = write_csv(folder + "/grid.csv", record);

  const imprints::ImprintsConfig config;
  const imprints::MainsHumTest hum = imprints::mains_hum_test(audio, seconds, rate, config);
  // Stays empty when no hum was tracked, and check_enf is called all the same, so such a recording
  // is scored like the others.
  std::optional<EnfAudio> enf;
  if (hum.tracked) enf = EnfAudio{hum.tracked->best, hum.finding, config};
  // The samples are no longer needed and are freed before the check: ten minutes at 48 kHz hold
  // 115 MB in each thread.
  audio = {};
  const ReferenceDataset dataset = testing::grid_dataset(csv, "urn:sweep:grid");
  // Only check_enf is timed; making the audio, the codec and the hum test stay outside.
  const auto t0 = std::chrono::steady_clock::now();
  const CheckOutcome o =
      check_enf(enf, dataset, 50, claim_from, claim_to, claim_from - kMargin, claim_to + kMargin, EnfSettings{});
  Answer a;
  a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  a.outcome = o.outcome;
  a.band = o.band;
  a.truth = truth;
  a.claim_from = claim_from;
  a.claim_to = claim_to;
  a.detail = o.detail;
  fs::remove(csv);
  return a;
}

// Counts for one case, length and SNR. score adds each run to runs and to one of the other
// counters, except that tight_right repeats some of narrow_right; the shares without it add up to
// 100 %.
struct Cell {
  size_t runs = 0, narrow_right = 0, tight_right = 0, wide_right = 0, narrow_wrong = 0, wide_wrong = 0,
         wrong_exclusion = 0, right_exclusion = 0, no_band = 0;
  double seconds = 0;
  std::string example_wrong;
};

void score(Cell& c, const Answer& a) {
  ++c.runs;
  c.seconds += a.seconds;
  // Judged against the claimed window, not the wider searched span, since the claim is what an
  // exclusion rejects.
  const bool truth_claimed = a.claim_from <= a.truth && a.truth <= a.claim_to;
  if (a.outcome == SolutionOutcome::Band && a.band) {
    const double width = a.band->upper - a.band->lower;
    // Half a second of slack at both ends. A band of 100.0 to 101.5 with the truth at 101.8 counts
    // as narrow and right, but not as tight, because that test below allows no slack.
    const bool holds = a.band->lower - 0.5 <= a.truth && a.truth <= a.band->upper + 0.5;
    const bool narrow = width <= 10;
    if (holds) {
      (narrow ? c.narrow_right : c.wide_right)++;
      if (width <= 2 && a.band->lower <= a.truth && a.truth <= a.band->upper) ++c.tight_right;
    } else {
      (narrow ? c.narrow_wrong : c.wide_wrong)++;
      // Only the first failure of a cell is kept, as an example for the table.
      if (c.example_wrong.empty())
        c.example_wrong =
            fmt::format("{:.1f} s off: {}", std::fabs((a.band->lower + a.band->upper) / 2 - a.truth), a.detail);
    }
  } else if (a.outcome == SolutionOutcome::Excluded) {
    if (truth_claimed) {
      ++c.wrong_exclusion;
      if (c.example_wrong.empty()) c.example_wrong = "wrongly excluded: " + a.detail;
    } else {
      ++c.right_exclusion;
    }
  } else {
    // Reached by the remaining outcomes, and also by a Band outcome that carries no interval.
    ++c.no_band;
  }
}

// Splits at commas. std::stod throws on an item without a number, which ends the program before
// any job starts.
std::vector<double> numbers(const std::string& text) {
  std::vector<double> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(std::stod(item));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Half the hardware threads, but at least one: hardware_concurrency may return 0 when it cannot
  // tell.
  size_t seeds = 20, threads = std::max(1u, std::thread::hardware_concurrency() / 2);
  uint64_t first_seed = 1;
  std::vector<double> lengths = {1, 2, 5, 10, 30}, snrs = {80, 60, 50, 40, 35};
  std::vector<std::string> wanted;
  bool details = false;
  double music_minutes = 10;
  // Options are read as pairs of flag and value, hence the step of two.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--seeds")
      seeds = std::stoul(value);
    else if (flag == "--threads")
      threads = std::stoul(value);
    else if (flag == "--first-seed")
      first_seed = std::stoull(value);
    else if (flag == "--lengths")
      lengths = numbers(value);
    else if (flag == "--snr")
      snrs = numbers(value);
    else if (flag == "--details")
      details = value == "1";
    else if (flag == "--music-minutes")
      music_minutes = std::stod(value);
    else if (flag == "--cases") {
      std::stringstream in(value);
      std::string item;
      while (std::getline(in, item, ',')) wanted.push_back(item);
    } else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  std::vector<Job> jobs;
  for (const auto& kind : kCases) {
    // No --cases means the whole table. A name that matches no row adds no jobs.
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), kind.name) == wanted.end()) continue;
    for (double minutes : lengths) {
      // Programmes at 44.1 or 48 kHz cost the most; half an hour of them adds
      // little to what ten minutes show.
      if (kind.music && minutes > music_minutes) continue;
      for (double snr : snrs)
        for (uint64_t s = first_seed; s < first_seed + seeds; ++s) jobs.push_back({&kind, minutes, snr, s});
    }
  }
  // Long recordings first, so the threads end together.
  std::stable_sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.minutes > b.minutes; });
  // Sized before the threads start and not resized after. Each thread writes only the elements
  // whose index it has claimed, so no lock is needed.
  std::vector<Answer> answers(jobs.size());
  std::atomic<size_t> next{0}, done{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t) {
    // t is captured by value, because the loop changes it while the threads are starting.
    pool.emplace_back([&, t] {
      // Process and thread number keep the fixed file names of run_job apart, also between two
      // sweeps running at once.
      std::string folder =
          (fs::temp_directory_path() / ("orv-enf-sweep-" + std::to_string(getpid()) + "-" + std::to_string(t)))
              .string();
      fs::create_directories(folder);
      // The atomic increment hands each index to one thread. A thread stops at its first index
      // past the end, so next finishes above the number of jobs.
      for (size_t i; (i = next++) < jobs.size();) {
        answers[i] = run_job(jobs[i], folder);
        const size_t n = ++done;
        if (n % 50 == 0) std::fprintf(stderr, "%zu of %zu\n", n, jobs.size());
      }
      fs::remove_all(folder);
    });
  }
  // The joins make the answers visible to this thread; nothing below may read them earlier.
  for (auto& t : pool) t.join();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (details) {
    for (size_t i = 0; i < jobs.size(); ++i) {
      const Answer& a = answers[i];
      // The band is printed relative to the truth, so limits of opposite sign mean that it holds
      // the truth.
      std::printf(
          "%s %.0f min %.0f dB seed %llu: outcome %d, truth %+.1f s from the claim's start%s: %s\n", jobs[i].kind->name,
          jobs[i].minutes, jobs[i].snr_db, static_cast<unsigned long long>(jobs[i].seed), static_cast<int>(a.outcome),
          a.truth - a.claim_from,
          a.band ? fmt::format(", band {:+.2f} … {:+.2f}", a.band->lower - a.truth, a.band->upper - a.truth).c_str()
                 : "",
          a.detail.c_str());
    }
  }
  std::map<std::tuple<size_t, double, double>, Cell> cells;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const size_t kind = static_cast<size_t>(jobs[i].kind - kCases.data());
    // The key sorts the table by case, then by length; the negated SNR puts the cleanest
    // recordings first, and the sign is turned back when the row is printed. Indexing creates a
    // cell on its first answer, so each cell has at least one run to divide by.
    score(cells[{kind, jobs[i].minutes, -jobs[i].snr_db}], answers[i]);
  }
  std::printf("%-13s %5s %4s %4s | %6s %6s %6s | %6s %6s %6s | %6s %6s | %7s\n", "case", "min", "dB", "runs", "narrow",
              "<=2s", "wide", "N-WRG", "W-wrg", "X-WRG", "excl", "none", "check s");
  Cell total;
  for (const auto& [key, c] : cells) {
    const auto& [kind, minutes, snr] = key;
    auto pct = [&](size_t n) { return 100.0 * static_cast<double>(n) / static_cast<double>(c.runs); };
    std::printf(
        "%-13s %5.0f %4.0f %4zu | %5.0f%% %5.0f%% %5.0f%% | %5.0f%% %5.0f%% %5.0f%% | %5.0f%% %5.0f%% | %7.3f\n",
        kCases[kind].name, minutes, -snr, c.runs, pct(c.narrow_right), pct(c.tight_right), pct(c.wide_right),
        pct(c.narrow_wrong), pct(c.wide_wrong), pct(c.wrong_exclusion), pct(c.right_exclusion), pct(c.no_band),
        c.seconds / static_cast<double>(c.runs));
    if (!c.example_wrong.empty()) std::printf("    e.g. %s\n", c.example_wrong.c_str());
    total.runs += c.runs;
    total.narrow_wrong += c.narrow_wrong;
    total.wrong_exclusion += c.wrong_exclusion;
  }
  std::printf("%zu runs in %.0f s on %zu threads: %zu narrow wrong bands, %zu wrong exclusions\n", total.runs, took,
              threads, total.narrow_wrong, total.wrong_exclusion);
  // Fails the run on a narrow wrong band or a wrong exclusion, the two confident errors. Wide
  // wrong bands and missing bands show in the table but leave the status at 0.
  return total.narrow_wrong + total.wrong_exclusion == 0 ? 0 : 1;
}
