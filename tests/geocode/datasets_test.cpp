/*
 * Checks how Turtle catalogue text becomes reference datasets, and how a dataset is then judged to
 * cover a claim. Short snippets go through a helper that puts the prefixes in front and loads them
 * against a fixed base address; a second helper takes out the single dataset expected, and the
 * tests compare its fields and the warnings of the load. Times are seconds since 1970 in UTC, held
 * as doubles. The coverage test builds its datasets by hand without the loader, and the last test
 * loads a catalogue from disk against a base of its own.
 */
#include "geocode/datasets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace orv::geocode {
namespace {

constexpr std::string_view kBase = "file:///ws/";
constexpr double kJan1 = 1704067200;  // 2024-01-01T00:00:00Z
// 31 days of 86400 s after kJan1. It is also the expected end of a coverage whose end date is
// written 2024-01-31, since that day counts in full.
constexpr double kFeb1 = 1706745600;  // 2024-02-01T00:00:00Z

// Goes in front of a body, so the snippets can use these six prefixes undeclared. It also moves
// the body down some lines, so a test of a parser error's line and column has to call the loader
// directly.
const std::string kPrefixes = R"ttl(
@prefix dcat: <http://www.w3.org/ns/dcat#> .
@prefix dct:  <http://purl.org/dc/terms/> .
@prefix locn: <http://www.w3.org/ns/locn#> .
@prefix time: <http://www.w3.org/2006/time#> .
@prefix xsd:  <http://www.w3.org/2001/XMLSchema#> .
@prefix orv:  <urn:x-orv:vocab#> .
)ttl";

// A parse failure is recorded as a test failure and yields an empty load, so the caller keeps
// running and must not index into the datasets unchecked. The error is streamed only when the
// expectation fails, so error() is not called on a good result.
CatalogueLoad load(std::string_view body) {
  auto result = load_catalogue_turtle(kPrefixes + std::string(body), kBase);
  EXPECT_TRUE(result) << result.error();
  return result ? std::move(*result) : CatalogueLoad{};
}

// Returns a copy, with a default dataset standing in when the load is empty, because front() on an
// empty vector is undefined. EXPECT is used since the ASSERT macros return without a value and do
// not compile in a function that returns one.
ReferenceDataset only(const CatalogueLoad& l) {
  EXPECT_EQ(l.datasets.size(), 1u);
  return l.datasets.empty() ? ReferenceDataset{} : l.datasets.front();
}

// The flag changes the reading of a bare date alone: as an end, 2024-01-31 gives midnight of 1
// February. Blanks around the text are dropped, and a zone offset is taken off, so 01:00 at +01:00
// is 00:00 UTC. A zone after a bare date, a time without seconds and a one-digit month do not
// read.
TEST(ReferenceDatasets, TemporalBounds) {
  struct Case {
    const char* text;
    bool is_end;
    // No value means that the text must be refused, which differs from a reading of 0, the start
    // of 1970.
    std::optional<double> expected;
  } cases[] = {
      {"2024-01-01", false, kJan1},
      {"2024-01-31", true, kFeb1},  // an end date includes its day
      {" 2024-01-01 ", false, kJan1},
      {"2024-01-01T00:00:00Z", true, kJan1},  // a date-time is the instant itself
      {"2024-01-01T01:00:00+01:00", false, kJan1},
      {"2024-02-30", false, 1709251200},  // no range test: counts on to 1 March
      {"2024-01-31Z", true, std::nullopt},
      {"2024-01-31T12:00Z", true, std::nullopt},
      {"2024-1-31", false, std::nullopt},
      {"", false, std::nullopt},
      {"20240101", false, std::nullopt},
  };
  // Exact comparison is sound here because whole seconds of this size have exact double values.
  for (const auto& c : cases) EXPECT_EQ(parse_temporal_bound(c.text, c.is_end), c.expected) << c.text;
}

