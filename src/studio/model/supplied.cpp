/*
 * Derives an entry's identity with its time in whole milliseconds: 1.2341 s and 1.2344 s both give
 * 1234.
 */
#include "studio/model/supplied.hpp"

#include "core/number_text.hpp"

namespace orv::studio {

int64_t supplied_at_ms(double at) { return core::saturating_round<int64_t>(at * 1000.0); }

SuppliedKey supplied_key(const Supplied& entry) {
  return SuppliedKey{entry.sha256, entry.slot, supplied_at_ms(entry.at)};
}

}  // namespace orv::studio
