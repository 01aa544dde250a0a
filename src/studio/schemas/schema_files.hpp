#pragma once
// Finding the LinkML schemas of a workspace: YAML files under its `schemas`
// folder, or with ".linkml." in their names, down to six folder levels.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "studio/readers/reader.hpp"
#include "studio/schemas/schema.hpp"

namespace orv::studio {

inline constexpr int kSchemaWalkDepth = 6;
// Links inside the workspace are walked like their folders; this bounds the
// folders one walk lists however the links loop.
inline constexpr size_t kSchemaWalkFolderLimit = 100000;

// Appends the schema files of `folder` (a folder under `root`, both canonical)
// and its sub-folders below `depth`. Links are followed only when they lead to
// a place inside `root`; a top-level `schemas` link is not followed at all.
void find_schema_files(const std::string& root, const std::string& folder, std::vector<std::string>& paths,
                       int depth);

// Component by component, each compared bytewise; a prefix first.
bool schema_path_less(std::string_view a, std::string_view b);

// Every schema of the workspace, loaded against the catalogue of these
// readers, sorted by file. A `schemas` folder that is a link gives an entry of
// its own whose one problem says it is not followed. Never fails.
std::vector<Schema> find_folder_schemas(std::span<const std::shared_ptr<const Reader>> readers,
                                        const std::string& workspace);
std::vector<Schema> find_folder_schemas(const KnownSlotIds& known, const std::string& workspace);

}  // namespace orv::studio
