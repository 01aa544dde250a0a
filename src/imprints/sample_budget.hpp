#pragma once
// The process-wide budget for decoded samples: half the physical memory, read once.
// A decode never waits while it holds a share, so decodes cannot block each other for
// good: one that cannot grow in place gives its share back and starts again, after
// waiting (holding nothing) for the size it has seen. Decoded audio keeps its share
// for as long as anything holds it; audio that is only kept for a later reader can be
// given up (through the reclaimer) when a decode needs the room.
#include <cstdint>
#include <functional>
#include <string>

namespace orv::imprints {

class SampleBudget {
 public:
  static SampleBudget& process();
  uint64_t limit() const;
  // What all shares hold now.
  uint64_t held() const;

  // Waits until `bytes` fit beside what other decodes hold, then holds them.
  // `bytes` must not exceed limit().
  void acquire_waiting(uint64_t bytes);
  // Holds `bytes` more when they fit now; false when they do not.
  bool try_acquire(uint64_t bytes);
  void release(uint64_t bytes);

  // Called, without the budget's lock, when a share does not fit: gives up one kept
  // decode that nobody uses and says whether it did. One for the process; empty: none.
  static void set_reclaimer(std::function<bool()> reclaimer);

  // Tests lower the budget; 0 restores half the physical memory.
  static void set_limit_for_tests(uint64_t bytes);
};

// The share of the budget that one decode holds: given back when it is destroyed, so
// the decoded audio carries it for as long as any holder keeps that audio.
class BudgetShare {
 public:
  explicit BudgetShare(SampleBudget& budget) : budget_(budget) {}
  ~BudgetShare() { budget_.release(held_); }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

  uint64_t held() const { return held_; }
  void wait_for(uint64_t bytes) {
    budget_.acquire_waiting(bytes);
    held_ += bytes;
  }
  bool grow_to(uint64_t bytes) {
    if (bytes <= held_) return true;
    if (!budget_.try_acquire(bytes - held_)) return false;
    held_ = bytes;
    return true;
  }
  void shrink_to(uint64_t bytes) {
    if (bytes >= held_) return;
    budget_.release(held_ - bytes);
    held_ = bytes;
  }

 private:
  SampleBudget& budget_;
  uint64_t held_ = 0;
};

// "12.5 MiB" and the like, for the budget's message.
std::string byte_size_text(uint64_t bytes);

}  // namespace orv::imprints
