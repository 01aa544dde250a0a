#pragma once
// The workspace's catalogue files: where they are found, how they are
// ordered, the base IRI their relative addresses resolve against, and the
// lines of the geocode reader's inputs fingerprint.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::studio {

// Folders below the workspace that are listed at most, and entries looked at
// in one walk: a hostile tree cannot make the walk endless.
inline constexpr unsigned kCatalogueWalkDepth = 4;
inline constexpr size_t kCatalogueWalkEntries = 100'000;
// Catalogue files one run loads at most, in name order. Each is parsed alone
// and again in the merged text, and its text is kept for the run: ten thousand
// is far past the catalogues a person keeps, yet a folder of that many tiny
// files still loads in seconds and within a few megabytes.
inline constexpr size_t kCatalogueFilesLoaded = 10'000;

// Appends every ".ttl" regular file under `folder` (depth 0 for the workspace).
// Hidden folders and folders named "target" or "node_modules" are not entered,
// nor folder links; links and other non-regular entries are never catalogues.
void find_catalogue_files(const std::string& folder, std::vector<std::string>& paths, unsigned depth);

// find_catalogue_files from the workspace, ordered name by name, byte for byte.
std::vector<std::string> workspace_catalogue_files(const std::string& workspace);

// Name by name, each by its bytes; a leading part comes first.
bool catalogue_path_less(std::string_view a, std::string_view b);

// The "file:" IRI of the folder's canonical path, ending in '/': '/' between
// the names and the unreserved characters (ASCII and the UTF-8 ones an IRI
// allows) as they are, every other byte percent-encoded (a backslash as %5C, a
// Latin-1 byte as %E9), so the IRI decodes back to the very bytes of the path.
std::string folder_file_iri(const std::string& folder);

// One line per catalogue file: its path, size and last-write time (or the
// markers of a file whose metadata could not be read).
std::vector<std::string> catalogue_fingerprint_lines(const std::string& workspace);
// The same, kept for a second per workspace: record assembly asks at every poll.
std::vector<std::string> recent_catalogue_fingerprint_lines(const std::string& workspace);

}  // namespace orv::studio
