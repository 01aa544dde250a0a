/*
 * Turns a workspace path into a byte structure and that structure into JSON. structure_view opens
 * the file, takes its digest and hands both to build_structure along with the registry's cache,
 * stopping at the first step that fails. structure_to_json works on the finished structure alone
 * and needs no file or registry.
 */
#include "studio/workspace/structure_view.hpp"

#include "studio/readers/registry.hpp"
#include "studio/structure/builder.hpp"
#include "studio/workspace/digests.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {

core::Result<std::shared_ptr<const Structure>> structure_view(const ReaderRegistry& registry,
                                                              const std::string& workspace, const std::string& path) {
  auto file = open_workspace_file(workspace, path);
  if (!file) return core::err(file.error());
  auto digest = file_sha256(registry, file->full_path, file->entry);
  if (!digest) return core::err(digest.error());
  return build_structure(registry.structure_cache_ref(), file->full_path, file->entry, *digest);
}

core::Json structure_to_json(const Structure& structure) {
  core::Json out = core::Json::object();
  out["format"] = structure.format;
  core::Json parts = core::Json::array();
  for (const auto& part : structure.parts) {
    core::Json item = core::Json::object();
    item["end"] = part.end;
    item["id"] = part.id;
    item["kind"] = part.kind;
    item["label"] = part.label;
    // A part without a parent still gets the member, as null, so every item has the same six
    // members.
    item["parent"] = part.parent ? core::Json(*part.parent) : core::Json(nullptr);
    item["start"] = part.start;
    parts.push_back(std::move(item));
  }
  out["parts"] = std::move(parts);
  out["truncated"] = structure.truncated;
  write_time_map(out, structure.time_map);
  out["note"] = structure.note ? core::Json(*structure.note) : core::Json(nullptr);
  return out;
}

}  // namespace orv::studio
