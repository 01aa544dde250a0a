/*
 * Turns the records of one FIT file into fixes and samples in the builder, and returns the facts
 * about the device. The scanner yields one record at a time, and for each data message
 * handle_data() loads the field slots, moves the running clock and then hands over to the handler
 * for that message number. The handlers read their fields through value() and slot(), which see
 * only the current message. Order in the stream matters: a developer field can be read only after
 * its description has been met, and a compressed time needs an earlier timestamp.
 */
#include "ingest/fit/decoder.hpp"

#include <array>
#include <unordered_map>

#include "core/ascii.hpp"
#include "core/byte_reader.hpp"
#include "core/number_text.hpp"
#include "ingest/fit/field_value.hpp"
#include "ingest/fit/records.hpp"

namespace orv::ingest {

namespace {

// Positions are stored as signed 32-bit fractions of a half circle, 2^31 being 180 degrees; a raw
// 536870912 (2^29) is 45 degrees.
constexpr double kDegreesPerSemicircle = 180.0 / 2147483648.0;

constexpr uint16_t kFileId = 0;
constexpr uint16_t kRecord = 20;
constexpr uint16_t kDeviceInfo = 23;
constexpr uint16_t kFieldDescription = 206;
constexpr uint8_t kTimestampField = 253;

// Field values arrive as double whatever their stored type, so codes, times and indexes pass
// through these to become integers again.
uint32_t clamp_u32(double v) { return core::saturating_cast<uint32_t>(v); }
uint8_t clamp_u8(double v) { return core::saturating_cast<uint8_t>(v); }

// Matches the whole name, ignoring ASCII case. A name not listed gives nothing, and record() then
// drops that developer value.
std::optional<Quantity> developer_quantity(std::string_view name) {
  std::string lower = core::ascii_lower(name);
  if (lower == "sat" || lower == "satellites") return Quantity::satellites;
  if (lower == "cog" || lower == "course") return Quantity::course;
  if (lower == "hdop") return Quantity::hdop;
  if (lower == "power") return Quantity::power;
  if (lower == "form power") return Quantity::form_power;
  if (lower == "air power") return Quantity::air_power;
  if (lower == "leg spring stiffness") return Quantity::leg_spring_stiffness;
  return std::nullopt;
}

// A record field that needs no more than a division. Fields with an offset, a fallback or a second
// part are handled one by one in record().
struct NativeQuantity {
  uint8_t field;
  Quantity quantity;
  double divisor;
};

// The divisors combine the stored scale with the change to base units: a raw vertical oscillation
// of 850 becomes 0.085 and a raw distance of 12345 becomes 123.45.
constexpr std::array<NativeQuantity, 10> kNativeQuantities = {{
    {3, Quantity::heart_rate, 1},
    {5, Quantity::distance, 100},
    {7, Quantity::power, 1},
    {13, Quantity::temperature, 1},
    {39, Quantity::vertical_oscillation, 10000},
    {40, Quantity::stance_time_percent, 100},
    {41, Quantity::stance_time, 10000},
    {83, Quantity::vertical_ratio, 100},
    {84, Quantity::stance_time_balance, 100},
    {85, Quantity::step_length, 10000},
}};

// Holds the state of one pass: clock, byte order, field slots and developer descriptions. The
// builder is borrowed and filled as records arrive, so after a failure it keeps what earlier
// records gave it.
class FitDecoder {
 public:
  FitDecoder(std::span<const uint8_t> bytes, ActivityBuilder& builder) : bytes_(bytes), builder_(builder) {}

