/*
 * Reads the system clocks and sleeps; the wall clock can be set back or forward, so elapsed time
 * should be measured with monotonic_ns.
 */
#include "platform/clock.hpp"

#include <time.h>

namespace orv::platform {

int64_t wall_clock_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double wall_clock_seconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int64_t monotonic_ns() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  struct timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  // When a signal cuts the sleep short, nanosleep writes the time left into ts, so the next round
  // sleeps just the rest.
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace orv::platform
