#pragma once
// What every request of a running studio shares: the access token, the reader
// registry and the folder list. Built once at start-up and shared by reference
// counting; only the folder list (behind its own lock) and the registry's
// caches (behind theirs) ever change.
#include <memory>
#include <string>

#include "studio/readers/registry.hpp"
#include "studio/server/folder_list.hpp"

namespace orv::studio {

struct ServerState {
  ServerState(std::string token_, std::shared_ptr<const ReaderRegistry> registry_, Folders folders_)
      : token(std::move(token_)), registry(std::move(registry_)), folders(std::move(folders_)) {}

  const std::string token;  // 32 lower-case hex digits; never logged
  const std::shared_ptr<const ReaderRegistry> registry;
  SharedFolders folders;
};

using SharedServerState = std::shared_ptr<ServerState>;

}  // namespace orv::studio