// The dcat dates are tried first, and a missing or unreadable one gives way to the matching time:
// instant, for start and end separately. Both bounds are needed for a coverage. The expected pair
// is in seconds, with the end date already moved to the following midnight.
TEST(ReferenceDatasets, TemporalCoverageRules) {
  struct Case {
    const char* temporal;
    std::optional<std::pair<double, double>> expected;
  } cases[] = {
      {R"ttl([ dcat:startDate "2024-01-01"^^xsd:date ; dcat:endDate "2024-01-31" ])ttl", std::make_pair(kJan1, kFeb1)},
      {R"ttl([ dcat:startDate "2024-01-01T00:00:00Z" ; dcat:endDate "2024-02-01T00:00:00Z"^^xsd:dateTime ])ttl",
       std::make_pair(kJan1, kFeb1)},
      // An unreadable end falls back to the instant of time:hasEnd.
      {R"ttl([ dcat:startDate "2024-01-01" ; dcat:endDate "2024-01-31Z" ; time:hasEnd [ time:inXSDDate "2024-01-31" ] ])ttl",
       std::make_pair(kJan1, kFeb1)},
      {R"ttl([ dcat:startDate "soon" ; time:hasBeginning [ time:inXSDDate "2024-01-01" ] ; dcat:endDate "2024-01-31" ])ttl",
       std::make_pair(kJan1, kFeb1)},
      // The first instant predicate with a literal decides, even when it does not read.
      {R"ttl([ time:hasBeginning [ time:inXSDDateTimeStamp "bad" ; time:inXSDDate "2024-01-01" ] ; dcat:endDate "2024-01-31" ])ttl",
       std::nullopt},
      // End before start: the node is passed over and the next one is used.
      {R"ttl([ dcat:startDate "2024-02-01" ; dcat:endDate "2024-01-01" ], [ dcat:startDate "2024-01-01" ; dcat:endDate "2024-01-31" ])ttl",
       std::make_pair(kJan1, kFeb1)},
      {R"ttl([ dcat:startDate "2024-01-01" ])ttl", std::nullopt},
  };
  for (const auto& c : cases) {
    auto l = load(std::string("<urn:d> a dcat:Dataset ; dct:temporal ") + c.temporal + " .");
    auto d = only(l);
    EXPECT_EQ(d.temporal, c.expected) << c.temporal;
    // The text is compared only after the empty check, since back() on an empty vector is
    // undefined. Together with the count below this pins exactly one warning when no node gives a
    // coverage, and none when a later node makes up for a reversed one.
    bool warned = !l.warnings.empty() && l.warnings.back() == "urn:d: no readable temporal coverage";
    EXPECT_EQ(warned, !c.expected.has_value()) << c.temporal;
    EXPECT_EQ(l.warnings.size(), c.expected ? 0u : 1u) << c.temporal;
  }
}

// One spatial node can give several geometries: the first has both a point and a bounding box, and
// both are kept. The box's ring is accepted although its last corner does not repeat the first.
// The temporal part is there so that no coverage warning joins the list compared below.
TEST(ReferenceDatasets, SpatialCoverageAndItsWarnings) {
  auto l = load(R"ttl(
    <urn:d> a dcat:Dataset ;
      dct:spatial [ locn:geometry "  POINT(10 50)" ; dcat:bbox "POLYGON((0 0, 1 0, 1 1))" ],
                  <urn:nogeo>,
                  [ locn:geometry "POINT(nan 50)", "srid=4326;POINT(1 2)" ] ;
      dct:temporal [ dcat:startDate "2024-01-01" ; dcat:endDate "2024-01-31" ] .
    <urn:nogeo> dct:title "a place without a geometry" .
  )ttl");
  auto d = only(l);
  // Stops the test on a wrong count, because the lines below index both elements.
  ASSERT_EQ(d.spatial.size(), 2u);
  EXPECT_EQ(d.spatial[0].wkt, "  POINT(10 50)");  // kept as written
  EXPECT_TRUE(std::holds_alternative<Point>(d.spatial[0].geometry));
  EXPECT_TRUE(std::holds_alternative<Polygon>(d.spatial[1].geometry));
  // Warnings come per literal, not per node: the third node has two unreadable literals, a nan
  // coordinate and a lower-case srid prefix, and gives the same message twice. A node without any
  // geometry gets its own message, which names it.
  EXPECT_EQ(l.warnings, (std::vector<std::string>{
                            "urn:d: spatial coverage urn:nogeo has no WKT geometry",
                            "urn:d: a spatial literal is not WGS 84 WKT",
                            "urn:d: a spatial literal is not WGS 84 WKT",
                        }));
}

