#include "studio/readers/catalogue_files.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "platform/files.hpp"

namespace orv::studio {
namespace {

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr int64_t kFiletimeUnixOffset = 116'444'736'000'000'000;

bool skipped_folder(std::string_view name) {
  return name.starts_with('.') || name == "target" || name == "node_modules";
}

void walk(const std::string& folder, std::vector<std::string>& paths, unsigned depth, size_t& budget) {
  auto listing = platform::list_folder(folder);
  if (!listing) return;
  for (const platform::FolderEntry& entry : *listing) {
    if (budget == 0) return;
    --budget;
    const std::string path = platform::join_path(folder, entry.name);
    const std::string name = core::decode_utf8_lossy(entry.name);
    // The listing's type does not follow links: a link is neither entered nor read.
    if (entry.type == platform::EntryType::folder) {
      if (depth + 1 <= kCatalogueWalkDepth && !skipped_folder(name)) walk(path, paths, depth + 1, budget);
      continue;
    }
    if (entry.type == platform::EntryType::regular && name.ends_with(".ttl")) paths.push_back(path);
  }
}

std::vector<std::string_view> names_of(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// RFC 3987 ucschar: the non-ASCII characters an IRI path may hold as they are.
bool iri_character(char32_t cp) {
  if (cp < 0xA0) return false;
  if (cp <= 0xD7FF) return true;
  if (cp >= 0xF900 && cp <= 0xFDCF) return true;
  if (cp >= 0xFDF0 && cp <= 0xFFEF) return true;
  if (cp < 0x10000 || cp > 0xEFFFD) return false;
  if ((cp & 0xFFFF) > 0xFFFD) return false;
  return cp < 0xE0000 || cp >= 0xE1000;
}

// The unreserved ASCII characters, and '/' between the names.
bool kept_ascii(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/").find(c) != std::string_view::npos;
}

// The path's bytes as they are: a sequence that is not UTF-8 (a Latin-1 name)
// is written byte by byte, so the IRI decodes back to the very file name.
std::string percent_encoded_path(std::string_view bytes) {
  std::string out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    const char32_t cp = core::next_code_point(bytes, pos);
    const std::string_view sequence = bytes.substr(start, pos - start);
    // U+FFFD is no IRI character, so an ill-formed sequence never stays as it is.
    if (cp < 0x80 ? kept_ascii(static_cast<char>(cp)) : iri_character(cp)) {
      out += sequence;
      continue;
    }
    for (unsigned char b : sequence) out += fmt::format("%{:02X}", b);
  }
  return out;
}

std::string fingerprint_line(const std::string& path) {
  auto info = platform::stat_path(path);
  if (!info) return path + ":no size:no time";
  const int64_t filetime = kFiletimeUnixOffset + info->mtime_s * 10'000'000 + info->mtime_ns / 100;
  return fmt::format("{}:{}:{}", path, info->size, filetime);
}

}  // namespace

void find_catalogue_files(const std::string& folder, std::vector<std::string>& paths, unsigned depth) {
  size_t budget = kCatalogueWalkEntries;
  walk(folder, paths, depth, budget);
}

bool catalogue_path_less(std::string_view a, std::string_view b) {
  const auto x = names_of(a), y = names_of(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

std::vector<std::string> workspace_catalogue_files(const std::string& workspace) {
  std::vector<std::string> paths;
  find_catalogue_files(workspace, paths, 0);
  std::stable_sort(paths.begin(), paths.end(),
                   [](const std::string& a, const std::string& b) { return catalogue_path_less(a, b); });
  return paths;
}

std::string folder_file_iri(const std::string& folder) {
  auto canonical = platform::canonical_path(folder);
  // A backslash is an ordinary character of a name here, encoded like any other.
  std::string path = percent_encoded_path(canonical ? *canonical : folder);
  if (!path.ends_with('/')) path += '/';
  return path.starts_with('/') ? "file://" + path : "file:///" + path;
}

std::vector<std::string> catalogue_fingerprint_lines(const std::string& workspace) {
  std::vector<std::string> lines;
  for (const std::string& path : workspace_catalogue_files(workspace)) lines.push_back(fingerprint_line(path));
  return lines;
}

std::vector<std::string> recent_catalogue_fingerprint_lines(const std::string& workspace) {
  using Clock = std::chrono::steady_clock;
  struct Walk {
    Clock::time_point at;
    std::vector<std::string> lines;
  };
  static std::mutex mutex;
  static std::map<std::string, Walk, std::less<>> walks;
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard lock(mutex);
    auto it = walks.find(workspace);
    if (it != walks.end() && now - it->second.at < std::chrono::seconds(1)) return it->second.lines;
  }
  std::vector<std::string> lines = catalogue_fingerprint_lines(workspace);
  std::lock_guard lock(mutex);
  // A few workspaces at most are served; drop the stale walks before keeping this one.
  std::erase_if(walks, [&](const auto& w) { return now - w.second.at >= std::chrono::seconds(1); });
  walks[workspace] = Walk{now, lines};
  return lines;
}

}  // namespace orv::studio
