#pragma once
// The three published tables of the sky computations, read once from the copies
// embedded at build time (tables/*.csv).
#include <array>
#include <cstdint>
#include <vector>

namespace orv::geocode {

// One term of the IAU 1980 nutation series: multipliers of (D, M, M', F, Omega)
// and coefficients in 0.0001".
struct NutationTerm {
  std::array<int8_t, 5> multipliers{};
  double dpsi_sin = 0;
  double dpsi_rate = 0;  // per Julian century
  double deps_cos = 0;
  double deps_rate = 0;
};

// One row of the IERS 2010 zonal-tide table: multipliers of (l, l', F, D, Omega),
// the UT1 coefficients in 1e-4 s and the length-of-day ones in 1e-5 s (kept, unused).
struct ZonalTideRow {
  std::array<int8_t, 5> multipliers{};
  double ut1_sin = 0;
  double ut1_cos = 0;
  double lod_cos = 0;
  double lod_sin = 0;
};

struct LeapSecond {
  double unix_s = 0;        // midnight UTC at which it applies
  int tai_minus_utc_s = 0;  // TAI - UTC from then on
};

// In the tables' order. A table that does not read whole is empty, which the
// tests catch; the texts are fixed at build time.
const std::vector<LeapSecond>& leap_seconds();
const std::vector<NutationTerm>& nutation_terms();
const std::vector<ZonalTideRow>& zonal_tide_rows();

}  // namespace orv::geocode
