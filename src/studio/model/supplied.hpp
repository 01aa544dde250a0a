#pragma once
// One value a person attached to a file. It belongs to the file's digest, so it
// follows the content and not the name.
#include <cstdint>
#include <optional>
#include <string>

namespace orv::studio {

struct Supplied {
  std::string sha256;  // the file's digest, 64 lower-case hex digits
  std::string path;    // workspace-relative, '/' separators; information only, never matched
  std::string slot;    // need not be in the slot catalogue
  std::string value;   // as typed, trimmed; typed by the slot's range at assembly
  std::optional<std::string> note;
  std::optional<std::string> who;
  double at = 0;  // Unix seconds with the fraction
  bool operator==(const Supplied&) const = default;
};

// round(at × 1000), halves away from zero, saturated to 64 bits; not a number
// gives 0. The last part of a supplied value's IRI and what an unsupply names.
int64_t supplied_at_ms(double at);

// What identifies an entry. The same slot supplied twice is two entries unless
// both land in the same millisecond.
struct SuppliedKey {
  std::string sha256;
  std::string slot;
  int64_t at_ms = 0;
  bool operator==(const SuppliedKey&) const = default;
  auto operator<=>(const SuppliedKey&) const = default;
};

SuppliedKey supplied_key(const Supplied& entry);

}  // namespace orv::studio
