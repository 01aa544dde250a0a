/*
 * Reads vendors, extension values and coordinate tuples out of activity text. Numbers go through
 * read_activity_number, which allows no blanks, so the text is trimmed before each call here. Bad
 * input raises no error: an unusable extension leaf is skipped, and the other readings give an
 * empty optional.
 */
#include "ingest/xml_samples.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "core/ascii.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"

namespace orv::ingest {

namespace {

// Matches whole names in lower case, so the caller must lower the leaf's name first; "HeartRate"
// is found as "heartrate".
std::optional<Quantity> extension_quantity(std::string_view lower_name) {
  static const std::array<std::pair<std::string_view, Quantity>, 14> table = {{
      {"hr", Quantity::heart_rate},
      {"heartrate", Quantity::heart_rate},
      {"heart_rate", Quantity::heart_rate},
      {"cad", Quantity::cadence},
      {"cadence", Quantity::cadence},
      {"runcadence", Quantity::cadence},
      {"speed", Quantity::speed},
      {"distance", Quantity::distance},
      {"power", Quantity::power},
      {"watts", Quantity::power},
      {"temp", Quantity::temperature},
      {"atemp", Quantity::temperature},
      {"temperature", Quantity::temperature},
      {"course", Quantity::course},
  }};
  for (const auto& [name, q] : table)
    if (name == lower_name) return q;
  return std::nullopt;
}

}  // namespace

std::optional<double> read_activity_number(std::string_view text) { return core::parse_decimal(text); }

std::optional<std::string> vendor_from_creator(std::string_view text) {
  std::string lower = core::ascii_lower(text);
  auto has = [&](std::string_view word) { return lower.find(word) != std::string::npos; };
  // The first match wins, so the order of these tests decides for a text that names two vendors:
  // "Garmin to COROS" gives "coros".
  if (has("coros")) return "coros";
  for (std::string_view w : {"garmin", "forerunner", "fenix", "connect api", "venu", "epix"})
    if (has(w)) return "garmin";
  if (has("polar")) return "polar";
  if (has("suunto")) return "suunto";
  if (has("wahoo")) return "wahoo";
  if (has("apple")) return "apple";
  return std::nullopt;
}

void extension_samples(ActivityBuilder& builder, const XmlNode* extensions, double time) {
  if (!extensions) return;
  for (const XmlNode* leaf : leaf_elements(*extensions)) {
    auto quantity = extension_quantity(core::ascii_lower(leaf->name));
    if (!quantity) continue;
    auto value = read_activity_number(core::trim_white_space(leaf->text));
    // A leaf that cannot be used is passed over alone; the leaves after it still reach the
    // builder.
    if (!value || !std::isfinite(*value)) continue;
    add_activity_sample(builder, *quantity, time, *value);
  }
}

std::optional<KmlCoordinate> parse_kml_coordinate_tuple(std::string_view text, char separator) {
  text = core::trim_white_space(text);
  std::array<std::string_view, 3> pieces;
  size_t count = 0;
  size_t start = 0;
  // Cuts at most three pieces and ignores what follows a third separator: "7,46,400,9" with ','
  // gives lon 7, lat 46 and altitude 400.
  while (count < pieces.size()) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces[count++] = text.substr(start);
      break;
    }
    pieces[count++] = text.substr(start, at - start);
    start = at + 1;
  }
  if (count < 2) return std::nullopt;
  auto lon = read_activity_number(core::trim_white_space(pieces[0]));
  auto lat = read_activity_number(core::trim_white_space(pieces[1]));
  if (!lon || !lat) return std::nullopt;
  KmlCoordinate out{*lon, *lat, std::nullopt};
  // The altitude is optional, so an unreadable third piece leaves it empty and keeps the position.
  if (count >= 3) out.altitude = read_activity_number(core::trim_white_space(pieces[2]));
  return out;
}

}  // namespace orv::ingest
