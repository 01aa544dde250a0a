/*
 * Keeps a process-wide count of bytes held against a limit, by default half the physical memory.
 * Callers take a share before use, either waiting for room or being refused, and give the same
 * number back through release. When a request does not fit, a registered reclaimer is asked to
 * give up one kept decode at a time, and the request is tried again. All of this shares one state
 * behind one mutex.
 */
#include "imprints/sample_budget.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>

namespace orv::imprints {

namespace {

// The mutex guards every other field; freed is signalled when held falls or the limit is set.
struct State {
  std::mutex mutex;
  std::condition_variable freed;
  uint64_t limit = 0;
  uint64_t held = 0;
  std::function<bool()> reclaimer;
};

// How often a waiting decode looks again for kept audio that nobody uses any more:
// letting go of such audio frees no share, so it wakes no waiter.
constexpr auto kReclaimLook = std::chrono::milliseconds(100);

uint64_t half_physical_memory() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return uint64_t{1} << 32;  // 4 GiB when the system does not say
  // Halving before multiplying keeps the product small: 4194304 pages of 4096 bytes give 2097152 *
  // 4096, or 8 GiB.
  return static_cast<uint64_t>(pages) / 2 * static_cast<uint64_t>(page);
}

State& state() {
  // Never deleted, so a release made while static objects are being destroyed still finds a live
  // mutex.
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

uint64_t SampleBudget::held() const {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.held;
}

namespace {

// Call with the mutex held. The limit can be set below held, so that is tested first; otherwise
// the subtraction would wrap. With limit 100 and held 70, 30 fits and 31 does not.
bool fits(const State& s, uint64_t bytes) { return s.held <= s.limit && bytes <= s.limit - s.held; }

// One kept decode given up, outside the budget's lock (its share comes back through release).
bool reclaim_one(State& s) {
  std::function<bool()> reclaimer;
  {
    // Copies the function under the lock and calls it after: a release from inside it would
    // otherwise deadlock on this mutex.
    std::lock_guard lock(s.mutex);
    reclaimer = s.reclaimer;
  }
  return reclaimer && reclaimer();
}

}  // namespace

// A request larger than the limit keeps waiting until the limit is raised, so callers must compare
// it with limit() first.
void SampleBudget::acquire_waiting(uint64_t bytes) {
  auto& s = state();
  for (;;) {
    {
      std::unique_lock lock(s.mutex);
      if (fits(s, bytes)) {
        s.held += bytes;
        return;
      }
    }
    // Goes back to the test rather than taking the room, since another thread may have got there
    // first.
    if (reclaim_one(s)) continue;
    std::unique_lock lock(s.mutex);
    // The test and the addition happen under one lock, so no other thread can take the room
    // between them. A timeout leads back to the reclaimer.
    if (s.freed.wait_for(lock, kReclaimLook, [&] { return fits(s, bytes); })) {
      s.held += bytes;
      return;
    }
  }
}

// Refuses only once the reclaimer has nothing more to give up; until then each success earns
// another try.
bool SampleBudget::try_acquire(uint64_t bytes) {
  auto& s = state();
  for (;;) {
    {
      std::lock_guard lock(s.mutex);
      if (fits(s, bytes)) {
        s.held += bytes;
        return true;
      }
    }
    if (!reclaim_one(s)) return false;
  }
}

void SampleBudget::set_reclaimer(std::function<bool()> reclaimer) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.reclaimer = std::move(reclaimer);
}

void SampleBudget::release(uint64_t bytes) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    // Clamped so that giving back too much stops at 0 instead of wrapping to a huge count.
    s.held -= std::min(bytes, s.held);
  }
  // Wakes all waiters, because they want different amounts and the one woken alone might not fit.
  s.freed.notify_all();
}

void SampleBudget::set_limit_for_tests(uint64_t bytes) {
  auto& s = state();
  {
    std::lock_guard lock(s.mutex);
    // 0 restores the default. Shares already held stay held, even above a lower limit.
    s.limit = bytes == 0 ? half_physical_memory() : bytes;
  }
  s.freed.notify_all();
}

std::string byte_size_text(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  double v = static_cast<double>(bytes) / 1024.0;
  size_t unit = 0;
  // Stops at the last unit: 1536 bytes read as 1.5 KiB, and 2^60 bytes as 1024.0 PiB.
  while (v >= 1024.0 && unit + 1 < std::size(kUnits)) {
    v /= 1024.0;
    ++unit;
  }
  return fmt::format("{:.1f} {}", v, kUnits[unit]);
}

}  // namespace orv::imprints
