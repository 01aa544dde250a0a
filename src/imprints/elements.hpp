#pragma once
// The fixed tree of imprint elements, from the root "imprint" down to the
// traces the audio tests measure.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imprints/findings.hpp"

namespace orv::imprints {

struct ImprintElement {
  std::string_view id;
  std::string_view title;
  std::string_view definition;
  std::string_view origin;
  std::span<const ChainPlace> chain;       // the element's own places
  std::span<const std::string_view> absences;  // processing that also explains a missing imprint
  std::string_view medium;                 // "audio" or "image"
  std::optional<std::string_view> parent;  // none for the root
  bool measured = false;
};

// All fourteen elements, in table order.
std::span<const ImprintElement> imprint_elements();
// Exact, case-sensitive match on the id.
const ImprintElement* imprint_element_by_id(std::string_view id);
// Parent, grandparent, ... up to the root; empty for the root and for an unknown id.
std::vector<std::string> element_ancestry(std::string_view id);

}  // namespace orv::imprints
