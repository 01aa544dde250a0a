// The element tree and the TCX, GPX and KML readers on any bytes, under each
// of the three names (the name chooses the reader), then the activity reader
// on the XML structure: an activity or an error, never a crash; fixes in
// range and in time order; every cited byte inside the buffer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "core/byte_reader.hpp"
#include "ingest/activity.hpp"
#include "ingest/xml/tree.hpp"
#include "studio/readers/activity_reader.hpp"
#include "studio/structure/xml_walker.hpp"

namespace {

struct Named {
  std::string_view name;
  std::string_view format;
};

constexpr Named kNames[] = {{"fuzz.gpx", "gpx"}, {"fuzz.tcx", "tcx"}, {"fuzz.kml", "kml"}};

void check_activity(const orv::ingest::ActivityResult& activity) {
  if (!activity.ok()) {
    (void)orv::ingest::format_ingest_error(activity.error());
    return;
  }
  const auto& fixes = activity->fixes;
  for (size_t i = 0; i < fixes.size(); ++i) {
    const auto& f = fixes[i];
    if (!(std::abs(f.lat) <= 90.0) || !(std::abs(f.lon) <= 180.0)) __builtin_trap();
    // Sorted with no equal neighbours (a time that is not a number sorts
    // apart, so only ordered pairs are compared).
    if (i > 0 && (f.time < fixes[i - 1].time || f.time == fixes[i - 1].time)) __builtin_trap();
  }
  for (const auto& [quantity, series] : activity->series) {
    if (series.times.size() != series.values.size() || series.times.empty()) __builtin_trap();
    for (size_t i = 1; i < series.times.size(); ++i)
      if (!(series.times[i - 1] < series.times[i])) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)orv::ingest::parse_xml_document(bytes);

  for (const Named& named : kNames) {
    check_activity(orv::ingest::read_activity(named.name, bytes));

    orv::studio::Structure s;
    s.format = std::string(named.format);
    (void)orv::studio::xml_structure(s, orv::core::ByteReader(bytes));
    orv::studio::FileEntry entry;
    entry.name = std::string(named.name);
    entry.format = std::string(named.format);
    entry.kind = orv::studio::FileKind::Activity;
    auto out = orv::studio::read_activity_bytes(entry, bytes, s);
    if (out.status == orv::studio::RunStatus::Done && out.values.empty()) __builtin_trap();
    for (const auto& value : out.values)
      for (const auto& source : value.sources)
        if (const auto* range = std::get_if<orv::studio::BytesSource>(&source))
          if (range->start > range->end || range->end > size) __builtin_trap();
  }
  return 0;
}
