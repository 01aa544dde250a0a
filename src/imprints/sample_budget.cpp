#include "imprints/sample_budget.hpp"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

namespace orv::imprints {

namespace {

struct State {
  std::mutex mutex;
  std::condition_variable freed;
  uint64_t limit = 0;
  uint64_t held = 0;
};

uint64_t half_physical_memory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return uint64_t{1} << 32;  // 4 GiB when the system does not say
  return static_cast<uint64_t>(pages) / 2 * static_cast<uint64_t>(page);
}

State& state() {
  static State* s = [] {
    auto* st = new State;
    st->limit = half_physical_memory();
    return st;
  }();
  return *s;
}

}  // namespace

SampleBudget& SampleBudget::process() {
  static SampleBudget budget;
  return budget;
}

uint64_t SampleBudget::limit() const {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.limit;
}

void SampleBudget::acquire_waiting(uint64_t bytes) {
  auto& s = state();
  std::unique_lock lock(s.mutex);
  s.freed.wait(lock, [&] { return s.held <= s.limit && bytes <= s.limit - s.held; });
  s.held += bytes;
}

bool SampleBudget::try_acquire(uint64_t bytes) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.held > s.limit || bytes > s.limit - s.held) return false;
  s.held += bytes;
  return true;
}

void SampleBudget::release(uint64_t bytes) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.held -= std::min(bytes, s.held);
  }
  s.freed.notify_all();
}

void SampleBudget::set_limit_for_tests(uint64_t bytes) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    s.limit = bytes == 0 ? half_physical_memory() : bytes;
  }
  s.freed.notify_all();
}

std::string byte_size_text(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  double v = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  while (v >= 1024.0 && unit + 1 < std::size(kUnits)) {
    v /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", v, kUnits[unit]);
}

}  // namespace orv::imprints
