/*
 * Maps one finding's JSON object onto one slot value. The small accessors do the type tests, so
 * findings_to_readings can ask for members without checking them first. The outcome decides
 * whether the slot is filled or empty; depth, measures and source are worked out the same way for
 * both.
 */
#include "studio/readers/imprint_readings.hpp"

#include <cstdint>
#include <limits>

#include "studio/readers/reader_helpers.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kChainJoin = " · chain: ";
constexpr std::string_view kAlsoFromJoin = " · also from: ";

// Null stands for both an absent member and a parent that is not an object. The pointer leads into
// the given object, so it must not outlive it.
const core::Json* member_of(const core::Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::string string_member(const core::Json& object, std::string_view name) {
  const core::Json* m = member_of(object, name);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Only an integer written without sign, fraction or exponent: the parser
// keeps exactly those as unsigned numbers (2.0, 1e0 and -1 do not count).
std::optional<uint64_t> count_member(const core::Json& object, std::string_view name) {
  const core::Json* m = member_of(object, name);
  if (!m || !m->is_number_unsigned()) return std::nullopt;
  return m->get<uint64_t>();
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += separator;
    out += texts[i];
  }
  return out;
}

// A missing basis, or a word other than these two, counts as Derived.
Basis measure_basis(const core::Json& measure) {
  std::string basis = string_member(measure, "basis");
  if (basis == "stated") return Basis::Stated;
  if (basis == "supplied") return Basis::Supplied;
  return Basis::Derived;
}

std::vector<Measure> measures_of(const core::Json& finding) {
  std::vector<Measure> out;
  const core::Json* list = member_of(finding, "measures");
  if (!list || !list->is_array()) return out;
  for (const auto& m : *list) {
    // An unusable entry is skipped and the rest are kept, so the result may be shorter than the
    // array.
    if (!m.is_object()) continue;
    const core::Json* band = member_of(m, "band");
    if (!band) continue;
    auto bounds = band_from_json(*band);
    if (!bounds) continue;  // a bound written null was not finite
    out.push_back(Measure{string_member(m, "name"), bounds->first, bounds->second, string_member(m, "unit"),
                          measure_basis(m)});
  }
  return out;
}

}  // namespace

// Elements that are not strings are dropped, so positions in the result need not match those in
// the array.
std::vector<std::string> finding_text_list(const core::Json& finding, std::string_view member) {
  std::vector<std::string> out;
  const core::Json* list = member_of(finding, member);
  if (!list || !list->is_array()) return out;
  for (const auto& item : *list)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

SlotValue findings_to_readings(const core::Json& finding, std::optional<double> duration_s,
                               const std::vector<ShotWindow>& shots) {
  const std::string outcome = string_member(finding, "outcome");
  const std::string detail = string_member(finding, "detail");
  SlotValue v;
  v.slot = "imprint." + string_member(finding, "signature");
  v.basis = Basis::Derived;
  v.depth = 1;
  // Without a usable depth the 1 set above stands. Larger values are capped, since a plain cast
  // would wrap: 4294967296 would become 0.
  if (auto depth = count_member(finding, "depth"))
    v.depth = *depth > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                             : static_cast<uint32_t>(*depth);

  if (outcome == "reading") {
    v.state = SlotState::Filled;
    v.value = text_value(string_member(finding, "reading"));
    std::string text = detail;
    auto chain = finding_text_list(finding, "chain");
    auto also_from = finding_text_list(finding, "also_from");
    // Empty lists add no heading. Detail "d", chain a and b, and also_from x and y give "d ·
    // chain: a, b · also from: x; y".
    if (!chain.empty()) text += std::string(kChainJoin) + joined(chain, ", ");
    if (!also_from.empty()) text += std::string(kAlsoFromJoin) + joined(also_from, "; ");
    v.detail = std::move(text);
  } else {
    v.state = SlotState::Empty;
    // Outcome "too_short" with detail "needs 10 s" reads "too short: needs 10 s". Only the
    // outcome's underscores are replaced; the detail stays as written.
    std::string words = outcome;
    for (char& c : words)
      if (c == '_') c = ' ';
    v.reason = words + ": " + detail;
  }
  v.measures = measures_of(finding);

  // The index counts from zero: with three shots, 2 names the last and 3 falls back to the whole
  // recording. If the duration is unknown too, the value carries no source.
  auto shot = count_member(finding, "shot");
  if (shot && *shot < shots.size())
    v.sources.push_back(TimeSource{shots[*shot].start_s, shots[*shot].end_s});
  else if (duration_s)
    v.sources.push_back(TimeSource{0, *duration_s});
  return v;
}

}  // namespace orv::studio
