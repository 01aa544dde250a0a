#pragma once
// The FIT decoder: one forward pass giving fixes, samples, the vendor, the
// product number and the declared sensors.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ingest/activity_builder.hpp"

namespace orv::ingest {

enum class DeclaredSensorKind : uint8_t { Gnss = 0, Imu = 1, Pod = 2, Hr = 3, Baro = 4, Thermo = 5 };
std::string_view declared_sensor_kind_name(DeclaredSensorKind kind);

struct DeclaredSensor {
  DeclaredSensorKind kind = DeclaredSensorKind::Gnss;
  std::string link;  // "local", "bluetooth" or "ant+"
  bool operator==(const DeclaredSensor&) const = default;
};

struct FitFieldDescription {
  std::string name;
  std::string units;
  double scale = 1;  // never zero or negative
  double offset = 0;
  uint8_t base_type = 0;
};

struct FitFileFacts {
  std::optional<std::string> vendor;
  std::optional<std::string> creator;  // the file_id product number in decimal
  std::vector<DeclaredSensor> declared_sensors;
};

// Fills the builder. Failures: "shorter than the file header", "missing .FIT
// signature", "truncated at byte {}", "data message without definition {}".
core::Result<FitFileFacts> decode_fit(std::span<const uint8_t> bytes, ActivityBuilder& builder);

// The sensor a device_info message declares, from its device type (field 1) and
// source type (field 25).
std::optional<DeclaredSensor> declared_sensor_from_device_info(std::optional<double> device_type,
                                                               std::optional<double> source_type);

// "garmin", "suunto", "wahoo", "polar" or "coros" for the manufacturer codes listed.
std::optional<std::string> fit_manufacturer_vendor(uint32_t code);

}  // namespace orv::ingest
