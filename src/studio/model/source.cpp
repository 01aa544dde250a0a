/*
 * Finds a source's tag by its position in the variant.
 */
#include "studio/model/source.hpp"

namespace orv::studio {

std::string_view source_type_name(const Source& source) {
  static constexpr std::string_view kNames[] = {"bytes", "part", "time", "slot", "external"};
  // This checks the count only; reordering the variant's types would still compile but change the
  // tags.
  static_assert(std::variant_size_v<Source> == std::size(kNames));
  return kNames[source.index()];
}

}  // namespace orv::studio