  core::Result<FitFileFacts> run() {
    auto header = read_fit_file_header(bytes_);
    if (!header) return core::err("shorter than the file header");
    uint64_t n = bytes_.size();
    // The signature ends at byte 11, so a stated header size below 12 cannot be right; one beyond
    // the file would start the scan outside the bytes.
    if (header->header_size < 12 || header->header_size > n || !header->has_signature)
      return core::err("missing .FIT signature");
    uint64_t end = header->data_end(n);
    // The data end serves as the limit too, so a record that runs past the declared data counts as
    // truncated even when more bytes follow in the file.
    FitRecordScanner scanner(bytes_, header->header_size, end, end);
    for (;;) {
      FitRecord rec = scanner.next();
      switch (rec.kind) {
        case FitRecordKind::end:
          // The facts are moved out, which is why run() is good for one call per decoder.
          return std::move(facts_);
        case FitRecordKind::definition:
          // Nothing to do: the scanner keeps the definition and attaches it to the data messages
          // that follow.
          break;
        case FitRecordKind::failure:
          if (rec.failure == FitFailure::no_definition)
            return core::err("data message without definition " + std::to_string(rec.header.local_type));
          return core::err("truncated at byte " + std::to_string(rec.failure_offset));
        case FitRecordKind::data:
          handle_data(rec);
          break;
      }
    }
  }

 private:
  // Where a field's bytes lie in the current message. The slot counts only while its stamp equals
  // stamp_; otherwise it is left over from an earlier message.
  struct FieldSlot {
    std::span<const uint8_t> bytes;
    uint8_t base_type = 0;
    uint32_t stamp = 0;
  };
  struct DeveloperValue {
    uint8_t number;
    uint8_t developer_index;
    std::span<const uint8_t> bytes;
  };

  // Gives nothing both for a field absent from this message and for one whose bytes hold no valid
  // number, so callers treat the two alike.
  std::optional<double> value(uint8_t number) const {
    const FieldSlot& slot = fields_[number];
    if (slot.stamp != stamp_) return std::nullopt;
    return decode_fit_field_value(slot.bytes, slot.base_type, big_endian_);
  }
  // The raw slot, for text fields that value() cannot decode.
  const FieldSlot* slot(uint8_t number) const {
    const FieldSlot& s = fields_[number];
    return s.stamp == stamp_ ? &s : nullptr;
  }

  // Raising the stamp drops all earlier slots at once, without clearing 256 entries per message.
  // It must come before the slots are filled. Slots start at stamp 0 and the first message uses 1,
  // so an untouched slot never matches.
  void handle_data(const FitRecord& rec) {
    const FitMessageDefinition& def = *rec.definition;
    ++stamp_;
    big_endian_ = def.big_endian;
    uint64_t p = rec.content_offset;
    for (const auto& f : def.fields) {
      // The dereference relies on the scanner, which has already checked each field of a data
      // record against the limit. If a definition lists a number twice, the later field wins.
      fields_[f.number] = {*bytes_.bytes(p, f.size), f.base_type, stamp_};
      p += f.size;
    }
    // Developer fields follow the native ones directly, so p carries on from the loop above.
    developer_values_.clear();
    for (const auto& f : def.developer_fields) {
      developer_values_.push_back({f.number, f.developer_index, *bytes_.bytes(p, f.size)});
      p += f.size;
    }

    // The clock moves for every message type, not just records, because a later compressed time
    // builds on the last one seen. A compressed header before any timestamp yields no time.
    std::optional<uint32_t> header_time;
    if (rec.header.compressed && last_timestamp_) {
      last_timestamp_ = fit_compressed_time(*last_timestamp_, rec.header.time_offset);
      header_time = last_timestamp_;
    }
    // An explicit timestamp field sets the clock last and so overrides the compressed time.
    if (auto ts = value(kTimestampField)) last_timestamp_ = clamp_u32(*ts);

    switch (def.global_number) {
      case kFileId:
        file_id();
        break;
      case kDeviceInfo:
        device_info();
        break;
      case kFieldDescription:
        field_description();
        break;
      case kRecord:
        record(def, header_time);
        break;
      default:
        break;
    }
  }

  // A known manufacturer here replaces a vendor taken from device_info, while an unknown code
  // leaves the present one alone. File_id therefore wins in whichever order the two messages come.
  void file_id() {
    if (auto m = value(1)) {
      if (auto v = fit_manufacturer_vendor(clamp_u32(*m))) facts_.vendor = std::move(v);
    }
    if (auto product = value(2)) facts_.creator = std::to_string(clamp_u32(*product));
  }

