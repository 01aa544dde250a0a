/*
 * Maps a nominal mains frequency to the names of the areas listed for it, using two fixed tables.
 * Japan appears in both, split into east and west.
 */
#include <array>
#include <cmath>

#include "imprints/report.hpp"

namespace orv::imprints {

namespace {

// The size is explicit: with too few names the rest would be empty and become nameless areas.
constexpr std::array<std::string_view, 48> k50Hz{
    "United Kingdom", "Ireland",     "Germany",      "France",       "Italy",      "Spain",
    "Portugal",       "Netherlands", "Belgium",      "Switzerland",  "Austria",    "Poland",
    "Czechia",        "Sweden",      "Norway",       "Finland",      "Denmark",    "Greece",
    "Turkey",         "Russia",      "Ukraine",      "China",        "Hong Kong",  "India",
    "Pakistan",       "Bangladesh",  "Indonesia",    "Malaysia",     "Singapore",  "Thailand",
    "Vietnam",        "Australia",   "New Zealand",  "South Africa", "Nigeria",    "Kenya",
    "Egypt",          "Morocco",     "Argentina",    "Chile",        "Uruguay",    "Paraguay",
    "Bolivia",        "Iran",        "Israel",       "United Arab Emirates", "Jamaica", "Japan (east)",
};

constexpr std::array<std::string_view, 22> k60Hz{
    "United States", "Canada",     "Mexico",       "Brazil",      "Colombia",           "Venezuela",
    "Ecuador",       "Peru",       "Costa Rica",   "Guatemala",   "Honduras",           "Nicaragua",
    "Panama",        "El Salvador", "Cuba",        "Dominican Republic", "Puerto Rico", "Philippines",
    "South Korea",   "Taiwan",     "Saudi Arabia", "Japan (west)",
};

}  // namespace

std::span<const std::string_view> grid_area_names_50hz() { return k50Hz; }
std::span<const std::string_view> grid_area_names_60hz() { return k60Hz; }

// The tolerance is strict and the given frequency is kept, not rounded: 50.4 selects the 50 Hz
// names and each area carries 50.4, while 49.0, 55 or NaN match neither table and give an empty
// list.
std::vector<GridArea> grid_areas_for(double nominal_hz) {
  std::span<const std::string_view> names;
  if (std::fabs(nominal_hz - 50.0) < 1.0)
    names = k50Hz;
  else if (std::fabs(nominal_hz - 60.0) < 1.0)
    names = k60Hz;
  std::vector<GridArea> out;
  out.reserve(names.size());
  // Names are copied into owned strings, and the basis is Stated because the association comes
  // from the table, not from a measurement.
  for (std::string_view n : names) out.push_back(GridArea{std::string(n), nominal_hz, Basis::Stated});
  return out;
}

}  // namespace orv::imprints
