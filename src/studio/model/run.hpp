#pragma once
// One reader's run over one file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "studio/model/slot_value.hpp"

namespace orv::studio {

enum class RunStatus : uint8_t { Done = 0, Running = 1, Unavailable = 2, Waiting = 3 };

// "done", "running", "unavailable" or "waiting".
std::string_view run_status_name(RunStatus status);
// "Done", "Running", "Unavailable" or "Waiting", as the command line prints a status.
std::string_view run_status_label(RunStatus status);
std::optional<RunStatus> run_status_from_name(std::string_view name);

struct Run {
  std::string reader;   // the reader's id, such as "file"
  std::string version;  // the reader's version text
  RunStatus status = RunStatus::Done;
  std::optional<std::string> message;  // about the run as a whole
  std::vector<SlotValue> values;
  uint64_t elapsed_ms = 0;
  std::string inputs;  // the inputs fingerprint the run was made for
  std::optional<core::OrderedJson> report;  // the reader's own report, members in their order
  bool operator==(const Run&) const = default;
};

// A deep copy: the cache, the context's earlier runs and each record own theirs.
Run clone_run(const Run& run);

}  // namespace orv::studio
