#pragma once
// The process-wide budget for decoded samples: half the physical memory, read once.
// A decode never waits while it holds a share, so decodes cannot block each other for
// good: one that cannot grow in place gives its share back and starts again, after
// waiting (holding nothing) for the size it has seen.
#include <cstdint>
#include <string>

namespace orv::imprints {

class SampleBudget {
 public:
  static SampleBudget& process();
  uint64_t limit() const;

  // Waits until `bytes` fit beside what other decodes hold, then holds them.
  // `bytes` must not exceed limit().
  void acquire_waiting(uint64_t bytes);
  // Holds `bytes` more when they fit now; false when they do not.
  bool try_acquire(uint64_t bytes);
  void release(uint64_t bytes);

  // Tests lower the budget; 0 restores half the physical memory.
  static void set_limit_for_tests(uint64_t bytes);
};

// "12.5 MiB" and the like, for the budget's message.
std::string byte_size_text(uint64_t bytes);

}  // namespace orv::imprints
