#pragma once
// FIT, GPX, TCX and KML recordings: decoded by the activity library, with every
// value that the byte structure locates citing the bytes it rests on.
#include <string_view>
#include <vector>

#include "studio/readers/reader.hpp"

namespace orv::studio {

class ActivityReader final : public Reader {
 public:
  const ReaderInfo& info() const override;
  bool applies(const ReaderContext& context) const override;
  // The format the file name selects: equal bytes under another extension
  // read otherwise, so they must not share a run.
  std::string inputs(const ReaderContext& context) const override;
  ReaderOutput run(const ReaderContext& context) const override;
};

const ReaderInfo& activity_reader_info();
bool activity_reader_applies(const ReaderContext& context);
ReaderOutput activity_reader_run(const ReaderContext& context);
std::string activity_reader_inputs(const ReaderContext& context);

// The run's work on a file already read whole: `entry` gives the name and the
// format id, `structure` the fields that are cited.
ReaderOutput read_activity_bytes(const FileEntry& entry, std::string_view bytes, const Structure& structure);

// Every field of that name, in field order.
std::vector<const StructureField*> fields_named(const Structure& structure, std::string_view name);

}  // namespace orv::studio
