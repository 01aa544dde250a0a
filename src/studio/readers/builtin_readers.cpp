#include "studio/readers/file_reader.hpp"
#include "studio/readers/registry.hpp"

namespace orv::studio {

// One line per reader, in registry order; a reader joins here once it is built.
ReaderList builtin_readers() {
  ReaderList readers;
  readers.push_back(std::make_shared<const FileReader>());
  // text
  // activity
  // image
  // media
  // imprints
  // pelk
  // geocode
  return readers;
}

}  // namespace orv::studio
