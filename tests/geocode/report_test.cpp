/*
 * Checks the JSON form of a geocode report: which members appear, in what order, under which
 * enumeration names, and how non-finite numbers are written. The JSON tests build a report,
 * convert it with geocode_report_to_json, write it as text and parse that text again, so they
 * judge the written bytes and not just the value in memory. One fixture fills all top-level
 * sections, while default-constructed reports show what is left out when nothing is set.
 */
#include "geocode/report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orv::geocode {
namespace {

using core::Json;
using core::OrderedJson;

// JSON has no token for NaN or infinity, so these are the values that must come out as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns the keys in iteration order without sorting them, so a misplaced member shows up against
// an expected list.
std::vector<std::string> keys_of(const OrderedJson& o) {
  std::vector<std::string> keys;
  for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The written text read back in insertion order, so the order the writer
// emitted is what the test sees.
OrderedJson as_written(const Json& value) { return OrderedJson::parse(core::write_json(value)); }

// Fills all twelve top-level sections. The nested initialisers are positional, so a field added or
// moved in one of those structs shifts the values after it. The ids refer to each other: the
// solution names urn:sys and urn:node, and the verdict names that node and that solution.
GeocodeReport full_report() {
  GeocodeReport r;
  r.id = "urn:x-orv:submission:1";
  r.received_at = "2024-05-01T10:00:00Z";
  r.recording = {"urn:x-orv:recording:a",
                 "audio/wav",
                 "ab12",
                 12.5,
                 "2024-05-01T09:00:00Z",
                 {{"urn:x-orv:sensor:mic", SensorKind::Microphone}},
                 {{"urn:x-orv:channel:a",
                   ChannelKind::Audio,
                   8000.0,
                   ShutterKind::Rolling,
                   1e-5,
                   16.0,
                   {"urn:x-orv:sensor:mic"}}}};
  r.imprints = {{"mains_hum", "hum_tracker", "reading", "present", {"mains_supply"}, "a hum", {"hum removal"}}};
  r.claim = {{"POINT (13.4 52.5)", 500}, {"2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z"}, "someone"};
  r.coverage = {{"urn:ds",
                 "Grid",
                 "POLYGON ((0 0, 1 0, 1 1, 0 0))",
                 TimeWindow{"2024-01-01T00:00:00Z", "2025-01-01T00:00:00Z"},
                 {EmitterKind::synchronous_grid, EmitterKind::sun},
                 "urn:open",
                 "urn:cc0"}};
  r.emitters = {{"urn:grid", "SynchronousGrid", {"urn:ds"}, "EU", 50.0, "grid frequency", "none"}};
  r.signatures = {
      {"urn:sig", SignatureKind::EnfHum, "urn:grid", ChannelKind::Audio, "hum present", {NodeQuantity::FirstFrame}}};
  // The parameter's interval runs from 0.5 to 0.5: one exact value written as a band of no width.
  r.systems = {{"urn:sys",
                "grid frequency",
                "urn:sig",
                {"urn:x-orv:channel:a"},
                {"urn:ds"},
                {{"lag step", BandInterval{0.5, 0.5}, "s", Basis::Stated}},
                NodeQuantity::FirstFrame}};
  r.nodes = {{"urn:node", NodeQuantity::FirstFrame, "s", NodeStatus::Solved, BandInterval{1, 2}, BandInterval{0, 3}, 3,
              Basis::Derived}};
  // Set member by member, which keeps each value beside its name. All thirteen members have to be
  // set for the key list in SolutionMembersInByteOrder to match.
  Solution s;
  s.id = "urn:sol";
  s.system = "urn:sys";
  s.node = "urn:node";
  s.outcome = SolutionOutcome::Band;
  s.band = BandInterval{1, 2};
  s.searched = TimeWindow{"a", "b"};
  s.role = SolutionRole::Declined;
  s.margin = 0.5;
  s.detail = "d";
  s.read_sensors = {"urn:x-orv:sensor:mic"};
  s.depth = 2;
  s.basis = Basis::Derived;
  s.model_based = true;
  r.solutions = {s};
  r.verdict = {
      ClaimStatus::Contradicted, ClaimPlace{"POINT (1 2)", 3}, TimeWindow{"c", "d"}, {"urn:node"}, {"urn:sol"}, 2.5};
  return r;
}

// A default report still writes these five members, while the empty lists of imprints, coverage,
// emitters, signatures, systems, nodes and solutions are left out.
TEST(GeocodeReport, MinimalReportHasTheFiveAlwaysMembers) {
  GeocodeReport r;
  OrderedJson j = as_written(geocode_report_to_json(r));
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"claim", "id", "received_at", "recording", "verdict"}));
  // The verdict keeps its status alone; the e-value, the located place and window and the two id
  // lists are absent when unset.
  EXPECT_EQ(keys_of(j["verdict"]), std::vector<std::string>{"claim_status"});
  EXPECT_EQ(j["verdict"]["claim_status"], "undecided");
  // Inside the recording, empty lists are written as [] and not dropped, unlike the empty lists at
  // the top level.
  EXPECT_EQ(j["recording"]["sensors"], OrderedJson::array());
  EXPECT_EQ(j["recording"]["channels"], OrderedJson::array());
  EXPECT_EQ(keys_of(j["claim"]), (std::vector<std::string>{"place", "window"}));
}

