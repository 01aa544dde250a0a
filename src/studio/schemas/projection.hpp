#pragma once
// One record laid over every class of every schema: per schema slot, whether
// the record holds a value for it, the values as text, why there are none, and
// which readers were involved.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "studio/model/run.hpp"
#include "studio/schemas/schema.hpp"

namespace orv::studio {

inline constexpr std::string_view kUnfilledNoMapping = "no reader fills it; a value can be supplied";
inline constexpr std::string_view kUnfilledNoReader = "no reader of this file fills it";

struct ProjectionRow {
  std::string slot;  // the schema's slot name
  std::string description;
  bool required = false;
  std::optional<std::string> maps_to;
  std::string state;  // "filled", "empty" or "unfilled"
  std::vector<std::string> values;
  std::vector<std::string> reasons;
  std::vector<std::string> readers;  // neighbouring repeats folded
  bool operator==(const ProjectionRow&) const = default;
};

struct Projection {
  std::string schema;  // its name, or its file when the name is empty
  std::string file;
  std::string klass;   // the class's name
  std::string description;
  std::vector<ProjectionRow> rows;
  uint64_t filled = 0;
  uint64_t total = 0;
  bool operator==(const Projection&) const = default;
};

// Schema after schema, class after class; owns copies of all it shows.
std::vector<Projection> project_record(std::span<const Run> runs, const std::vector<Schema>& schemas);

// An array of objects with schema, file, class, description, rows, filled and total.
core::Json projection_to_json(const std::vector<Projection>& projections);

}  // namespace orv::studio
