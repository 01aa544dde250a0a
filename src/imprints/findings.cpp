/*
 * Builds findings from the element table, turns absent or incoherent ones into explanations, and
 * writes both as JSON. A finding starts from an element id: its ancestry is looked up first, and
 * chain places and alternative causes are then gathered along that line. The caller adds measures
 * afterwards, since construction leaves them empty. Enum names go through shared tables in both
 * directions, so text and values stay in step as long as the table order follows the enum values.
 */
#include "imprints/findings.hpp"

#include <algorithm>
#include <array>

#include "imprints/elements.hpp"

namespace orv::imprints {

namespace {

// A name's index is its enum value, for writing and for parsing alike. Reordering a table, or
// inserting an enum value without its name at the same place, would silently change meanings.
constexpr std::array<std::string_view, 4> kOutcomes{"reading", "no_signal", "precondition_unmet",
                                                    "below_resolution"};
constexpr std::array<std::string_view, 4> kReadings{"present", "absent", "incoherent", "open"};
constexpr std::array<std::string_view, 5> kPlaces{"microphone", "converter", "processing", "room", "mains_supply"};

// The cast relies on the enum running from 0 without gaps. Matching is exact and case-sensitive:
// "room" gives index 3, ChainPlace::Room, while "Room" gives none.
template <class E, size_t N>
std::optional<E> from_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

// A code beyond the table yields the first name instead of reading out of bounds.
template <size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, uint8_t code) {
  return code < N ? names[code] : names[0];
}

// Shared by finding construction and the explanation walk, so both agree on which readings count
// as a missing imprint. The outcome plays no part.
bool explains_absence(ImprintReading reading) {
  return reading == ImprintReading::Absent || reading == ImprintReading::Incoherent;
}

}  // namespace

std::string_view outcome_name(ImprintOutcome o) { return name_of(kOutcomes, static_cast<uint8_t>(o)); }
std::string_view reading_name(ImprintReading r) { return name_of(kReadings, static_cast<uint8_t>(r)); }
std::string_view chain_place_name(ChainPlace p) { return name_of(kPlaces, static_cast<uint8_t>(p)); }
std::optional<ImprintOutcome> outcome_from_name(std::string_view n) { return from_name<ImprintOutcome>(kOutcomes, n); }
std::optional<ImprintReading> reading_from_name(std::string_view n) { return from_name<ImprintReading>(kReadings, n); }
std::optional<ChainPlace> chain_place_from_name(std::string_view n) { return from_name<ChainPlace>(kPlaces, n); }

ImprintFinding make_imprint_finding(std::string_view element, std::string_view method, ImprintOutcome outcome,
                                    ImprintReading reading, std::string_view detail) {
  ImprintFinding f;
  f.signature = std::string(element);
  f.system = std::string(method);
  f.outcome = outcome;
  f.reading = reading;
  f.detail = std::string(detail);
  f.lineage = element_ancestry(element);
  f.depth = outcome == ImprintOutcome::Reading ? 2 : 0;

  // The element itself first, then its ancestors: chain places and absences are inherited.
  std::vector<const ImprintElement*> line;
  // An unknown id adds nothing here and has no lineage, so its chain and also_from stay empty.
  if (const ImprintElement* own = imprint_element_by_id(element)) line.push_back(own);
  for (const std::string& id : f.lineage)
    if (const ImprintElement* e = imprint_element_by_id(id)) line.push_back(e);
  for (const ImprintElement* e : line) f.chain.insert(f.chain.end(), e->chain.begin(), e->chain.end());
  // Sorting comes first because unique only drops neighbouring duplicates. For "mains_hum" the
  // gathered places are mains supply (4), then microphone (0); they end up as microphone, mains
  // supply.
  std::sort(f.chain.begin(), f.chain.end());
  f.chain.erase(std::unique(f.chain.begin(), f.chain.end()), f.chain.end());
  if (explains_absence(reading)) {
    // Duplicates are found by search rather than by sorting, which keeps the element's own causes
    // ahead of the inherited ones.
    for (const ImprintElement* e : line)
      for (std::string_view a : e->absences)
        if (std::find(f.also_from.begin(), f.also_from.end(), a) == f.also_from.end()) f.also_from.emplace_back(a);
  }
  return f;
}

ImprintMeasure make_measure(std::string_view name, double lower, double upper, std::string_view unit) {
  return ImprintMeasure{std::string(name), lower, upper, std::string(unit), Basis::Derived};
}

// Start with position at 0 and pass the same list on each call. With readings present, absent,
// open and a known element, the first call explains the second finding and leaves position at 2;
// the next returns none and leaves it at 3.
std::optional<ElementExplanation> next_absence_explanation(std::span<const ImprintFinding> findings,
                                                           size_t& position) {
  while (position < findings.size()) {
    // Advancing before the tests ensures that skipped findings are passed too, so the loop ends
    // and no finding is explained twice.
    const ImprintFinding& f = findings[position++];
    if (!explains_absence(f.reading)) continue;
    const ImprintElement* e = imprint_element_by_id(f.signature);
    if (!e) continue;
    return ElementExplanation{f.signature, f.reading, std::string(e->definition), std::string(e->origin), f.detail};
  }
  return std::nullopt;
}

core::Json measure_to_json(const ImprintMeasure& m) {
  core::Json j = core::Json::object();
  j["name"] = m.name;
  // Null in the tree, not only in the text: readers take the tree as it is.
  j["band"] = core::Json{{"lower", core::number_or_null(m.lower)}, {"upper", core::number_or_null(m.upper)}};
  j["unit"] = m.unit;
  core::write_basis(j, m.basis);
  return j;
}

core::Json finding_to_json(const ImprintFinding& f) {
  core::Json j = core::Json::object();
  j["signature"] = f.signature;
  j["lineage"] = f.lineage;
  j["system"] = f.system;
  j["outcome"] = std::string(outcome_name(f.outcome));
  j["reading"] = std::string(reading_name(f.reading));
  // Created as an array up front, so a finding without measures still writes an empty list.
  core::Json measures = core::Json::array();
  for (const ImprintMeasure& m : f.measures) measures.push_back(measure_to_json(m));
  j["measures"] = std::move(measures);
  core::Json chain = core::Json::array();
  for (ChainPlace p : f.chain) chain.push_back(std::string(chain_place_name(p)));
  j["chain"] = std::move(chain);
  j["depth"] = f.depth;
  j["detail"] = f.detail;
  j["also_from"] = f.also_from;
  return j;
}

core::Json explanation_to_json(const ElementExplanation& e) {
  return core::Json{{"signature", e.signature},
                    {"reading", std::string(reading_name(e.reading))},
                    {"recorded_world", e.recorded_world},
                    {"cause", e.cause},
                    {"observed", e.observed}};
}

}  // namespace orv::imprints
