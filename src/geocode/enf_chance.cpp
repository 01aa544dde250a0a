#include "geocode/enf_chance.hpp"

#include <algorithm>
#include <vector>

#include <boost/math/distributions/students_t.hpp>

namespace orv::geocode {

namespace {

// Fewer chance fits than this say too little about how good chance gets.
constexpr uint64_t kMinChanceLags = 16;
constexpr double kMinStretches = 2;
constexpr double kMinSpread = 1e-6;  // of the log mean squares

}  // namespace

double ChanceFits::expected(double mean_square) const {
  if (!judged || !(mean_square > 0)) return judged && mean_square == 0 ? 0 : HUGE_VAL;
  const double z = (std::log(mean_square) - mean_log) / sd_log;
  // A new draw against a sample of `stretches` independent ones.
  const boost::math::students_t t(stretches - 1);
  return stretches * boost::math::cdf(t, z / std::sqrt(1 + 1 / stretches));
}

ChanceFits chance_fits(std::span<const float> scores, double first_lag, double lag_step, double exclude_from,
                       double exclude_to, double span, double least_stretch) {
  ChanceFits c;
  // Runs of consecutive chance lags, as log mean squares.
  std::vector<std::vector<double>> runs(1);
  for (size_t i = 0; i < scores.size(); ++i) {
    const double lag = first_lag + lag_step * static_cast<double>(i);
    const double ms = scores[i];
    const bool chance = std::isfinite(ms) && ms > 0 && (lag < exclude_from || lag > exclude_to);
    if (!chance) {
      if (!runs.back().empty()) runs.emplace_back();
      continue;
    }
    runs.back().push_back(std::log(ms));
  }
  std::vector<double> all;
  for (const auto& r : runs) all.insert(all.end(), r.begin(), r.end());
  c.lags = all.size();
  if (c.lags < kMinChanceLags) return c;
  const double n = static_cast<double>(all.size());
  double mean = 0;
  for (double x : all) mean += x;
  mean /= n;
  double ss = 0;
  for (double x : all) ss += (x - mean) * (x - mean);
  const double sd = std::sqrt(ss / (n - 1));
  c.mean_log = mean;
  c.sd_log = sd;
  // Chance fits all alike (to rounding) say nothing of how far chance reaches.
  if (!(sd > kMinSpread) || !std::isfinite(sd)) return c;

  // The integral scale of the autocorrelation along the lags, up to its
  // first zero, pooled over the runs, each about its own mean: runs on either
  // side of the best may sit at different levels, which is spread, not
  // correlation.
  double scale = 1;
  std::vector<double> means;
  double within = 0;
  for (const auto& r : runs) {
    double m = 0;
    for (double x : r) m += x;
    m = r.empty() ? 0 : m / static_cast<double>(r.size());
    means.push_back(m);
    for (double x : r) within += (x - m) * (x - m);
  }
  const size_t longest = std::max_element(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
                           return a.size() < b.size();
                         })->size();
  // A stretch is at most `span`, so the sum needs no lags past it.
  const auto widest = static_cast<size_t>(std::clamp(span / lag_step, 1.0, 1e6));
  for (size_t k = 1; k < longest && k <= widest && within > 0; ++k) {
    double sum = 0;
    uint64_t pairs = 0;
    for (size_t q = 0; q < runs.size(); ++q) {
      const auto& r = runs[q];
      for (size_t i = 0; i + k < r.size(); ++i) sum += (r[i] - means[q]) * (r[i + k] - means[q]);
      pairs += r.size() > k ? r.size() - k : 0;
    }
    if (pairs == 0) break;
    const double rho = sum / static_cast<double>(pairs) / (within / n);
    if (!(rho > 0)) break;
    scale += 2 * rho;
  }
  const double longest_stretch = std::max(span, lag_step);
  const double stretch = std::clamp(std::fmax(scale * lag_step, least_stretch), lag_step, longest_stretch);
  c.stretches = n * lag_step / stretch;
  c.judged = c.stretches >= kMinStretches;
  return c;
}

}  // namespace orv::geocode
