/*
 * Decides for the readers whether a format id is on a fixed list, copies a source, and takes a
 * band as a pair of finite numbers out of a JSON value. The band rules sit in one template, so
 * plain and ordered JSON trees are read alike.
 */
#include "studio/readers/reader_helpers.hpp"

#include <array>
#include <cmath>

namespace orv::studio {

namespace {

constexpr std::array<std::string_view, 8> kDecodable = {"wav", "flac", "mp3", "ogg", "m4a", "mp4", "mov", "aac"};

template <class J>
std::optional<std::pair<double, double>> number_pair(const J& a, const J& b) {
  if (!a.is_number() || !b.is_number()) return std::nullopt;
  // A value tree built in memory can hold NaN or an infinity, which its text would write null.
  const double lower = a.template get<double>(), upper = b.template get<double>();
  if (!std::isfinite(lower) || !std::isfinite(upper)) return std::nullopt;
  return std::pair{lower, upper};
}

template <class J>
std::optional<std::pair<double, double>> band_of(const J& value) {
  if (value.is_object()) {
    auto lower = value.find("lower");
    auto upper = value.find("upper");
    // A pair that is present but not two finite numbers does not end the search: {"lower": 5,
    // "upper": "x", "lo": 1, "hi": 2} falls through to the second spelling and gives (1, 2).
    if (lower != value.end() && upper != value.end())
      if (auto pair = number_pair(*lower, *upper)) return pair;
    auto lo = value.find("lo");
    auto hi = value.find("hi");
    if (lo != value.end() && hi != value.end()) return number_pair(*lo, *hi);
    return std::nullopt;
  }
  // Elements past the second are ignored, so [50, 60, 9] gives (50, 60).
  if (value.is_array() && value.size() >= 2) return number_pair(value[0], value[1]);
  return std::nullopt;
}

}  // namespace

bool is_decodable_audio_format(std::string_view format) {
  for (auto id : kDecodable)
    if (format == id) return true;
  return false;
}

Source clone_source(const Source& source) {
  // Every alternative holds values only, so a copy shares nothing.
  return std::visit([](const auto& s) { return Source(s); }, source);
}

std::optional<std::pair<double, double>> band_from_json(const core::Json& value) { return band_of(value); }
std::optional<std::pair<double, double>> band_from_json(const core::OrderedJson& value) { return band_of(value); }

}  // namespace orv::studio
