#include "studio/readers/activity_reader.hpp"
#include "studio/readers/file_reader.hpp"
#include "studio/readers/image_reader.hpp"
#include "studio/readers/imprints_reader.hpp"
#include "studio/readers/media_reader.hpp"
#include "studio/readers/pelk_reader.hpp"
#include "studio/readers/registry.hpp"
#include "studio/readers/text_reader.hpp"

namespace orv::studio {

// One line per reader, in registry order; a reader joins here once it is built.
ReaderList builtin_readers() {
  ReaderList readers;
  readers.push_back(std::make_shared<const FileReader>());
  readers.push_back(std::make_shared<const TextReader>());
  readers.push_back(std::make_shared<const ActivityReader>());
  readers.push_back(std::make_shared<const ImageReader>());
  readers.push_back(std::make_shared<const MediaReader>());
  readers.push_back(std::make_shared<const ImprintsReader>());
  readers.push_back(std::make_shared<const PelkReader>());
  // geocode
  return readers;
}

}  // namespace orv::studio
