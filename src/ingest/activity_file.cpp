/*
 * Opens the file, turns it away on its reported size before reading any of it, then reads under
 * the same cap.
 */
#include "ingest/activity_file.hpp"

#include "platform/files.hpp"

namespace orv::ingest {

core::Result<std::string> read_activity_file(const std::string& path) {
  auto file = platform::OpenFile::open_canonical(path);
  if (!file) return core::err(file.error());
  if (file->size() > kActivityFileLimit) return core::err(std::string(kActivityFileTooLarge));
  auto bytes = file->read_all_capped(kActivityFileLimit);
  // Only a read error gets the path in front; an open error is passed on unchanged.
  if (!bytes) return core::err(path + ": " + bytes.error());
  // The file may have grown since it was opened.
  if (bytes->size() > kActivityFileLimit) return core::err(std::string(kActivityFileTooLarge));
  return bytes;
}

}  // namespace orv::ingest
