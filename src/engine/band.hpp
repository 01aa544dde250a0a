#pragma once
// The records that the decision engine shares with the geocode report: an
// interval of a node's values, the node's status and a solution's role.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv::engine {

struct BandInterval {
  double lower = 0;
  double upper = 0;
  bool operator==(const BandInterval&) const = default;
};

enum class NodeStatus : uint8_t { Solved = 0, Undecided = 1, Assumed = 2, Held = 3 };
enum class SolutionRole : uint8_t { Corroborating = 0, Declined = 1, Open = 2 };

// "solved", "undecided", "assumed", "held".
std::string_view node_status_name(NodeStatus status);
// "corroborating", "declined", "open".
std::string_view solution_role_name(SolutionRole role);

// A broken invariant of the engine's input or of its own steps. Thrown, never
// asserted: the reader's run catches it and reports an internal error.
class InternalError : public std::logic_error {
 public:
  explicit InternalError(const std::string& what) : std::logic_error(what) {}
};

}  // namespace orv::engine
