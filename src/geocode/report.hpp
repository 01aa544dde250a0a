/*
 * Defines the plain records that make up one report, the enums used in them and the single
 * function that turns the whole into JSON. Producers fill a GeocodeReport member by member, then
 * pass it by const reference to geocode_report_to_json. The records enforce nothing themselves: an
 * optional member tells "not given" apart from a value, and links between records are plain
 * strings that are not checked here.
 */
#pragma once
// The geocode report: every record of one claim test and its JSON form. The
// records the decision engine reads (intervals, node status, solution role)
// are the engine's own; this header gathers them with the rest.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/basis.hpp"
#include "core/json.hpp"
#include "engine/band.hpp"
#include "geocode/datasets.hpp"

namespace orv::geocode {

using core::Basis;
using engine::BandInterval;
using engine::NodeStatus;
using engine::SolutionRole;

// The numbers of these enums are indices into the name tables in report.cpp. Reordering or
// renumbering one without its table changes the names in the JSON with no compile error.
enum class SensorKind : uint8_t { Microphone = 0, ImageSensor = 1, DeviceClock = 2 };
enum class ChannelKind : uint8_t { Audio = 0, Image = 1 };
enum class ShutterKind : uint8_t { Global = 0, Rolling = 1, Unknown = 2 };
enum class SignatureKind : uint8_t {
  TonalDoppler = 0,
  EnfHum = 1,
  EnfFlicker = 2,
  ShadowAzimuth = 3,
  ShadowLength = 4,
  SkyBrightness = 5,
  ScheduledEvent = 6,
  Precipitation = 7,
  WindNoise = 8,
  StarPosition = 9,
};
// Shared by three records: what a node stands for, what a signature informs and what a system
// targets. A new quantity can therefore appear in all three places.
enum class NodeQuantity : uint8_t { FirstFrame = 0, ClockOffset = 1, East = 2, North = 3, Up = 4, Ut1MinusUtc = 5 };
enum class SolutionOutcome : uint8_t {
  Band = 0,
  Excluded = 1,
  PreconditionUnmet = 2,
  NoSignal = 3,
  Unmeasured = 4,
  ChannelAbsent = 5,
  BelowResolution = 6,
  DatasetGap = 7,
};
// Undecided is the default in Verdict, so a verdict that was never filled in does not read as
// consistent.
enum class ClaimStatus : uint8_t { Consistent = 0, Contradicted = 1, Undecided = 2 };

// The JSON names, snake case.
std::string_view sensor_kind_name(SensorKind kind);
// As with the other name functions, a number outside the enum gives an empty view. The views point
// at constants and stay valid for the whole run.
std::string_view channel_kind_name(ChannelKind kind);
std::string_view shutter_kind_name(ShutterKind kind);
std::string_view signature_kind_name(SignatureKind kind);
std::string_view node_quantity_name(NodeQuantity quantity);
std::string_view solution_outcome_name(SolutionOutcome outcome);
std::string_view claim_status_name(ClaimStatus status);

struct RecordingSensor {
  std::string id;
  SensorKind sensor_kind = SensorKind::Microphone;
};

// The optional members are not tied to channel_kind: a shutter set on an audio channel would be
// written like any other.
struct RecordingChannel {
  std::string id;
  ChannelKind channel_kind = ChannelKind::Audio;
  std::optional<double> rate_hz;
  std::optional<ShutterKind> shutter;
  std::optional<double> line_period_s;
  std::optional<double> resolution;
  std::vector<std::string> depends_on;  // written also when empty
};

struct ReportRecording {
  std::string id;
  std::optional<std::string> media_type;
  std::optional<std::string> sha256;
  double duration_s = 0;
  std::optional<std::string> container_start;
  std::vector<RecordingSensor> sensors;    // written also when empty
  std::vector<RecordingChannel> channels;  // written also when empty
};

// The outcome is free text here, unlike Solution::outcome, so no name table limits what it can
// hold.
struct ReportImprint {
  std::string imprint_signature;
  std::string imprint_system;
  std::string imprint_outcome;
  std::string reading;
  std::vector<std::string> chain;
  std::optional<std::string> detail;
  std::vector<std::string> also_from;
};

// radius_m is in metres. The geometry text is passed on to the JSON without being parsed.
struct ClaimPlace {
  std::string geometry;  // WKT
  double radius_m = 0;
};

// ISO 8601 UTC texts.
struct TimeWindow {
  // Both ends are required wherever a window is present. A window open on one side has no special
  // form.
  std::string start;
  std::string end;
};

struct ReportClaim {
  ClaimPlace place;
  TimeWindow window;
  std::optional<std::string> claimed_by;
};

// Only id is certain. A missing licence or period is left out of the JSON rather than written as
// an empty text.
struct CoverageEntry {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> spatial;
  std::optional<TimeWindow> temporal;
  std::vector<EmitterKind> provides;
  std::optional<std::string> access_rights;
  std::optional<std::string> license_iri;
};

struct Emitter {
  std::string id;
  std::string type;
  std::vector<std::string> recorded_by;
  std::optional<std::string> area;
  std::optional<double> nominal_hz;
  std::optional<std::string> frequency_series;
  std::optional<std::string> ephemeris;
};

// The defaults are real kinds, not markers for "unset": a signature left unfilled reads as enf_hum
// on audio, so producers must set both.
struct Signature {
  std::string id;
  SignatureKind signature_kind = SignatureKind::EnfHum;
  std::string of_emitter;
  ChannelKind on_channel_kind = ChannelKind::Audio;
  std::optional<std::string> precondition;
  std::vector<NodeQuantity> informs;
};

struct SystemParameter {
  std::string name;
  std::optional<BandInterval> band;
  std::optional<std::string> unit;
  std::optional<Basis> basis;
};

// target_quantity likewise starts as a real quantity, first_frame, and has to be set for each
// system.
struct CheckSystem {
  std::string id;
  std::string name;
  std::string reads_signature;
  std::vector<std::string> reads_channels;
  std::vector<std::string> uses_datasets;
  std::vector<SystemParameter> parameters;
  NodeQuantity target_quantity = NodeQuantity::FirstFrame;
};

// value and carried are separate bands, and setting one does not touch the other or the status.
struct Node {
  std::string id;
  NodeQuantity quantity = NodeQuantity::FirstFrame;
  std::optional<std::string> unit;
  NodeStatus status = NodeStatus::Undecided;
  std::optional<BandInterval> value;
  std::optional<BandInterval> carried;
  std::optional<uint32_t> depth;
  std::optional<Basis> basis;
};

// outcome starts as Unmeasured, not as Band with number 0, so an unfilled solution does not claim
// a result.
struct Solution {
  std::string id;
  std::string system;
  std::string node;
  SolutionOutcome outcome = SolutionOutcome::Unmeasured;
  std::optional<BandInterval> band;
  std::optional<TimeWindow> searched;
  std::optional<SolutionRole> role;
  std::optional<double> margin;
  std::optional<std::string> detail;
  std::vector<std::string> read_sensors;
  std::optional<uint32_t> depth;
  std::optional<Basis> basis;
  bool model_based = false;  // written only when true
};

// The two located members are independent, so a verdict may give a place without a window or the
// reverse.
struct Verdict {
  ClaimStatus claim_status = ClaimStatus::Undecided;
  std::optional<ClaimPlace> located_place;
  std::optional<TimeWindow> located_window;
  std::vector<std::string> contradicting_nodes;
  std::vector<std::string> excluding_solutions;
  std::optional<double> e_value;
};

// The members are held by value, and the order within each vector is the order of its JSON array.
struct GeocodeReport {
  std::string id;
  std::string received_at;
  ReportRecording recording;
  std::vector<ReportImprint> imprints;
  ReportClaim claim;
  std::vector<CoverageEntry> coverage;
  std::vector<Emitter> emitters;
  std::vector<Signature> signatures;
  std::vector<CheckSystem> systems;
  std::vector<Node> nodes;
  std::vector<Solution> solutions;
  Verdict verdict;
};

// The run report of the geocode reader. Objects are sorted by key at every
// level (the value type keeps them so); absent optional members and empty
// "if not empty" lists are left out; numbers that are not finite are null.
core::Json geocode_report_to_json(const GeocodeReport& report);

}  // namespace orv::geocode