// Missing spatial coverage and a missing distribution pass silently; the temporal coverage is the
// one whose absence is reported. A catalogue that describes no dataset loads as an empty result
// rather than an error.
TEST(ReferenceDatasets, NothingReadableGivesOneWarning) {
  auto l = load("<urn:bare> a dcat:Dataset .");
  auto d = only(l);
  EXPECT_EQ(l.warnings, (std::vector<std::string>{"urn:bare: no readable temporal coverage"}));
  EXPECT_TRUE(d.spatial.empty());
  EXPECT_FALSE(d.distribution);
  EXPECT_FALSE(d.built_in);
  auto none = load("<urn:x> dct:title \"no dataset here\" .");
  EXPECT_TRUE(none.datasets.empty());
  EXPECT_TRUE(none.warnings.empty());
}

// The kinds a dataset provides are the union of those it names and those of its recorded emitters.
// Here the names give synchronous_grid, in either spelling, and sun, while e3 and e4 add aircraft
// and earth_rotation. The unknown name "Grid" is left out without a warning.
TEST(ReferenceDatasets, EmittersAndProvides) {
  auto l = load(R"ttl(
    <urn:d> a dcat:Dataset ;
      orv:records <urn:e1>, <urn:e2>, <urn:e3>, <urn:e4> ;
      orv:provides "SynchronousGrid", "synchronous_grid", "Grid", "sun" ;
      dct:temporal [ dcat:startDate "2024-01-01" ; dcat:endDate "2024-01-31" ] .
    <urn:e1> a orv:Nothing, orv:SynchronousGrid ; orv:area "Continental Europe" ; orv:nominal_hz "50"^^xsd:decimal .
    <urn:e2> a <http://example.org/Aircraft> .
    <urn:e3> a orv:aircraft ; orv:nominal_hz 50 .
    <urn:e4> a orv:EarthRotation ; orv:nominal_hz " 50" .
  )ttl");
  auto d = only(l);
  // Four emitters are listed but e2 is dropped, as its class lies outside the orv namespace, so
  // index 1 is e3 and index 2 is e4. For e1 the unknown class orv:Nothing is passed over and its
  // other class decides.
  ASSERT_EQ(d.recorded_emitters.size(), 3u);
  EXPECT_EQ(d.recorded_emitters[0].id, "urn:e1");
  EXPECT_EQ(d.recorded_emitters[0].kind, EmitterKind::synchronous_grid);
  EXPECT_EQ(d.recorded_emitters[0].area.value_or(""), "Continental Europe");
  EXPECT_EQ(d.recorded_emitters[0].nominal_hz, 50.0);
  EXPECT_EQ(d.recorded_emitters[1].kind, EmitterKind::aircraft);
  EXPECT_EQ(d.recorded_emitters[1].nominal_hz, 50.0);
  EXPECT_EQ(d.recorded_emitters[2].kind, EmitterKind::earth_rotation);
  EXPECT_FALSE(d.recorded_emitters[2].nominal_hz);  // a blank before the number
  EXPECT_EQ(d.provides, (std::set<EmitterKind>{EmitterKind::aircraft, EmitterKind::synchronous_grid, EmitterKind::sun,
                                               EmitterKind::earth_rotation}));
  EXPECT_EQ(l.warnings, (std::vector<std::string>{"urn:d: recorded emitter urn:e2 has no orv emitter class"}));
}