TEST(GeocodeReport, ChannelWithoutSensorsKeepsEmptyDependsOn) {
  GeocodeReport r;
  // After the kind come four unset optional values and an empty sensor list. The four disappear
  // from the output, and the list stays.
  r.recording.channels.push_back({"urn:c", ChannelKind::Image, {}, {}, {}, {}, {}});
  OrderedJson c = as_written(geocode_report_to_json(r))["recording"]["channels"][0];
  EXPECT_EQ(keys_of(c), (std::vector<std::string>{"channel_kind", "depends_on", "id"}));
  EXPECT_EQ(c["depends_on"], OrderedJson::array());
  EXPECT_EQ(c["channel_kind"], "image");
}

// A set optional that holds NaN differs from an unset one: the first is written as null, the
// second is left out.
TEST(GeocodeReport, NonFiniteNumbersAreNullAlsoWhenOptional) {
  GeocodeReport r;
  r.recording.duration_s = kNaN;
  r.claim.place.radius_m = kInf;
  Solution s;
  s.band = BandInterval{-kInf, kNaN};
  s.margin = kNaN;
  r.solutions = {s};
  r.verdict.e_value = kInf;
  // Parsing the text back also shows that it is valid JSON, which a bare nan or inf would not be.
  const std::string text = core::write_json(geocode_report_to_json(r));
  OrderedJson j = OrderedJson::parse(text);
  EXPECT_TRUE(j["recording"]["duration_s"].is_null());
  EXPECT_TRUE(j["claim"]["place"]["radius_m"].is_null());
  EXPECT_TRUE(j["solutions"][0]["band"]["lower"].is_null());
  EXPECT_TRUE(j["solutions"][0]["band"]["upper"].is_null());
  // Presence is checked on its own, because a null read by key does not by itself prove that the
  // member was written.
  EXPECT_TRUE(j["solutions"][0].contains("margin"));
  EXPECT_TRUE(j["solutions"][0]["margin"].is_null());
  EXPECT_TRUE(j["verdict"]["e_value"].is_null());
  // The value itself holds null, not a non-finite float, whoever writes it.
  EXPECT_TRUE(geocode_report_to_json(r)["verdict"]["e_value"].is_null());
}

// Byte order compares raw characters: "band" comes before "basis" because n is less than s.
TEST(GeocodeReport, SolutionMembersInByteOrder) {
  OrderedJson s = as_written(geocode_report_to_json(full_report()))["solutions"][0];
  EXPECT_EQ(keys_of(s), (std::vector<std::string>{"band", "basis", "depth", "detail", "id", "margin", "model_based",
                                                  "node", "outcome", "read_sensors", "role", "searched", "system"}));
  EXPECT_EQ(s["model_based"], true);
  EXPECT_EQ(s["role"], "declined");
  EXPECT_EQ(s["outcome"], "band");
  EXPECT_EQ(s["basis"], "derived");
  EXPECT_EQ(s["depth"], 2);
  // Compared as written text, since a parsed number would hide how it was formatted.
  EXPECT_EQ(core::write_json(geocode_report_to_json(full_report())["solutions"][0]["margin"]), "0.5");

  // A default solution keeps id, node, outcome and system; the other nine members appear when they
  // are set.
  Solution plain;
  GeocodeReport r;
  r.solutions = {plain};
  OrderedJson p = as_written(geocode_report_to_json(r))["solutions"][0];
  EXPECT_EQ(keys_of(p), (std::vector<std::string>{"id", "node", "outcome", "system"}));
}

