/*
 * Collects the schema files of a workspace by a depth-first walk, then loads them in path order.
 * find_folder_schemas() first resolves the workspace to its canonical path, since both the link
 * check and the cutting of relative paths depend on it; a workspace that cannot be resolved gives
 * an empty list. The walk gathers full paths only, and load_linkml_schema() turns each one into an
 * entry. A linked `schemas` folder is passed over by the walk and gets its entry at the end.
 */
#include "studio/schemas/schema_files.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {
namespace {

constexpr std::string_view kSchemasFolder = "schemas";

// `a.linkml.yaml` is taken anywhere, `a.yaml` only under `schemas`. The comparison is
// case-sensitive.
bool is_schema_name(std::string_view name, bool under_schemas) {
  if (!name.ends_with(".yaml") && !name.ends_with(".yml")) return false;
  return under_schemas || name.find(".linkml.") != std::string_view::npos;
}

std::string_view first_component(std::string_view relative) { return relative.substr(0, relative.find('/')); }

// Holds references to the caller's root and result list, so it must not outlive them. The folder
// budget is shared by the whole recursion, not given anew to each branch.
struct Walk {
  const std::string& root;
  std::vector<std::string>& paths;
  size_t folders_left = kSchemaWalkFolderLimit;

  void folder(const std::string& path, const std::string& relative, int depth) {
    if (folders_left == 0) return;
    --folders_left;
    auto entries = platform::list_folder(path);
    if (!entries) return;
    for (const platform::FolderEntry& entry : *entries) {
      std::string full = platform::join_path(path, entry.name);
      std::string entry_relative = relative.empty() ? entry.name : relative + "/" + entry.name;
      if (entry.type == platform::EntryType::link) {
        // Left out here because find_folder_schemas() reports this link itself.
        if (depth == 0 && entry.name == kSchemasFolder) continue;
        // A link is followed only to a place inside the workspace.
        auto target = platform::canonical_path(full);
        if (!target || !platform::lies_inside(root, *target)) continue;
      }
      auto info = platform::stat_path(full);
      if (info && info->type == platform::EntryType::folder) {
        // The starting folder of a workspace walk has depth 0, so files in a/b/c/d/e/f are still
        // found, and those one folder deeper are not.
        if (depth < kSchemaWalkDepth && !entry.name.starts_with('.') && entry.name != "target" &&
            entry.name != "node_modules")
          folder(full, entry_relative, depth + 1);
        continue;
      }
      if (is_schema_name(entry.name, first_component(entry_relative) == kSchemasFolder)) paths.push_back(full);
    }
  }
};

}  // namespace

void find_schema_files(const std::string& root, const std::string& folder, std::vector<std::string>& paths,
                       int depth) {
  // Carrying the relative path along lets a walk that starts inside `schemas` still accept plain
  // YAML names.
  std::string relative = platform::path_below(root, folder).value_or("");
  Walk{root, paths}.folder(folder, relative, depth);
}

bool schema_path_less(std::string_view a, std::string_view b) {
  auto components = [](std::string_view path) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
      size_t slash = path.find('/', start);
      // For the last component `slash` is npos; the length is then larger than what remains, and
      // substr stops at the end.
      parts.push_back(path.substr(start, slash - start));
      if (slash == std::string_view::npos) return parts;
      start = slash + 1;
    }
  };
  // string_view compares bytes as unsigned, and a prefix first, at both levels.
  auto ca = components(a);
  auto cb = components(b);
  // `a/b.yaml` comes before `a-b.yaml`, because the component `a` is a prefix of `a-b.yaml`.
  // Comparing the whole strings would turn them round, as '-' is a smaller byte than '/'.
  return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
}

std::vector<Schema> find_folder_schemas(std::span<const std::shared_ptr<const Reader>> readers,
                                        const std::string& workspace) {
  return find_folder_schemas(known_slot_ids(readers), workspace);
}

std::vector<Schema> find_folder_schemas(const KnownSlotIds& known, const std::string& workspace) {
  std::vector<Schema> schemas;
  auto root = platform::canonical_path(workspace);
  if (!root) return schemas;

  std::vector<std::string> paths;
  find_schema_files(*root, *root, paths, 0);
  std::vector<std::string> relatives;
  // Indices are sorted instead of the paths, so that `paths` and `relatives` keep matching
  // positions.
  std::vector<size_t> order;
  for (const std::string& path : paths) {
    // With root `/w`, `/w/a.yaml` is cut after three characters. The root `/` already ends in its
    // slash, so only one is cut.
    relatives.push_back(path.substr(*root == "/" ? 1 : root->size() + 1));
    order.push_back(order.size());
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return schema_path_less(relatives[x], relatives[y]); });
  for (size_t i : order) schemas.push_back(load_linkml_schema(*root, paths[i], known));

  std::string folder = platform::join_path(*root, kSchemasFolder);
  auto info = platform::lstat_path(folder);
  if (info && info->type == platform::EntryType::link) {
    Schema refused;
    refused.file = std::string(kSchemasFolder);
    refused.problems.push_back(link_refusal(folder));
    // Goes in before the first schema that sorts after `schemas`, or at the end, which keeps the
    // list sorted.
    auto at = std::find_if(schemas.begin(), schemas.end(),
                           [&](const Schema& s) { return schema_path_less(refused.file, s.file); });
    schemas.insert(at, std::move(refused));
  }
  return schemas;
}

}  // namespace orv::studio
