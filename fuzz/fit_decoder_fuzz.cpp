// The FIT decoder, and the activity reader on what it decodes, on any bytes:
// an activity or an error, never a crash or a read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/byte_reader.hpp"
#include "ingest/activity.hpp"
#include "studio/readers/activity_reader.hpp"
#include "studio/structure/fit_walker.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto activity = orv::ingest::read_activity("fuzz.fit", bytes);
  if (activity.ok()) {
    for (size_t i = 1; i < activity->fixes.size(); ++i)
      if (activity->fixes[i - 1].time == activity->fixes[i].time) __builtin_trap();
  } else {
    (void)orv::ingest::format_ingest_error(activity.error());
  }

  orv::studio::Structure s;
  s.format = "fit";
  (void)orv::studio::fit_structure(s, orv::core::ByteReader(bytes));
  orv::studio::FileEntry entry;
  entry.name = "fuzz.fit";
  entry.format = "fit";
  entry.kind = orv::studio::FileKind::Activity;
  auto out = orv::studio::read_activity_bytes(entry, bytes, s);
  if (out.status == orv::studio::RunStatus::Done && out.values.empty()) __builtin_trap();
  return 0;
}