// Both spellings of a kind, such as synchronous_grid and SynchronousGrid, must lead back to it.
// Matching is exact in letter case and blanks, unlike the reading of dates, which drops blanks at
// the ends.
TEST(ReferenceDatasets, EmitterKindNames) {
  for (EmitterKind k : kEmitterKinds) {
    EXPECT_EQ(emitter_kind_from_name(emitter_kind_name(k)), k);
    EXPECT_EQ(emitter_kind_from_name(emitter_class_name(k)), k);
  }
  EXPECT_FALSE(emitter_kind_from_name("Synchronous_grid"));
  EXPECT_FALSE(emitter_kind_from_name("sun "));
  EXPECT_FALSE(emitter_kind_from_name(""));
}

struct DistributionCase {
  const char* distribution;
  const char* provides;
  // Local: its path and format; Remote: the url; neither: no distribution.
  std::optional<std::string> local_path;
  // Compared only when local_path is set; rows with a remote address or no distribution leave it
  // at its default.
  DatasetFormat format;
  std::optional<std::string> remote;
};

// A known orv format in dct:conformsTo decides first, wherever it stands among the values and
// whatever the dataset provides. Without one, the first unknown format is kept by its address, as
// with urn:fmt:a. The media type text/csv means a grid table only when the dataset provides
// synchronous_grid; with sun it settles nothing.
TEST(ReferenceDatasets, Distributions) {
  using K = DatasetFormat::Kind;
  const DatasetFormat grid = DatasetFormat::of(K::GridFrequencyCsv);
  // Expected when neither a stated format nor the media type settles one. A charset parameter is
  // enough to bring this about, since the media type has to match as a whole.
  const DatasetFormat none_other = DatasetFormat{K::Other, ""};
  // In local paths a valid percent escape is decoded and a broken one stays as written:
  // x%20y%zz%41 becomes "x y%zzA". Bytes that are not UTF-8 turn into U+FFFD, whose three bytes
  // are EF BF BD, so %FF is replaced and not passed through.
  const DistributionCase cases[] = {
      {R"ttl([ dcat:downloadURL <data/grid.csv> ; dcat:mediaType "text/csv" ])ttl", "synchronous_grid", "/ws/data/grid.csv",
       grid, {}},
      {R"ttl([ dcat:downloadURL <data/grid.csv> ; dcat:mediaType <http://www.iana.org/assignments/media-types/text/csv> ])ttl",
       "SynchronousGrid", "/ws/data/grid.csv", grid, {}},
      {R"ttl([ dcat:downloadURL <data/grid.csv> ; dcat:mediaType "text/csv; charset=utf-8" ])ttl", "synchronous_grid",
       "/ws/data/grid.csv", none_other, {}},
      {R"ttl([ dcat:downloadURL <data/grid.csv> ; dcat:mediaType "text/csv" ])ttl", "sun", "/ws/data/grid.csv", none_other, {}},
      {R"ttl([ dcat:downloadURL <data/grid.csv> ; dct:conformsTo <urn:other>, orv:GridFrequencyCsv ])ttl", "sun",
       "/ws/data/grid.csv", grid, {}},
      {R"ttl([ dcat:accessURL <s.csv> ; dct:conformsTo <urn:other>, orv:StarCatalogueCsv ])ttl", "sun", "/ws/s.csv",
       DatasetFormat::of(K::StarCatalogueCsv), {}},
      {R"ttl([ dcat:accessURL <e.csv> ; dct:conformsTo orv:EarthOrientationCsv ])ttl", "sun", "/ws/e.csv",
       DatasetFormat::of(K::EarthOrientationCsv), {}},
      {R"ttl([ dcat:accessURL <a.csv> ; dct:conformsTo orv:AtmosphereLodCsv ])ttl", "sun", "/ws/a.csv",
       DatasetFormat::of(K::AtmosphereLodCsv), {}},
      {R"ttl([ dcat:accessURL <x.bin> ; dct:conformsTo <urn:fmt:a>, <urn:fmt:b> ])ttl", "sun", "/ws/x.bin",
       DatasetFormat{K::Other, "urn:fmt:a"}, {}},
      // A literal download address is not seen; the access address is used.
      {R"ttl([ dcat:downloadURL "file:///ws/literal.csv" ; dcat:accessURL <file:///ws/iri.csv> ])ttl", "sun", "/ws/iri.csv",
       none_other, {}},
      // Only the first distribution counts, even without an address.
      {R"ttl([ dct:title "no address" ], [ dcat:downloadURL <file:///ws/second.csv> ])ttl", "sun", {}, {}, {}},
      {R"ttl([ dcat:accessURL <https://example.org/grid.csv> ; dct:conformsTo orv:GridFrequencyCsv ])ttl", "sun", {}, {},
       "https://example.org/grid.csv"},
      {R"ttl([ dcat:accessURL <file://localhost/ws/x.csv> ])ttl", "sun", "/ws/x.csv", none_other, {}},
      {R"ttl([ dcat:accessURL <file:///home/x%20y%zz%41.csv> ])ttl", "sun", "/home/x y%zzA.csv", none_other, {}},
      // The drive-letter rule of another platform does not apply.
      {R"ttl([ dcat:accessURL <file:///C:/data/grid%20a.csv> ])ttl", "sun", "/C:/data/grid a.csv", none_other, {}},
      {R"ttl([ dcat:accessURL <file:///bad%FF.csv> ])ttl", "sun", "/bad\xEF\xBF\xBD.csv", none_other, {}},
  };
  for (const auto& c : cases) {
    auto l = load(std::string("<urn:d> a dcat:Dataset ; orv:provides \"") + c.provides + "\" ; dcat:distribution " +
                  c.distribution + " .");
    auto d = only(l);
    // Adds the snippet to failure messages from here to the end of the pass; failures inside load
    // and only come earlier and do not carry it.
    SCOPED_TRACE(c.distribution);
    if (c.local_path) {
      // A failed ASSERT leaves the whole test, so later rows are not run; that is the price of not
      // dereferencing a missing distribution.
      ASSERT_TRUE(d.distribution && d.distribution->local());
      EXPECT_EQ(d.distribution->local()->path, *c.local_path);
      EXPECT_EQ(d.distribution->local()->format, c.format);
    } else if (c.remote) {
      ASSERT_TRUE(d.distribution && d.distribution->remote());
      EXPECT_EQ(d.distribution->remote()->url, *c.remote);
    } else {
      EXPECT_FALSE(d.distribution);
    }
  }
}

