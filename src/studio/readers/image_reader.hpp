#pragma once
// Image dimensions and what a camera wrote into EXIF, read from the fields
// the PNG and JPEG walkers left in the byte structure. Opens no file.
#include "studio/readers/reader.hpp"

namespace orv::studio {

class ImageReader final : public Reader {
 public:
  const ReaderInfo& info() const override;
  bool applies(const ReaderContext& context) const override;
  // The format id: the structure, and so the run, depends on it.
  std::string inputs(const ReaderContext& context) const override;
  ReaderOutput run(const ReaderContext& context) const override;
};

const ReaderInfo& image_reader_info();

// The run's work on a structure.
ReaderOutput read_image_structure(const Structure& structure);

}  // namespace orv::studio
