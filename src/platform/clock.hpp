#pragma once
#include <cstdint>

namespace orv::platform {

// Wall clock: nanoseconds since the Unix epoch.
int64_t wall_clock_ns();
// Wall clock in Unix seconds with the fraction.
double wall_clock_seconds();
// Monotonic clock in nanoseconds.
int64_t monotonic_ns();
void sleep_ms(int64_t ms);

}  // namespace orv::platform