// The kind of RDF term matters by field. The title takes the first literal, skipping the address
// before it and dropping the language tag, while the access rights take the address and pass over
// the literal "public". A leading blank makes a number unreadable, so accuracy_s stays unset.
TEST(ReferenceDatasets, TheOtherFields) {
  auto l = load(R"ttl(
    <urn:d> a dcat:Dataset ;
      dct:title <urn:not-a-title>, "Grid"@en, "Netz"@de ;
      orv:accuracy_hz "0.001" ; orv:accuracy_s " 1" ;
      dct:accessRights "public", <urn:rights> ;
      dct:license [ dct:title "CC BY" ] .
  )ttl");
  auto d = only(l);
  EXPECT_EQ(d.title.value_or(""), "Grid");
  EXPECT_EQ(d.accuracy_hz, 0.001);
  EXPECT_FALSE(d.accuracy_s);
  EXPECT_EQ(d.access_rights.value_or(""), "urn:rights");
  ASSERT_TRUE(d.license);
  // The licence is a blank node, so its identifier is stored and not the title inside it. The
  // label after "_:" is left open because the parser may choose it.
  EXPECT_TRUE(d.license->starts_with("_:"));
}

TEST(ReferenceDatasets, LoadOrderJoiningAndFailure) {
  // Two catalogue texts joined: one dataset, its first fields from the first text.
  std::string first = R"ttl(<urn:b> a dcat:Dataset ; dct:title "first" .)ttl";
  std::string second = R"ttl(<urn:b> a dcat:Dataset ; dct:title "second" . <urn:a> a dcat:Dataset . _:z a dcat:Dataset .)ttl";
  auto l = load(first + "\n" + second);
  ASSERT_EQ(l.datasets.size(), 3u);
  // The text names b, a and z in that order, yet the result follows the identifiers: "_" sorts
  // before "u" in ASCII. The warnings follow the same order, so the first is about _:z.
  EXPECT_EQ(l.datasets[0].id, "_:z");
  EXPECT_EQ(l.datasets[1].id, "urn:a");
  EXPECT_EQ(l.datasets[2].id, "urn:b");
  EXPECT_EQ(l.datasets[2].title.value_or(""), "first");
  EXPECT_EQ(l.warnings.size(), 3u);
  EXPECT_EQ(l.warnings[0], "_:z: no readable temporal coverage");

  // Calls the loader directly, as load would declare dcat and treat a failure as a test failure.
  // Columns count from 1 and the end is exclusive: dcat:Dataset has 12 characters and starts at
  // column 11, hence 23.
  auto bad = load_catalogue_turtle("<urn:a> a dcat:Dataset .", kBase);  // dcat is not declared here
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Parser error at line 1 between columns 11 and 23: undefined namespace prefix in 'dcat:Dataset'");
}

