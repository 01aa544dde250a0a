#pragma once
// The starter schemas the build carries, and writing them into a workspace's
// `schemas` folder without ever touching a file that is there.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace orv::studio {

struct StarterSchema {
  std::string_view file_name;  // "activity-summary.yaml"
  std::string_view text;       // the YAML, as embedded
};

// The three starters, in the order they are written.
std::span<const StarterSchema> starter_schemas();

// Makes `schemas` in the workspace when missing (refusing one that is a link)
// and creates each offered starter that is not there yet, exclusively and
// atomically. Offered are those the built-in edition's `starters` list names
// without ".yaml"; an empty list offers all three. Gives "schemas/{name}" for
// each file this call wrote, in starter order. Errors: the folder's creation,
// "{} is a link; it is not followed", or a write's (earlier files stay).
core::Result<std::vector<std::string>> write_starter_schemas(std::string workspace);
// The same with the offered list given.
core::Result<std::vector<std::string>> write_starter_schemas(const std::string& workspace,
                                                             const std::vector<std::string>& offered);

core::Json strings_to_json_array(const std::vector<std::string>& texts);

}  // namespace orv::studio
