#pragma once
// Signal helpers shared by the hum tracker and the imprint tests.
#include <vector>

namespace orv::imprints {

// The median of the finite values (NaN and infinities dropped), sorted in the total
// order of floats; the mean of the two middle values for an even count; NaN when none.
double median_of_finite(std::vector<double> values);

}  // namespace orv::imprints