// The arguments are longitude, latitude, radius in metres, then the start and end of the window.
// At latitude 50 a shift of 0.001 degrees in longitude is roughly 70 m, so radius 0 misses the
// point and 100 reaches it. A NaN start or radius must give no coverage.
TEST(ReferenceDatasets, CoverageOfAClaim) {
  ReferenceDataset d;
  d.spatial.push_back({"POINT(10 50)", Point{{10, 50}}});
  d.temporal = std::make_pair(kJan1, kFeb1);
  // Radius 0 exactly on the point covers (0 >= 0).
  EXPECT_TRUE(dataset_covers_claim(d, 10, 50, 0, kJan1, kJan1 + 60));
  EXPECT_FALSE(dataset_covers_claim(d, 10.001, 50, 0, kJan1, kJan1 + 60));
  EXPECT_TRUE(dataset_covers_claim(d, 10.001, 50, 100, kJan1, kJan1 + 60));
  // Windows that only touch overlap.
  EXPECT_TRUE(dataset_covers_claim(d, 10, 50, 0, kJan1 - 60, kJan1));
  EXPECT_TRUE(dataset_covers_claim(d, 10, 50, 0, kFeb1, kFeb1 + 60));
  EXPECT_FALSE(dataset_covers_claim(d, 10, 50, 0, kFeb1 + 1, kFeb1 + 60));
  EXPECT_FALSE(dataset_covers_claim(d, 10, 50, 0, NAN, kJan1 + 60));
  EXPECT_FALSE(dataset_covers_claim(d, 10, 50, NAN, kJan1, kJan1 + 60));

  ReferenceDataset polygons;
  // Two separate parts: a triangle near the origin and a square from 20 to 21 degrees. The first
  // claim lies inside the second part, so a test of the first part alone would fail; the claim at
  // (10, 10) is hundreds of kilometres from both.
  polygons.spatial.push_back({"", MultiPolygon{{{{{0, 0}, {1, 0}, {1, 1}}}, {{{20, 20}, {21, 20}, {21, 21}, {20, 21}}}}}});
  polygons.temporal = d.temporal;
  EXPECT_TRUE(dataset_covers_claim(polygons, 20.5, 20.5, 0, kJan1, kJan1));
  EXPECT_FALSE(dataset_covers_claim(polygons, 10, 10, 1000, kJan1, kJan1));

  // Geometry without a temporal coverage covers nothing.
  ReferenceDataset timeless = d;
  timeless.temporal.reset();
  EXPECT_FALSE(dataset_covers_claim(timeless, 10, 50, 1e7, kJan1, kFeb1));
  // A built-in dataset covers any claim.
  ReferenceDataset built_in;
  built_in.built_in = true;
  EXPECT_TRUE(dataset_covers_claim(built_in, -170, -80, 0, 0, 0));
  // A catalogue dataset without geometries covers none.
  ReferenceDataset placeless;
  placeless.temporal = d.temporal;
  EXPECT_FALSE(dataset_covers_claim(placeless, 10, 50, 1e7, kJan1, kFeb1));
}

}  // namespace
}  // namespace orv::geocode

