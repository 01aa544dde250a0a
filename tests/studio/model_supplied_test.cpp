/*
 * Checks how a supplied entry's time becomes whole milliseconds and how those milliseconds take
 * part in its key. supplied_at_ms rounds, saturates and maps NaN to 0; supplied_key combines the
 * result with the file's digest and the slot, so entries are told apart by millisecond and not by
 * the raw double.
 */
#include "studio/model/supplied.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orv::studio {
namespace {

struct MsCase {
  double at;
  int64_t ms;
};

// Each MsCase in the Times list becomes a test of its own.
class SuppliedAtMs : public ::testing::TestWithParam<MsCase> {};

TEST_P(SuppliedAtMs, RoundsHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(supplied_at_ms(GetParam().at), GetParam().ms) << GetParam().at;
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

INSTANTIATE_TEST_SUITE_P(Times, SuppliedAtMs,
                         ::testing::Values(MsCase{0.0, 0}, MsCase{0.125, 125}, MsCase{1763208000.25, 1763208000250},
                                           // 2.0625 and its thousandfold are exact, so these are true halves.
                                           MsCase{2.0625, 2063}, MsCase{-2.0625, -2063}, MsCase{0.0004, 0},
                                           MsCase{std::nan(""), 0}, MsCase{kInf, kMax}, MsCase{-kInf, kMin},
                                           MsCase{1e300, kMax}, MsCase{-1e300, kMin}));

// The digest is padded to 64 characters, and only slot and time vary between calls.
Supplied entry(std::string slot, double at) {
  return Supplied{"ab" + std::string(62, '0'), "a.wav", std::move(slot), "1", std::nullopt, std::nullopt, at};
}

TEST(SuppliedKey, SameMillisecondSharesTheKey) {
  // 1000.0001 s and 1000.0004 s are 1000000.1 and 1000000.4 ms; both round to 1000000.
  Supplied first = entry("claim.place", 1000.0001);
  Supplied second = entry("claim.place", 1000.0004);
  // Value, path and who may differ without changing the key.
  second.value = "something else";
  second.path = "moved/a.wav";
  second.who = "ana";
  EXPECT_EQ(supplied_key(first), supplied_key(second));
  EXPECT_EQ(supplied_key(first).at_ms, 1000000);

  // 1000.002 s is 1000002 ms, two past the first entry, so the key must differ.
  EXPECT_NE(supplied_key(first), supplied_key(entry("claim.place", 1000.002)));
  EXPECT_NE(supplied_key(first), supplied_key(entry("claim.to", 1000.0001)));
  Supplied other_file = first;
  other_file.sha256[0] = 'c';
  EXPECT_NE(supplied_key(first), supplied_key(other_file));
}

TEST(SuppliedKey, AnAtThatIsNotANumberHasZeroMilliseconds) {
  EXPECT_EQ(supplied_key(entry("note", std::nan(""))).at_ms, 0);
  // A raw NaN would not equal even itself; as 0 ms it gives a key that can be compared and found
  // again.
  EXPECT_EQ(supplied_key(entry("note", std::nan(""))), supplied_key(entry("note", 0.0)));
}

}  // namespace
}  // namespace orv::studio
