// Every public header of the library stands on its own.
#include "geocode/catalogue_graph.hpp"
#include "geocode/csv_table.hpp"
#include "geocode/datasets.hpp"
#include "geocode/distribution.hpp"
#include "geocode/grid_table.hpp"
#include "geocode/iri.hpp"
#include "geocode/reference_tables.hpp"
#include "geocode/sampled_series.hpp"
#include "geocode/turtle_reader.hpp"
#include "geocode/wkt.hpp"

#include <gtest/gtest.h>

namespace orv::geocode {
namespace {

// Pins the numeric codes: aircraft is 0 and earth_rotation is 5, the last index of the six entries
// in kEmitterKinds. Inserting or reordering a kind shifts these codes and fails here.
TEST(GeocodeHeaders, EmitterKindCodesAreTheTableOrder) {
  EXPECT_EQ(static_cast<int>(EmitterKind::aircraft), 0);
  EXPECT_EQ(static_cast<int>(EmitterKind::earth_rotation), 5);
  EXPECT_EQ(std::size(kEmitterKinds), 6u);
  // Two formats built separately with the same kind and text compare equal.
  DatasetFormat a{DatasetFormat::Kind::Other, "x"}, b{DatasetFormat::Kind::Other, "x"};
  EXPECT_EQ(a, b);
}

}  // namespace
}  // namespace orv::geocode
