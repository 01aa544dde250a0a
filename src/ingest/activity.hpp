#pragma once
// One decoded activity file, the failure of decoding one, and the single entry
// that turns a FIT, TCX, GPX or KML file into either.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/series.hpp"
#include "ingest/activity_builder.hpp"
#include "ingest/fit/decoder.hpp"

namespace orv::ingest {

enum class ActivityFormat : uint8_t { Fit = 0, Tcx = 1, Gpx = 2, Kml = 3 };

struct Activity {
  std::string file_name;                  // as passed in, letter case kept
  std::string sha256;                     // of every byte passed in, lower-case hex
  std::vector<Fix> fixes;                 // sorted by time, no equal neighbours
  std::vector<DeclaredSensor> declared_sensors;  // FIT only
  std::optional<std::string> vendor;
  std::optional<std::string> creator;
  std::optional<std::string> name;
  std::map<Quantity, Series> series;      // quantities with points, by code
  ActivityFormat format = ActivityFormat::Fit;
  uint64_t byte_length = 0;
};

// The failure of read_activity. An InFile error owns its inner error.
class IngestError {
 public:
  enum class Kind : uint8_t { Fit = 0, Xml = 1, NoData = 2, UnsupportedEncoding = 3, InFile = 4 };

  static IngestError fit(std::string message);
  static IngestError xml(std::string message);
  static IngestError no_data();
  static IngestError unsupported_encoding(std::string file_name);
  static IngestError in_file(std::string file_name, IngestError inner);

  IngestError(const IngestError& other);
  IngestError(IngestError&&) noexcept = default;
  IngestError& operator=(const IngestError& other);
  IngestError& operator=(IngestError&&) noexcept = default;
  ~IngestError() = default;

  Kind kind() const { return kind_; }
  // Fit / Xml: the message; UnsupportedEncoding / InFile: the file name.
  const std::string& payload() const { return payload_; }
  // InFile only; nullptr otherwise.
  const IngestError* inner() const { return inner_.get(); }

 private:
  IngestError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
  std::unique_ptr<IngestError> inner_;
};

// "FIT: {}", "XML: {}", "no fixes or samples", "unsupported encoding: {}", "{}: {}".
std::string format_ingest_error(const IngestError& error);

class ActivityResult {
 public:
  ActivityResult(Activity activity) : v_(std::move(activity)) {}
  ActivityResult(IngestError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  Activity& value() & { return std::get<0>(v_); }
  const Activity& value() const& { return std::get<0>(v_); }
  Activity&& value() && { return std::get<0>(std::move(v_)); }
  Activity* operator->() { return &value(); }
  const Activity* operator->() const { return &value(); }
  const IngestError& error() const { return std::get<1>(v_); }

 private:
  std::variant<Activity, IngestError> v_;
};

// The format the name's extension selects (letter case ignored), if any.
std::optional<ActivityFormat> activity_format_by_name(std::string_view file_name);
// "fit", "tcx", "gpx" or "kml".
std::string_view activity_format_id(ActivityFormat format);

// The format by the name's extension, else a ".FIT" at bytes 8..11, else a
// marker in the first 2048 bytes; nothing when no rule chooses one.
std::optional<ActivityFormat> choose_activity_format(std::string_view file_name, std::span<const uint8_t> bytes);

// `file_name` is the file's name (not its path); `bytes` the whole file.
ActivityResult read_activity(std::string_view file_name, std::span<const uint8_t> bytes);
ActivityResult read_activity(std::string_view file_name, std::string_view bytes);

}  // namespace orv::ingest