namespace orv::geocode {
namespace {

// The fixture that the graph test checks against rdflib, read into datasets.
TEST(ReferenceDatasets, TheGridFixture) {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/tests/geocode/data/catalogues/grid.ttl", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that
  // cannot be opened gives an empty text and no exception, so the failure shows at an ASSERT
  // below.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto l = load_catalogue_turtle(text, "file:///ws/catalogues/");
  ASSERT_TRUE(l) << l.error();
  EXPECT_TRUE(l->warnings.empty());
  ASSERT_EQ(l->datasets.size(), 2u);
  const auto& grid = l->datasets[0];
  EXPECT_EQ(grid.id, "file:///ws/catalogues/#grid-ce");
  EXPECT_EQ(grid.title.value_or(""), "Continental Europe grid frequency, January 2024");
  EXPECT_EQ(grid.temporal, std::make_pair(kJan1, kFeb1));
  ASSERT_EQ(grid.recorded_emitters.size(), 1u);
  EXPECT_EQ(grid.recorded_emitters[0].nominal_hz, 50.0);
  EXPECT_EQ(grid.provides, std::set<EmitterKind>{EmitterKind::synchronous_grid});
  ASSERT_TRUE(grid.distribution && grid.distribution->local());
  EXPECT_EQ(grid.distribution->local()->path, "/ws/catalogues/data/grid.csv");
  EXPECT_EQ(grid.distribution->local()->format, DatasetFormat::of(DatasetFormat::Kind::GridFrequencyCsv));
  EXPECT_EQ(grid.accuracy_hz, 0.001);
  EXPECT_TRUE(dataset_covers_claim(grid, 13.4, 52.5, 0, kJan1 + 3600, kJan1 + 7200));
  EXPECT_FALSE(dataset_covers_claim(grid, -74, 40.7, 1000, kJan1 + 3600, kJan1 + 7200));

  const auto& stars = l->datasets[1];
  EXPECT_EQ(stars.id, "urn:x-orv:example/stars");
  // The dates in the comment are whole days in seconds, which a double holds exactly, so the pair
  // can be compared without a tolerance.
  EXPECT_EQ(stars.temporal, std::make_pair(946684800.0, 4133980800.0));  // 2000-01-01 to 2101-01-01
  EXPECT_EQ(stars.provides, (std::set<EmitterKind>{EmitterKind::sun, EmitterKind::earth_rotation}));
  ASSERT_TRUE(stars.distribution && stars.distribution->local());
  EXPECT_EQ(stars.distribution->local()->path, "/ws/stars bright.csv");
  EXPECT_EQ(stars.distribution->local()->format, DatasetFormat::of(DatasetFormat::Kind::StarCatalogueCsv));
  // The same place that the grid dataset refuses is covered here, even with radius 0 and a window
  // of a single instant.
  EXPECT_TRUE(dataset_covers_claim(stars, -74, 40.7, 0, kJan1, kJan1));
}

}  // namespace
}  // namespace orv::geocode
