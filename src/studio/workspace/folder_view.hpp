#pragma once
// The folder browser's view of one folder: its subfolders as {"name", "path"}
// objects and the order in which they are listed.
#include <dirent.h>

#include <optional>
#include <string>

#include "core/json.hpp"

namespace orv::studio {

// An open listing of one folder, together with that folder's path.
class FolderListing {
 public:
  FolderListing() = default;
  ~FolderListing();
  FolderListing(FolderListing&& other) noexcept;
  FolderListing& operator=(FolderListing&& other) noexcept;
  FolderListing(const FolderListing&) = delete;
  FolderListing& operator=(const FolderListing&) = delete;

  // None when the folder cannot be listed (a file, a missing path, no access).
  static std::optional<FolderListing> open(const std::string& folder);

  const std::string& folder() const { return folder_; }
  bool is_open() const { return dir_ != nullptr; }
  void close();

 private:
  friend std::optional<core::Json> next_subfolder_json(FolderListing& listing);
  DIR* dir_ = nullptr;
  std::string folder_;
};

// The next entry that is a folder in its own right (links are not followed) and
// whose name begins with neither '.' nor '$', as {"name", "path"} with the path
// the listed folder joined with the name; both as UTF-8 text, invalid
// sequences as U+FFFD. Entries that cannot be read are skipped. At the end the
// listing is closed and none is given.
std::optional<core::Json> next_subfolder_json(FolderListing& listing);

// Orders by the "name" member (the empty text when missing or not a text),
// both names in full Unicode lower case, compared byte by byte.
bool compare_by_name_member(const core::Json& a, const core::Json& b);

}  // namespace orv::studio