  // Supplies the vendor only while none is known. Of the sensors, the first of each kind is kept:
  // a second heart rate sensor is dropped even if its link differs.
  void device_info() {
    if (!facts_.vendor) {
      if (auto m = value(2)) facts_.vendor = fit_manufacturer_vendor(clamp_u32(*m));
    }
    auto sensor = declared_sensor_from_device_info(value(1), value(25));
    if (!sensor) return;
    for (const auto& s : facts_.declared_sensors)
      if (s.kind == sensor->kind) return;
    facts_.declared_sensors.push_back(std::move(*sensor));
  }

  // Records how to read one developer field. Without index, number and base type it could be
  // neither found nor decoded, so the message is ignored.
  void field_description() {
    auto index = value(0);
    auto number = value(1);
    auto base = value(2);
    if (!index || !number || !base) return;
    FitFieldDescription d;
    d.base_type = clamp_u8(*base);
    // A missing, zero or negative scale leaves the default of 1, because record() divides by it.
    if (auto scale = value(6); scale && *scale > 0) d.scale = *scale;
    if (const FieldSlot* s = slot(3)) d.name = fit_field_text(s->bytes);
    if (const FieldSlot* s = slot(8)) d.units = fit_field_text(s->bytes);
    if (auto offset = value(7)) d.offset = *offset;
    // The index goes in the high byte and the number in the low one: index 1, number 2 gives 258.
    // A repeated key replaces the earlier description for the messages that follow.
    uint16_t key = static_cast<uint16_t>(clamp_u8(*index) << 8 | clamp_u8(*number));
    descriptions_[key] = std::move(d);
  }

  // Adds everything one record message holds at a single time. The message's own timestamp comes
  // first, then the compressed header time; with neither, nothing is added.
  void record(const FitMessageDefinition& def, std::optional<uint32_t> header_time) {
    std::optional<uint32_t> fit_time;
    if (auto ts = value(kTimestampField)) fit_time = clamp_u32(*ts);
    else fit_time = header_time;
    if (!fit_time) return;
    // Converted to double before the addition, so a late 32-bit time cannot wrap: 1000000000
    // becomes 1631065600.
    double time = static_cast<double>(*fit_time) + kFitEpochUnixOffset;

    // Developer values are read before the position because the fix carries the hdop found among
    // them.
    std::optional<double> hdop;
    for (const auto& dv : developer_values_) {
      auto it = descriptions_.find(static_cast<uint16_t>(dv.developer_index << 8 | dv.number));
      if (it == descriptions_.end()) continue;
      const FitFieldDescription& d = it->second;
      auto quantity = developer_quantity(d.name);
      if (!quantity) continue;
      auto decoded = decode_fit_field_value(dv.bytes, d.base_type, def.big_endian);
      if (!decoded) continue;
      double v = *decoded / d.scale - d.offset;
      // Stiffness given in kN/m is brought to N/m, so 9.5 becomes 9500; other units pass
      // unchanged.
      if (*quantity == Quantity::leg_spring_stiffness && core::ascii_lower(d.units) == "kn/m") v *= 1000;
      // Native power takes precedence as soon as the definition lists field 7, even in a message
      // where its value is the invalid one. This keeps two power sources from mixing in one
      // series.
      if (*quantity == Quantity::power && def.has_field(7)) continue;
      if (*quantity == Quantity::hdop) hdop = v;
      add_activity_sample(builder_, *quantity, time, v);
    }

    // Field 78 is preferred and field 2 is the fallback, both with scale 5 and offset 500: a raw
    // 3000 is 100 m.
    std::optional<double> altitude;
    if (auto a = value(78)) altitude = *a / 5 - 500;
    else if (auto a2 = value(2)) altitude = *a2 / 5 - 500;

    auto lat = value(0);
    auto lon = value(1);
    // A fix needs both coordinates. The samples below are added without one too, so a record made
    // without a position still counts.
    if (lat && lon) {
      Fix fix;
      fix.time = time;
      fix.lat = *lat * kDegreesPerSemicircle;
      fix.lon = *lon * kDegreesPerSemicircle;
      fix.altitude = altitude;
      fix.hdop = hdop;
      push_fix(builder_, fix);
    }
    if (altitude) add_activity_sample(builder_, Quantity::altitude, time, *altitude);

    for (const auto& nq : kNativeQuantities)
      if (auto v = value(nq.field)) add_activity_sample(builder_, nq.quantity, time, *v / nq.divisor);

    // The same preference as for altitude, and one speed sample at most: a raw 3200 gives 3.2.
    if (auto s = value(73)) add_activity_sample(builder_, Quantity::speed, time, *s / 1000);
    else if (auto s2 = value(6)) add_activity_sample(builder_, Quantity::speed, time, *s2 / 1000);

    // Field 53 holds 128ths to add to the whole number: 88 with a fraction of 64 gives 88.5. A
    // fraction without field 4 is ignored.
    if (auto cadence = value(4)) {
      double c = *cadence;
      if (auto frac = value(53)) c += *frac / 128;
      add_activity_sample(builder_, Quantity::cadence, time, c);
    }
  }

