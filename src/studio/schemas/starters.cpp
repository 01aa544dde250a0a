/*
 * Puts the built-in starter schemas into a workspace's `schemas` folder and leaves whatever
 * already has one of their names alone. write_starter_schemas() refuses a linked folder, makes the
 * folder if needed, then creates the offered starters whose names are free. It returns the
 * relative paths of those it wrote, which may be none.
 */
#include "studio/schemas/starters.hpp"

#include <algorithm>
#include <array>

#include "embedded/starter_activity_summary.hpp"
#include "embedded/starter_archive_catalogue.hpp"
#include "embedded/starter_capture_claim.hpp"
#include "platform/files.hpp"
#include "studio/edition/edition.hpp"
#include "studio/schemas/schema_files.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {
namespace {

using core::err;

constexpr std::string_view kSchemasFolder = "schemas";

// An empty list offers every starter. Otherwise it holds names without the ending: `capture-claim`
// offers `capture-claim.yaml`.
bool offered_by(const std::vector<std::string>& offered, std::string_view file_name) {
  if (offered.empty()) return true;
  // The ending is cut by length without being checked, so each starter's file name has to end in
  // `.yaml`.
  std::string_view stem = file_name.substr(0, file_name.size() - std::string_view(".yaml").size());
  return std::find(offered.begin(), offered.end(), stem) != offered.end();
}

// A folder that does not exist yet passes, since it is made after the first check.
core::Result<void> refuse_link(const std::string& folder) {
  auto info = platform::lstat_path(folder);
  if (info && info->type == platform::EntryType::link) return err(link_refusal(folder));
  return {};
}

}  // namespace

std::span<const StarterSchema> starter_schemas() {
  // Built on first use: the embedded texts are other translation units' statics.
  static const std::array<StarterSchema, 3> starters{{
      {"activity-summary.yaml", embedded::starter_activity_summary},
      {"archive-catalogue.yaml", embedded::starter_archive_catalogue},
      {"capture-claim.yaml", embedded::starter_capture_claim},
  }};
  // The span points into the static array and stays valid after the return.
  return starters;
}

core::Result<std::vector<std::string>> write_starter_schemas(std::string workspace) {
  return write_starter_schemas(workspace, builtin_edition().starters);
}

core::Result<std::vector<std::string>> write_starter_schemas(const std::string& workspace,
                                                             const std::vector<std::string>& offered) {
  std::string folder = platform::join_path(workspace, kSchemasFolder);
  if (auto refused = refuse_link(folder); !refused) return err(refused.error());
  if (auto made = platform::make_folders(folder); !made) return err(made.error());
  // Checked again: a link put in place while the folder was made is refused too.
  if (auto refused = refuse_link(folder); !refused) return err(refused.error());

  std::vector<std::string> written;
  for (const StarterSchema& starter : starter_schemas()) {
    if (!offered_by(offered, starter.file_name)) continue;
    std::string target = platform::join_path(folder, starter.file_name);
    // Anything at the name, a dangling link included, is the person's.
    if (platform::lstat_path(target)) continue;
    auto created = platform::create_file_exclusive(target, starter.text);
    // The first failure ends the run. Starters created before it stay on disk, and a second
    // attempt skips them because their names are taken.
    if (!created) return err(created.error());
    // A false result is not an error; that starter is just missing from the returned list.
    if (*created) written.push_back(std::string(kSchemasFolder) + "/" + std::string(starter.file_name));
  }
  return written;
}

core::Json strings_to_json_array(const std::vector<std::string>& texts) {
  core::Json out = core::Json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

}  // namespace orv::studio
