#pragma once
// The structure view: a workspace file's byte structure and its JSON for the
// interface's tree of parts.
#include <memory>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "studio/structure/structure.hpp"

namespace orv::studio {

struct ReaderRegistry;

// The structure of the workspace file `path`, shared with the registry's
// structure cache (built and cached on a miss). Errors: the texts of
// open_workspace_file and file_sha256; an unknown or damaged format still gives
// a structure, with its note.
core::Result<std::shared_ptr<const Structure>> structure_view(const ReaderRegistry& registry,
                                                              const std::string& workspace, const std::string& path);

// {format, note, parts: [{end, id, kind, label, parent, start}...], time_map,
// truncated}; the fields are left out (the record carries what readers cite).
core::Json structure_to_json(const Structure& structure);

}  // namespace orv::studio
