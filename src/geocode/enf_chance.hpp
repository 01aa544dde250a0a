#pragma once
// Chance fits: how good a fit the grid record gives by chance away from the
// best one, so a band is given only where the best fit stands out from them.
#include <cmath>
#include <cstdint>
#include <span>

namespace orv::geocode {

// The chance fits of one sweep: the logs of the scores (mean squares, or
// mean squares over a scale) of lags scored in full at a regular spacing, away
// from the best fit's neighbourhood.
struct ChanceFits {
  bool judged = false;    // enough of them to judge a fit against
  uint64_t lags = 0;      // sampled chance lags
  double stretches = 0;   // independent stretches among them
  double mean_log = NAN;  // of the mean squares (Hz²)
  double sd_log = NAN;

  // How many fits with this mean square the stretches would give by chance:
  // the stretches times the chance that one does, from a Student t on the log
  // mean squares (the mean and spread are themselves estimated from them).
  double expected(double mean_square) const;
};

// `scores` holds the score of every `spacing`-th lag of a sweep (NaN where
// the lag could not be scored), the first at `first_lag`, `lag_step` apart;
// lags in [exclude_from, exclude_to] are not chance fits. A stretch is the
// decorrelation length of the log scores along the lags (each run of chance
// lags about its own mean), at least `least_stretch` and at most `span`.
ChanceFits chance_fits(std::span<const float> scores, double first_lag, double lag_step, double exclude_from,
                       double exclude_to, double span, double least_stretch = 0);

}  // namespace orv::geocode
