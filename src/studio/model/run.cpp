/*
 * Gives each run status a lower-case name and a capitalised label, and reads the names back. A new
 * status has to be added to all three functions.
 */
#include "studio/model/run.hpp"

namespace orv::studio {

std::string_view run_status_name(RunStatus status) {
  switch (status) {
    case RunStatus::Done: return "done";
    case RunStatus::Running: return "running";
    case RunStatus::Unavailable: return "unavailable";
    case RunStatus::Waiting: return "waiting";
  }
  // Reached only by a number that is no enumerator. Without a default case, a compiler can warn
  // when the switch misses a status.
  return "unavailable";
}

std::string_view run_status_label(RunStatus status) {
  switch (status) {
    case RunStatus::Done: return "Done";
    case RunStatus::Running: return "Running";
    case RunStatus::Unavailable: return "Unavailable";
    case RunStatus::Waiting: return "Waiting";
  }
  return "Unavailable";
}

// The match is exact, so the label "Done" is not read as a status.
std::optional<RunStatus> run_status_from_name(std::string_view name) {
  if (name == "done") return RunStatus::Done;
  if (name == "running") return RunStatus::Running;
  if (name == "unavailable") return RunStatus::Unavailable;
  if (name == "waiting") return RunStatus::Waiting;
  return std::nullopt;
}

// Every member is a value type, so the copy is deep; the report's members keep their order.
Run clone_run(const Run& run) { return Run(run); }

}  // namespace orv::studio
