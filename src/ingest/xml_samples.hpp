#pragma once
// Small readings the TCX, GPX and KML readers share.
#include <optional>
#include <string>
#include <string_view>

#include "ingest/activity_builder.hpp"
#include "ingest/xml/tree.hpp"

namespace orv::ingest {

// A decimal number as written in activity files: optional sign, digits with an
// optional point, optional exponent, or inf / infinity / nan in any case.
// Nothing else, not even a blank, may stand in the text.
std::optional<double> read_activity_number(std::string_view text);

// "garmin", "coros", "polar", "suunto", "wahoo" or "apple" from a creator or
// author text, by plain substring tests on the lower-cased text.
std::optional<std::string> vendor_from_creator(std::string_view text);

// Samples from the leaves of an extensions element, all at `time`.
void extension_samples(ActivityBuilder& builder, const XmlNode* extensions, double time);

struct KmlCoordinate {
  double lon = 0;
  double lat = 0;
  std::optional<double> altitude;
  bool operator==(const KmlCoordinate&) const = default;
};
// "lon{sep}lat[{sep}alt]" with each piece trimmed; neighbouring separators enclose an empty piece.
std::optional<KmlCoordinate> parse_kml_coordinate_tuple(std::string_view text, char separator);

}  // namespace orv::ingest
