/*
 * Gives each node status and solution role the fixed lower-case word that names it; a value
 * outside the enumerators leaves the switch and reads "undecided" or "open".
 */
#include "engine/band.hpp"

namespace orv::engine {

std::string_view node_status_name(NodeStatus status) {
  switch (status) {
    case NodeStatus::Solved: return "solved";
    case NodeStatus::Undecided: return "undecided";
    case NodeStatus::Assumed: return "assumed";
    case NodeStatus::Held: return "held";
  }
  return "undecided";
}

std::string_view solution_role_name(SolutionRole role) {
  switch (role) {
    case SolutionRole::Corroborating: return "corroborating";
    case SolutionRole::Declined: return "declined";
    case SolutionRole::Open: return "open";
  }
  return "open";
}

}  // namespace orv::engine
