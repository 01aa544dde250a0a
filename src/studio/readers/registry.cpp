/*
 * Puts together the registry: the reader list is filtered by id and moved in beside the tools,
 * while the caches start empty. It also lists the infos of a set of readers, with the user info
 * last.
 */
#include "studio/readers/registry.hpp"

#include <algorithm>

#include "studio/edition/edition.hpp"
#include "studio/readers/user_info.hpp"

namespace orv::studio {

ReaderList filter_readers(ReaderList readers, const std::vector<std::string>& wanted) {
  if (wanted.empty()) return readers;
  ReaderList kept;
  // Matches are moved out of the by-value list in its own order, so neither the order of wanted
  // nor an id repeated there affects the result.
  for (auto& reader : readers)
    if (std::find(wanted.begin(), wanted.end(), reader->info().id) != wanted.end()) kept.push_back(std::move(reader));
  return kept;
}

std::shared_ptr<ReaderRegistry> build_reader_registry(Tools tools, ReaderList readers,
                                                      const std::vector<std::string>& wanted) {
  auto registry = std::make_shared<ReaderRegistry>();
  registry->readers = filter_readers(std::move(readers), wanted);
  registry->tools = std::move(tools);
  return registry;
}

std::shared_ptr<ReaderRegistry> build_reader_registry(Tools tools) {
  return build_reader_registry(std::move(tools), builtin_readers(), builtin_edition().readers);
}

std::vector<const ReaderInfo*> reader_infos(std::span<const std::shared_ptr<const Reader>> readers) {
  std::vector<const ReaderInfo*> infos;
  infos.reserve(readers.size() + 1);
  // The pointers refer to whatever info() returns, so they must not be used after that object is
  // gone.
  for (const auto& reader : readers) infos.push_back(&reader->info());
  infos.push_back(&user_reader_info());
  return infos;
}

std::vector<const ReaderInfo*> reader_infos(const ReaderRegistry& registry) { return reader_infos(registry.readers); }

}  // namespace orv::studio