TEST(GeocodeReport, NodeMembersAndEnumerationNames) {
  OrderedJson j = as_written(geocode_report_to_json(full_report()));
  EXPECT_EQ(keys_of(j["nodes"][0]),
            (std::vector<std::string>{"basis", "carried", "depth", "id", "quantity", "status", "unit", "value"}));
  EXPECT_EQ(j["nodes"][0]["status"], "solved");
  EXPECT_EQ(j["nodes"][0]["quantity"], "first_frame");
  EXPECT_EQ(j["signatures"][0]["signature_kind"], "enf_hum");
  EXPECT_EQ(j["signatures"][0]["informs"][0], "first_frame");
  EXPECT_EQ(j["recording"]["sensors"][0]["sensor_kind"], "microphone");
  EXPECT_EQ(j["recording"]["channels"][0]["shutter"], "rolling");
  EXPECT_EQ(j["systems"][0]["parameters"][0]["basis"], "stated");
  EXPECT_EQ(j["verdict"]["claim_status"], "contradicted");
  // Array elements keep the order they were given: byte order would put "sun" before
  // "synchronous_grid".
  EXPECT_EQ(j["coverage"][0]["provides"], OrderedJson::parse(R"(["synchronous_grid","sun"])"));
  // Whole numbers keep the system's number rule when written.
  EXPECT_EQ(core::write_json(geocode_report_to_json(full_report())["nodes"][0]["value"]),
            "{\"lower\":1.0,\"upper\":2.0}");
}

// Calls the name functions directly for enumerators that full_report does not use, so a wrong name
// is caught here even though the JSON tests never write it.
TEST(GeocodeReport, EnumerationNamesByCode) {
  EXPECT_EQ(sensor_kind_name(SensorKind::DeviceClock), "device_clock");
  EXPECT_EQ(shutter_kind_name(ShutterKind::Unknown), "unknown");
  EXPECT_EQ(signature_kind_name(SignatureKind::StarPosition), "star_position");
  EXPECT_EQ(node_quantity_name(NodeQuantity::Ut1MinusUtc), "ut1_minus_utc");
  EXPECT_EQ(solution_outcome_name(SolutionOutcome::DatasetGap), "dataset_gap");
  EXPECT_EQ(solution_outcome_name(SolutionOutcome::BelowResolution), "below_resolution");
  EXPECT_EQ(claim_status_name(ClaimStatus::Consistent), "consistent");
  EXPECT_EQ(engine::node_status_name(NodeStatus::Held), "held");
  EXPECT_EQ(engine::solution_role_name(SolutionRole::Corroborating), "corroborating");
}

// Walks the value depth first and requires the keys of each object to rise strictly. Arrays are
// walked for the objects inside them, but their own order is not judged, and scalars end the
// recursion. The path grows on the way down, for example to /solutions/0/band, and names the place
// of a failure.
void expect_sorted_keys(const OrderedJson& v, const std::string& where) {
  if (v.is_object()) {
    std::vector<std::string> keys = keys_of(v);
    // Starts at 1 because each key is compared with the one before it; an object with no key or
    // one key has no pair to compare.
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << where;
    for (auto it = v.begin(); it != v.end(); ++it) expect_sorted_keys(it.value(), where + "/" + it.key());
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) expect_sorted_keys(v[i], where + "/" + std::to_string(i));
  }
}

// The explicit lists pin which members exist, and the recursive walk checks the order of nested
// objects that have no list of their own, such as those in systems.
TEST(GeocodeReport, EveryObjectOfAFullReportIsInByteOrder) {
  OrderedJson j = as_written(geocode_report_to_json(full_report()));
  EXPECT_EQ(keys_of(j),
            (std::vector<std::string>{"claim", "coverage", "emitters", "id", "imprints", "nodes", "received_at",
                                      "recording", "signatures", "solutions", "systems", "verdict"}));
  expect_sorted_keys(j, "");
  EXPECT_EQ(keys_of(j["verdict"]),
            (std::vector<std::string>{"claim_status", "contradicting_nodes", "e_value", "excluding_solutions",
                                      "located_place", "located_window"}));
  EXPECT_EQ(keys_of(j["coverage"][0]), (std::vector<std::string>{"access_rights", "id", "license_iri", "provides",
                                                                 "spatial", "temporal", "title"}));
  // The pretty form orders the same way.
  expect_sorted_keys(OrderedJson::parse(core::write_json_pretty(geocode_report_to_json(full_report()))), "");
}

}  // namespace
}  // namespace orv::geocode
