/*
 * Reads a TCX tree into the builder, one trackpoint at a time, and returns the vendor and creator.
 * The creator and author texts are settled first and do not affect the points. A trackpoint
 * without a readable time is skipped; any other gives a fix when both coordinates are there, and
 * its samples either way.
 */
#include "ingest/xml_activity.hpp"
#include "ingest/xml_activity_common.hpp"
#include "ingest/xml_samples.hpp"

namespace orv::ingest {

core::Result<XmlActivityFacts> read_tcx(const XmlNode& root, ActivityBuilder& builder) {
  const XmlNode* doc = find_element(root, "TrainingCenterDatabase");
  if (!doc) return core::err("no <TrainingCenterDatabase> element");

  XmlActivityFacts facts;
  auto creator_text = xml_name_text(xml_child(find_element(*doc, "Creator"), "Name"));
  auto author_text = xml_name_text(xml_child(find_element(*doc, "Author"), "Name"));
  if (creator_text) facts.vendor = vendor_from_creator(*creator_text);
  // The author counts only when the creator is missing or gives no known vendor.
  if (!facts.vendor && author_text) facts.vendor = vendor_from_creator(*author_text);
  // "Connect Api" names the upload path, not the device.
  if (creator_text && !xml_names_equal(*creator_text, "connect api")) facts.creator = creator_text;

  for (const XmlNode* point : find_all_elements(*doc, "Trackpoint")) {
    auto time = xml_time(find_child(*point, "Time"));
    if (!time) continue;
    auto altitude = xml_number(find_child(*point, "AltitudeMeters"));
    const XmlNode* position = find_child(*point, "Position");
    auto lat = xml_number(xml_child(position, "LatitudeDegrees"));
    auto lon = xml_number(xml_child(position, "LongitudeDegrees"));
    // The position has no hdop here, so that part of the fix stays empty.
    if (lat && lon) push_fix(builder, Fix{altitude, std::nullopt, *time, *lat, *lon});
    if (altitude) add_activity_sample(builder, Quantity::altitude, *time, *altitude);
    if (auto d = xml_number(find_child(*point, "DistanceMeters")))
      add_activity_sample(builder, Quantity::distance, *time, *d);
    // The heart rate sits one level deeper, in a Value element, while distance and cadence are
    // read from the element itself.
    if (auto hr = xml_number(xml_child(find_child(*point, "HeartRateBpm"), "Value")))
      add_activity_sample(builder, Quantity::heart_rate, *time, *hr);
    if (auto cad = xml_number(find_child(*point, "Cadence")))
      add_activity_sample(builder, Quantity::cadence, *time, *cad);
    extension_samples(builder, find_child(*point, "Extensions"), *time);
  }
  return facts;
}

}  // namespace orv::ingest
