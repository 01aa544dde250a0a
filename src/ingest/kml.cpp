/*
 * Reads positions from a KML tree in two passes: first the placemarks that have a time and a
 * point, then the tracks. Both end in add_coordinate(), so a position gives a fix and, where
 * present, an altitude sample. The builder gets the points in that order, not sorted by time.
 */
#include "ingest/xml_activity.hpp"
#include "ingest/xml_activity_common.hpp"
#include "ingest/xml_samples.hpp"

namespace orv::ingest {

namespace {

// A begin element decides alone: if its text is no time, TimeStamp is not tried.
std::optional<double> placemark_time(const XmlNode& placemark) {
  const XmlNode* begin = xml_child(find_element(placemark, "TimeSpan"), "begin");
  if (begin) return xml_time(begin);
  return xml_time(xml_child(find_element(placemark, "TimeStamp"), "when"));
}

void add_coordinate(ActivityBuilder& builder, double time, const KmlCoordinate& c) {
  push_fix(builder, Fix{c.altitude, std::nullopt, time, c.lat, c.lon});
  if (c.altitude) add_activity_sample(builder, Quantity::altitude, time, *c.altitude);
}

// Pairs times with coordinates through a separate position, so the two may alternate or stand in
// groups. For when, when, coord, coord the first time takes child 2 and the second child 3.
void read_track(ActivityBuilder& builder, const XmlNode& track) {
  const auto& children = track.children;
  size_t coord_pos = 0;
  for (const XmlNode& child : children) {
    if (!xml_names_equal(child.name, "when")) continue;
    auto time = xml_time(&child);
    if (!time) continue;
    std::optional<KmlCoordinate> taken;
    while (coord_pos < children.size() && !taken) {
      const XmlNode& c = children[coord_pos++];
      if (xml_names_equal(c.name, "coord")) taken = parse_kml_coordinate_tuple(c.text, ' ');
    }
    // The position never goes back, so once coordinates run out no later time can find one.
    if (!taken) return;
    add_coordinate(builder, *time, *taken);
  }
}

}  // namespace

core::Result<XmlActivityFacts> read_kml(const XmlNode& root, ActivityBuilder& builder) {
  const XmlNode* doc = find_element(root, "kml");
  if (!doc) return core::err("no <kml> element");

  XmlActivityFacts facts;
  for (const XmlNode& child : doc->children) {
    // The first Folder or Document settles the name, even if it has none.
    if (xml_names_equal(child.name, "Folder") || xml_names_equal(child.name, "Document")) {
      facts.name = xml_name_text(find_child(child, "name"));
      break;
    }
  }

  for (const XmlNode* placemark : find_all_elements(*doc, "Placemark")) {
    auto time = placemark_time(*placemark);
    if (!time) continue;
    const XmlNode* coordinates = xml_child(find_element(*placemark, "Point"), "coordinates");
    if (!coordinates) continue;
    // Point coordinates are separated by commas, those of a track by spaces.
    auto tuple = parse_kml_coordinate_tuple(coordinates->text, ',');
    if (!tuple) continue;
    add_coordinate(builder, *time, *tuple);
  }
  for (const XmlNode* track : find_all_elements(*doc, "Track")) read_track(builder, *track);
  return facts;
}

}  // namespace orv::ingest
