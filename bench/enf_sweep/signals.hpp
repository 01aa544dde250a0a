#pragma once
// The reliability sweep's generator: seeded grid records and the recordings
// that follow them, so every answer can be scored against a truth known by
// construction.
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace orv::sweep {

using Rows = std::vector<std::pair<double, double>>;  // Unix seconds, Hz

// An AR(1) grid frequency at 1 s: x ← a·x + e, e ~ N(0, innovation), started
// from its stationary spread.
struct GridKind {
  const char* name;
  double ar;
  double innovation_hz;
};
Rows ar1_grid(uint64_t seed, double start, size_t rows, const GridKind& kind, double nominal_hz);

// The grid frequency at t, linearly interpolated (the nominal outside the rows).
class GridLookup {
 public:
  GridLookup(const Rows& rows, double nominal_hz) : rows_(rows), nominal_(nominal_hz) {}
  double at(double t) const;

 private:
  const Rows& rows_;
  double nominal_;
};

struct HumRecipe {
  double rate = 8000;
  double first_sample = 0;  // Unix seconds of sample 0
  double seconds = 60;
  double amplitude = 0.1;  // peak of the fundamental
  double second = 0.5;     // second harmonic relative to the fundamental
  double third = 0.3;      // third harmonic relative to the fundamental
  double noise_rms = 0;    // white noise added
  double mismatch_hz = 0;  // a slow sinusoidal difference between hum and record
  double mismatch_period_s = 600;
};
// The hum of a grid whose instantaneous frequency follows the record.
std::vector<float> hum_audio(const GridLookup& grid, const HumRecipe& hum, uint64_t seed);

// A music-like programme (chords with vibrato and a bass line, kick, snare and
// hi-hat) added to `samples`, scaled so the sum's programme peaks at `peak`.
void add_programme(std::vector<float>& samples, double rate, double bpm, double peak, uint64_t seed);

// The white-noise RMS that gives `snr_db` for a tone of peak `amplitude` in a 1 Hz band.
double noise_for_snr(double amplitude, double rate, double snr_db);

}  // namespace orv::sweep