  core::ByteReader bytes_;
  ActivityBuilder& builder_;
  FitFileFacts facts_;
  // Keyed by developer index and field number, as built in field_description().
  std::unordered_map<uint16_t, FitFieldDescription> descriptions_;
  // Raw FIT seconds, not Unix time, since the compressed offset replaces the low five bits of this
  // very count.
  std::optional<uint32_t> last_timestamp_;
  // One slot for each possible field number, so a uint8_t index is always in range.
  std::array<FieldSlot, 256> fields_{};
  uint32_t stamp_ = 0;
  bool big_endian_ = false;
  std::vector<DeveloperValue> developer_values_;
};

}  // namespace

std::string_view declared_sensor_kind_name(DeclaredSensorKind kind) {
  switch (kind) {
    case DeclaredSensorKind::Gnss: return "Gnss";
    case DeclaredSensorKind::Imu: return "Imu";
    case DeclaredSensorKind::Pod: return "Pod";
    case DeclaredSensorKind::Hr: return "Hr";
    case DeclaredSensorKind::Baro: return "Baro";
    case DeclaredSensorKind::Thermo: return "Thermo";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::optional<std::string> fit_manufacturer_vendor(uint32_t code) {
  switch (code) {
    case 1:
    case 15: return "garmin";
    case 23: return "suunto";
    case 32: return "wahoo";
    case 123: return "polar";
    case 294: return "coros";
    default: return std::nullopt;
  }
}

// The same device number means different things by source, so the source is looked at first. With
// source 5 the sensor is built in; otherwise it is remote, and a missing source counts as "ant+".
// Device 120 with source 3 is a bluetooth Hr, without a source an ant+ one, and with source 5
// nothing.
std::optional<DeclaredSensor> declared_sensor_from_device_info(std::optional<double> device_type,
                                                               std::optional<double> source_type) {
  if (!device_type) return std::nullopt;
  uint32_t device = clamp_u32(*device_type);
  std::optional<uint32_t> source;
  if (source_type) source = clamp_u32(*source_type);
  if (source == 5u) {
    switch (device) {
      case 0:
      case 1:
      case 2: return DeclaredSensor{DeclaredSensorKind::Gnss, "local"};
      case 3: return DeclaredSensor{DeclaredSensorKind::Imu, "local"};
      case 4: return DeclaredSensor{DeclaredSensorKind::Baro, "local"};
      case 5: return DeclaredSensor{DeclaredSensorKind::Thermo, "local"};
      case 10: return DeclaredSensor{DeclaredSensorKind::Hr, "local"};
      default: return std::nullopt;
    }
  }
  std::string link = (source == 2u || source == 3u) ? "bluetooth" : "ant+";
  if (device == 30 || device == 124) return DeclaredSensor{DeclaredSensorKind::Pod, link};
  if (device == 120) return DeclaredSensor{DeclaredSensorKind::Hr, link};
  return std::nullopt;
}

// Each call makes a new decoder, so no clock, definition or description passes from one file to
// the next.
core::Result<FitFileFacts> decode_fit(std::span<const uint8_t> bytes, ActivityBuilder& builder) {
  return FitDecoder(bytes, builder).run();
}

}  // namespace orv::ingest
