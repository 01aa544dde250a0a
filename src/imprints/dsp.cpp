#include "imprints/dsp.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

namespace orv::imprints {

double median_of_finite(std::vector<double> values) {
  std::erase_if(values, [](double v) { return !std::isfinite(v); });
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  // Total order, so -0 sorts before +0 and the result never depends on the input order.
  std::sort(values.begin(), values.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
  size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

}  // namespace orv::imprints
