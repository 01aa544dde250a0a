#pragma once
// The folder list: the workspaces a person has opened. A request works only on
// a folder of this list, compared byte for byte.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/quotes.hpp"
#include "core/result.hpp"
#include "studio/server/config_folder.hpp"

namespace orv::studio {

// Adds the canonical form of `path` (once) and makes it `last`. Errors: those
// of canonicalize_path, or "{} is not a folder" with the canonical text.
core::Result<std::string> add_folder(Folders& folders, const std::string& path);
// Removes every entry equal to `path`; when it was `last`, the last entry left
// (or none) becomes `last`.
void remove_folder(Folders& folders, std::string_view path);
// {"folders": [...], "last": text or null}
core::Json folders_to_json(const Folders& folders);

// Every '"' at either end removed; quotes inside stay (kept in core for the CSV tables).
using core::trim_quotes;
// "file://" removed from the start while the text starts with "file:///", so
// the path keeps its leading '/'. Case-sensitive; percent-escapes stay.
std::string strip_file_url_prefix(std::string_view text);
// What the add route does to a pasted path: white space trimmed, then quotes,
// then the file URL prefix.
std::string clean_pasted_path(std::string_view text);

// The folder list behind its one lock, shared by the request threads. The
// route operations save folders.json while the lock is held, so the file
// always holds a list that existed after one whole change.
class SharedFolders {
 public:
  SharedFolders() = default;
  explicit SharedFolders(Folders initial) : folders_(std::move(initial)) {}
  SharedFolders(const SharedFolders&) = delete;
  SharedFolders& operator=(const SharedFolders&) = delete;

  Folders snapshot() const;
  // Whether `folder` equals an entry byte for byte (the lock held only while comparing).
  bool contains(std::string_view folder) const;
  // The folders route's answer: folders_to_json of the list.
  core::Json to_json() const;

  // The folders/add route: the body must be an object with a text "path"
  // (otherwise "no path given"); the text is cleaned and added, the list saved,
  // and the answer is {"added": canonical text, "folders": the list}. An error
  // leaves the list unchanged.
  core::Result<core::Json> add_from_body(const core::Json& body);
  // The folders/remove route: the body's text "path" (else the empty text),
  // neither cleaned nor made canonical, is removed; the list is saved and
  // answered. It has no error.
  core::Json remove_from_body(const core::Json& body);

 private:
  mutable std::mutex mutex_;
  Folders folders_;
};

}  // namespace orv::studio
