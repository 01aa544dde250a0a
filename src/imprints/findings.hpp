#pragma once
// Imprint findings: what one test read about one element of the imprint tree.
// One JSON form for the whole system (the audio tests, pelk, the claim run).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/basis.hpp"
#include "core/json.hpp"

namespace orv::imprints {

using core::Basis;

// Whether a test could read the imprint at all.
enum class ImprintOutcome : uint8_t { Reading = 0, NoSignal = 1, PreconditionUnmet = 2, BelowResolution = 3 };
// What the test read.
enum class ImprintReading : uint8_t { Present = 0, Absent = 1, Incoherent = 2, Open = 3 };
// Where in the recording chain an imprint arises.
enum class ChainPlace : uint8_t { Microphone = 0, Converter = 1, Processing = 2, Room = 3, MainsSupply = 4 };

std::string_view outcome_name(ImprintOutcome outcome);
std::string_view reading_name(ImprintReading reading);
std::string_view chain_place_name(ChainPlace place);
std::optional<ImprintOutcome> outcome_from_name(std::string_view name);
std::optional<ImprintReading> reading_from_name(std::string_view name);
std::optional<ChainPlace> chain_place_from_name(std::string_view name);

struct ImprintMeasure {
  std::string name;
  double lower = 0;
  double upper = 0;
  std::string unit;  // "Hz", "dB", "dBFS", "s" or "1"
  Basis basis = Basis::Derived;
};

struct ImprintFinding {
  std::string signature;             // element id
  std::vector<std::string> lineage;  // parent first, ending with "imprint"
  std::string system;                // method id
  ImprintOutcome outcome = ImprintOutcome::Reading;
  ImprintReading reading = ImprintReading::Open;
  std::vector<ImprintMeasure> measures;
  std::vector<ChainPlace> chain;  // ascending, each once
  uint32_t depth = 0;
  std::string detail;
  std::vector<std::string> also_from;  // only for absent or incoherent readings
};

// The element's explanation of one absent or incoherent finding.
struct ElementExplanation {
  std::string signature;
  ImprintReading reading = ImprintReading::Absent;
  std::string recorded_world;  // the element's definition
  std::string cause;           // the element's origin
  std::string observed;        // the finding's detail
};

// Lineage, chain and also_from come from the element table; an unknown id gets none.
ImprintFinding make_imprint_finding(std::string_view element, std::string_view method, ImprintOutcome outcome,
                                    ImprintReading reading, std::string_view detail);
// Bounds are kept as given (a NaN too); the basis is derived.
ImprintMeasure make_measure(std::string_view name, double lower, double upper, std::string_view unit);

// Advances `position` over `findings` to the next absent or incoherent finding about a known
// element and explains it; none once the list is exhausted.
std::optional<ElementExplanation> next_absence_explanation(std::span<const ImprintFinding> findings,
                                                           size_t& position);

// JSON forms; a bound that is not finite is null in the value itself.
core::Json measure_to_json(const ImprintMeasure& measure);
core::Json finding_to_json(const ImprintFinding& finding);
core::Json explanation_to_json(const ElementExplanation& explanation);

}  // namespace orv::imprints
