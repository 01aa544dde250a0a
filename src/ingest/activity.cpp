/*
 * Turns the bytes of one activity file into an Activity or an error that names the file. The
 * format is chosen first, by name and then by content; the matching decoder fills a shared
 * ActivityBuilder with fixes and samples and hands back the descriptive facts separately.
 * finish_activity then sorts and thins what was collected, and only after that is the file judged
 * empty or not. Errors nest: the inner one says what failed, the outer one in which file.
 */
#include "ingest/activity.hpp"

#include "core/ascii.hpp"
#include "core/sha256.hpp"
#include "core/utf8.hpp"
#include "ingest/xml/tree.hpp"
#include "ingest/xml_activity.hpp"

namespace orv::ingest {

namespace {

constexpr size_t kSniffBytes = 2048;

std::string_view as_text(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// What a decoder returns beside the fixes and samples, which go straight into the builder. The FIT
// path leaves name unset, the XML paths leave sensors empty.
struct Decoded {
  std::optional<std::string> vendor, creator, name;
  std::vector<DeclaredSensor> sensors;
};

std::variant<Decoded, IngestError> decode(ActivityFormat format, std::span<const uint8_t> bytes,
                                          ActivityBuilder& builder) {
  Decoded out;
  if (format == ActivityFormat::Fit) {
    auto facts = decode_fit(bytes, builder);
    if (!facts) return IngestError::fit(facts.error());
    out.vendor = std::move(facts->vendor);
    out.creator = std::move(facts->creator);
    out.sensors = std::move(facts->declared_sensors);
    return out;
  }
  // Valid UTF-8 is parsed in place; anything else through its lossy decoding.
  std::string decoded;
  std::string_view text = as_text(bytes);
  if (!core::is_valid_utf8(text)) {
    decoded = core::decode_utf8_lossy(text);
    text = decoded;
  }
  auto tree = parse_xml_document(text);
  if (!tree) return IngestError::xml(tree.error());
  // Drops the lossy copy once the tree is built, so that a large file is not held twice while it
  // is read. text may point into that copy and must not be used from here on.
  decoded = std::string();
  core::Result<XmlActivityFacts> facts = format == ActivityFormat::Tcx   ? read_tcx(*tree, builder)
                                         : format == ActivityFormat::Gpx ? read_gpx(*tree, builder)
                                                                         : read_kml(*tree, builder);
  if (!facts) return IngestError::xml(facts.error());
  out.vendor = std::move(facts->vendor);
  out.creator = std::move(facts->creator);
  out.name = std::move(facts->name);
  return out;
}

}  // namespace

IngestError IngestError::fit(std::string message) { return IngestError(Kind::Fit, std::move(message)); }
IngestError IngestError::xml(std::string message) { return IngestError(Kind::Xml, std::move(message)); }
IngestError IngestError::no_data() { return IngestError(Kind::NoData, {}); }
IngestError IngestError::unsupported_encoding(std::string file_name) {
  return IngestError(Kind::UnsupportedEncoding, std::move(file_name));
}
IngestError IngestError::in_file(std::string file_name, IngestError inner) {
  IngestError e(Kind::InFile, std::move(file_name));
  e.inner_ = std::make_unique<IngestError>(std::move(inner));
  return e;
}

IngestError::IngestError(const IngestError& other) : kind_(other.kind_), payload_(other.payload_) {
  // The inner error is owned through a unique_ptr, so a copy clones the whole chain, one level per
  // call.
  if (other.inner_) inner_ = std::make_unique<IngestError>(*other.inner_);
}

IngestError& IngestError::operator=(const IngestError& other) {
  // The copy is made in full before it is moved in, so a failed allocation leaves this error
  // unchanged.
  if (this != &other) *this = IngestError(other);
  return *this;
}

// For example, no_data() inside in_file("ride.gpx", ...) reads "ride.gpx: no fixes or samples".
std::string format_ingest_error(const IngestError& error) {
  std::string prefix;
  const IngestError* e = &error;
  // An InFile inside an InFile nests the same way; walked without recursion.
  while (e->kind() == IngestError::Kind::InFile) {
    prefix += e->payload();
    prefix += ": ";
    // in_file always sets an inner error, but a moved-from InFile keeps its kind and loses its
    // inner error.
    if (!e->inner()) return prefix;
    e = e->inner();
  }
  switch (e->kind()) {
    case IngestError::Kind::Fit: return prefix + "FIT: " + e->payload();
    case IngestError::Kind::Xml: return prefix + "XML: " + e->payload();
    case IngestError::Kind::NoData: return prefix + "no fixes or samples";
    case IngestError::Kind::UnsupportedEncoding: return prefix + "unsupported encoding: " + e->payload();
    // The loop above has already passed every InFile; the case is listed so that the switch covers
    // the whole enum.
    case IngestError::Kind::InFile: break;
  }
  return prefix;
}

std::optional<ActivityFormat> activity_format_by_name(std::string_view file_name) {
  // Without this check size() - 4 would wrap around for a shorter name and substr would throw.
  if (file_name.size() < 4) return std::nullopt;
  std::string ext = core::ascii_lower(file_name.substr(file_name.size() - 4));
  if (ext == ".fit") return ActivityFormat::Fit;
  if (ext == ".tcx") return ActivityFormat::Tcx;
  if (ext == ".gpx") return ActivityFormat::Gpx;
  if (ext == ".kml") return ActivityFormat::Kml;
  return std::nullopt;
}

std::string_view activity_format_id(ActivityFormat format) {
  switch (format) {
    case ActivityFormat::Fit: return "fit";
    case ActivityFormat::Tcx: return "tcx";
    case ActivityFormat::Gpx: return "gpx";
    case ActivityFormat::Kml: return "kml";
  }
  return "fit";
}

std::optional<ActivityFormat> choose_activity_format(std::string_view file_name, std::span<const uint8_t> bytes) {
  // The name wins over the content: a file called .gpx is read as GPX whatever its bytes hold, and
  // fails in the decoder if they do not fit.
  if (auto by_name = activity_format_by_name(file_name)) return by_name;
  std::string_view text = as_text(bytes);
  if (text.size() >= 12 && text.substr(8, 4) == ".FIT") return ActivityFormat::Fit;
  // The cut at 2048 bytes can split a multi-byte character, which the lossy decoding tolerates.
  // Lower-casing lets the markers below match in any letter case.
  std::string prefix = core::ascii_lower(core::decode_utf8_lossy(text.substr(0, std::min(text.size(), kSniffBytes))));
  // If the prefix holds more than one marker, the first test that matches decides, wherever the
  // markers stand.
  if (prefix.find("<gpx") != std::string::npos) return ActivityFormat::Gpx;
  if (prefix.find("<trainingcenterdatabase") != std::string::npos) return ActivityFormat::Tcx;
  if (prefix.find("<kml") != std::string::npos) return ActivityFormat::Kml;
  return std::nullopt;
}

ActivityResult read_activity(std::string_view file_name, std::span<const uint8_t> bytes) {
  auto format = choose_activity_format(file_name, bytes);
  // Not wrapped like the later errors, because this one already carries the file name.
  if (!format) return IngestError::unsupported_encoding(std::string(file_name));
  auto wrap = [&](IngestError inner) { return IngestError::in_file(std::string(file_name), std::move(inner)); };

  ActivityBuilder builder;
  auto decoded = decode(*format, bytes, builder);
  if (decoded.index() == 1) return wrap(std::move(std::get<1>(decoded)));
  Decoded& facts = std::get<0>(decoded);

  FinishedActivity finished = finish_activity(std::move(builder));
  // Either kind of data is enough: samples without a single position still make an activity. Fixes
  // that push_fix turned away do not count.
  if (finished.fixes.empty() && finished.series.empty()) return wrap(IngestError::no_data());

  Activity a;
  a.file_name = std::string(file_name);
  // Hashes the bytes as given, not the lossy text that the XML path may have parsed.
  a.sha256 = core::sha256_hex(as_text(bytes));
  a.fixes = std::move(finished.fixes);
  a.declared_sensors = std::move(facts.sensors);
  a.vendor = std::move(facts.vendor);
  a.creator = std::move(facts.creator);
  a.name = std::move(facts.name);
  a.series = std::move(finished.series);
  a.format = *format;
  a.byte_length = bytes.size();
  return a;
}

ActivityResult read_activity(std::string_view file_name, std::string_view bytes) {
  return read_activity(file_name,
                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace orv::ingest
