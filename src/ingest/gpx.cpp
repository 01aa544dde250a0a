/*
 * Reads a GPX tree into the builder, one track point at a time, and returns the vendor and name.
 * Each point with a readable time gives a fix if it has both coordinates, and samples for whatever
 * else it holds. Points without a time are skipped whole, since nothing could be placed on the
 * time line.
 */
#include "core/utf8.hpp"
#include "ingest/xml_activity.hpp"
#include "ingest/xml_activity_common.hpp"
#include "ingest/xml_samples.hpp"

namespace orv::ingest {

namespace {

// GPX keeps the coordinates in attributes, unlike the other values, which are child elements.
std::optional<double> attribute_number(const XmlNode& node, std::string_view name) {
  const std::string* value = find_attribute(node, name);
  if (!value) return std::nullopt;
  return read_activity_number(core::trim_white_space(*value));
}

}  // namespace

core::Result<XmlActivityFacts> read_gpx(const XmlNode& root, ActivityBuilder& builder) {
  const XmlNode* doc = find_element(root, "gpx");
  if (!doc) return core::err("no <gpx> element");

  XmlActivityFacts facts;
  if (const std::string* creator = find_attribute(*doc, "creator")) facts.vendor = vendor_from_creator(*creator);
  // The track's own name is preferred; the metadata name is used only when that gives none.
  facts.name = xml_name_text(xml_child(find_child(*doc, "trk"), "name"));
  if (!facts.name) facts.name = xml_name_text(xml_child(find_child(*doc, "metadata"), "name"));

  // Only track points: waypoints and route points are not where the device was.
  for (const XmlNode* point : find_all_elements(*doc, "trkpt")) {
    auto time = xml_time(find_child(*point, "time"));
    if (!time) continue;
    auto altitude = xml_number(find_child(*point, "ele"));
    auto hdop = xml_number(find_child(*point, "hdop"));
    auto lat = attribute_number(*point, "lat");
    auto lon = attribute_number(*point, "lon");
    // Altitude and hdop go into the fix and again as samples below, so they survive when a
    // coordinate is missing.
    if (lat && lon) push_fix(builder, Fix{altitude, hdop, *time, *lat, *lon});
    if (altitude) add_activity_sample(builder, Quantity::altitude, *time, *altitude);
    if (hdop) add_activity_sample(builder, Quantity::hdop, *time, *hdop);
    if (auto sat = xml_number(find_child(*point, "sat")))
      add_activity_sample(builder, Quantity::satellites, *time, *sat);
    extension_samples(builder, find_child(*point, "extensions"), *time);
  }
  return facts;
}

}  // namespace orv::ingest
