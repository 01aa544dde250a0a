/*
 * Walks one folder and gives its visible subfolders one at a time as JSON objects. FolderListing
 * owns the directory stream, and next_subfolder_json advances it and closes it at the end. Results
 * come in the order the system gives them, so a caller that wants them sorted applies
 * compare_by_name_member.
 */
#include "studio/workspace/folder_view.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/utf8.hpp"
#include "platform/files.hpp"

namespace orv::studio {

FolderListing::~FolderListing() { close(); }

FolderListing::FolderListing(FolderListing&& other) noexcept : dir_(other.dir_), folder_(std::move(other.folder_)) {
  // Without this both objects would close the same stream.
  other.dir_ = nullptr;
}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
  if (this != &other) {
    close();
    dir_ = other.dir_;
    folder_ = std::move(other.folder_);
    other.dir_ = nullptr;
  }
  return *this;
}

void FolderListing::close() {
  if (dir_) ::closedir(dir_);
  dir_ = nullptr;
}

std::optional<FolderListing> FolderListing::open(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = ::fdopendir(fd);
  // Only a successful fdopendir takes over the descriptor; closedir then closes it too.
  if (!dir) {
    ::close(fd);
    return std::nullopt;
  }
  FolderListing listing;
  listing.dir_ = dir;
  listing.folder_ = folder;
  return listing;
}

namespace {

// A folder in its own right: a link to a folder does not count.
bool is_own_folder(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  // Some file systems do not report a type, and only those entries cost a stat. A link reported as
  // DT_LNK ends here.
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat st;
  if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<core::Json> next_subfolder_json(FolderListing& listing) {
  while (listing.dir_) {
    errno = 0;
    dirent* entry = ::readdir(listing.dir_);
    if (!entry) {
      // Closing clears dir_, so later calls return none at once.
      listing.close();
      break;
    }
    std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = core::decode_utf8_lossy(raw);
    if (name.empty() || name.front() == '.' || name.front() == '$') continue;
    if (!is_own_folder(listing.dir_, *entry)) continue;
    core::Json item = core::Json::object();
    item["name"] = name;
    // Joined from the raw bytes and decoded afterwards, as one text.
    item["path"] = core::decode_utf8_lossy(platform::join_path(listing.folder_, raw));
    return item;
  }
  return std::nullopt;
}

bool compare_by_name_member(const core::Json& a, const core::Json& b) {
  auto key = [](const core::Json& v) -> std::string {
    if (!v.is_object()) return {};
    auto it = v.find("name");
    if (it == v.end() || !it->is_string()) return {};
    return core::to_lower_full(it->get_ref<const std::string&>());
  };
  return key(a) < key(b);
}

}  // namespace orv::studio
