/*
 * Turns a record and its nested parts into JSON, from one set of templates for both the
 * name-sorted and the insertion-ordered type. record_json calls down through runs, slot values,
 * measures and sources, and std::visit picks the writer for each kind of value or source. In the
 * ordered form the sequence of assignments is the sequence of the output, so moving a line changes
 * what readers of that form see. Some missing members are written as null and others are left out,
 * as each function decides.
 */
#include "studio/workspace/record_json.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

#include "studio/structure/file_entry.hpp"

namespace orv::studio {

namespace {

// JSON has no NaN or infinity, so these become an explicit null and the member stays present.
template <class J>
J float_json(double x) {
  if (!std::isfinite(x)) return J(nullptr);
  return J(x);
}

// For members that must be present even without a text; slot_value_json instead leaves out a
// missing reason or detail.
template <class J>
J optional_text_json(const std::optional<std::string>& text) {
  if (!text) return J(nullptr);
  return J(*text);
}

template <class J>
J tagged(std::string_view type) {
  J object = J::object();
  // Written before the caller adds its members, so the tag leads in the ordered form.
  write_type_tag(object, type);
  return object;
}

// One overload per kind of value, with no catch-all, so a new alternative of Value needs its own
// overload here before value_json compiles.
template <class J>
struct ValueWriter {
  J operator()(const TextValue& v) const {
    J o = tagged<J>("text");
    o["text"] = v.text;
    return o;
  }
  J operator()(const NumberValue& v) const {
    J o = tagged<J>("number");
    o["value"] = float_json<J>(v.value);
    o["unit"] = optional_text_json<J>(v.unit);
    return o;
  }
  J operator()(const BandValue& v) const {
    J o = tagged<J>("band");
    o["lower"] = float_json<J>(v.lower);
    o["upper"] = float_json<J>(v.upper);
    o["unit"] = optional_text_json<J>(v.unit);
    return o;
  }
  J operator()(const TimeValue& v) const {
    J o = tagged<J>("time");
    o["epoch_s"] = float_json<J>(v.epoch_s);
    o["iso"] = v.iso;
    return o;
  }
  J operator()(const PointValue& v) const {
    J o = tagged<J>("point");
    o["lat"] = float_json<J>(v.lat);
    o["lon"] = float_json<J>(v.lon);
    return o;
  }
  J operator()(const BboxValue& v) const {
    J o = tagged<J>("bbox");
    o["south"] = float_json<J>(v.south);
    o["west"] = float_json<J>(v.west);
    o["north"] = float_json<J>(v.north);
    o["east"] = float_json<J>(v.east);
    return o;
  }
  J operator()(const ListValue& v) const {
    J o = tagged<J>("list");
    J items = J::array();
    for (const auto& item : v.items) items.push_back(item);
    o["items"] = std::move(items);
    return o;
  }
};

// Works like ValueWriter. Only the times pass through float_json; the start and end of a byte
// range are written as they are.
template <class J>
struct SourceWriter {
  J operator()(const BytesSource& s) const {
    J o = tagged<J>("bytes");
    o["start"] = s.start;
    o["end"] = s.end;
    o["label"] = optional_text_json<J>(s.label);
    return o;
  }
  J operator()(const PartSource& s) const {
    J o = tagged<J>("part");
    o["id"] = s.id;
    return o;
  }
  J operator()(const TimeSource& s) const {
    J o = tagged<J>("time");
    o["start_s"] = float_json<J>(s.start_s);
    o["end_s"] = float_json<J>(s.end_s);
    return o;
  }
  J operator()(const SlotSource& s) const {
    J o = tagged<J>("slot");
    o["slot"] = s.slot;
    return o;
  }
  J operator()(const ExternalSource& s) const {
    J o = tagged<J>("external");
    o["label"] = s.label;
    o["iri"] = optional_text_json<J>(s.iri);
    return o;
  }
};

// A copy with the members of every object in byte order of their names.
template <class J, class From>
J sorted_copy(const From& from) {
  if (from.is_object()) {
    // An insertion-ordered source gives its keys in the order they were added, so they are sorted
    // first and then inserted. {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1} for
    // either J. Sorting pointers avoids copying the keys.
    std::vector<const std::string*> keys;
    keys.reserve(from.size());
    for (const auto& [key, member] : from.items()) keys.push_back(&key);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    J object = J::object();
    for (const std::string* key : keys) object[*key] = sorted_copy<J>(from.at(*key));
    return object;
  }
  // Elements keep their places, since position has meaning in an array; only objects inside them
  // are reordered.
  if (from.is_array()) {
    J array = J::array();
    for (const auto& element : from) array.push_back(sorted_copy<J>(element));
    return array;
  }
  if (from.is_number_float()) return float_json<J>(from.template get<double>());
  // Must come before the integer test, which also accepts unsigned numbers: 18446744073709551615
  // read as int64_t would turn into -1.
  if (from.is_number_unsigned()) return J(from.template get<uint64_t>());
  if (from.is_number_integer()) return J(from.template get<int64_t>());
  if (from.is_string()) return J(from.template get_ref<const typename From::string_t&>());
  if (from.is_boolean()) return J(from.template get<bool>());
  // Null itself arrives here, as does any kind not tested above.
  return J(nullptr);
}

}  // namespace

// Reports are stored insertion-ordered, so the sort is needed even when J is the ordered type, to
// give the same member order in both.
template <class J>
J sorted_report(const core::OrderedJson& report) {
  return sorted_copy<J>(report);
}

template <class J>
J value_json(const Value& value) {
  return std::visit(ValueWriter<J>{}, value);
}

template <class J>
J source_json(const Source& source) {
  return std::visit(SourceWriter<J>{}, source);
}

template <class J>
J measure_json(const Measure& measure) {
  J o = J::object();
  o["name"] = measure.name;
  o["lower"] = float_json<J>(measure.lower);
  o["upper"] = float_json<J>(measure.upper);
  o["unit"] = measure.unit;
  write_basis(o, measure.basis);
  return o;
}

template <class J>
J slot_value_json(const SlotValue& value) {
  J o = J::object();
  o["slot"] = value.slot;
  o["reader"] = value.reader;
  o["state"] = std::string(slot_state_name(value.state));
  // An empty slot has no value member at all, and its reason, when set, tells why. A reader of
  // this JSON must test for the member and not for null.
  if (value.value) o["value"] = value_json<J>(*value.value);
  write_basis(o, value.basis);
  o["depth"] = value.depth;
  if (value.reason) o["reason"] = *value.reason;
  if (value.detail) o["detail"] = *value.detail;
  // Empty lists are left out here, whereas run_json writes its values even when there are none.
  if (!value.measures.empty()) {
    J measures = J::array();
    for (const auto& m : value.measures) measures.push_back(measure_json<J>(m));
    o["measures"] = std::move(measures);
  }
  if (!value.sources.empty()) {
    J sources = J::array();
    for (const auto& s : value.sources) sources.push_back(source_json<J>(s));
    o["sources"] = std::move(sources);
  }
  return o;
}

template <class J>
J run_json(const Run& run) {
  J o = J::object();
  o["reader"] = run.reader;
  o["version"] = run.version;
  o["status"] = std::string(run_status_name(run.status));
  if (run.message) o["message"] = *run.message;
  J values = J::array();
  for (const auto& v : run.values) values.push_back(slot_value_json<J>(v));
  o["values"] = std::move(values);
  o["elapsed_ms"] = run.elapsed_ms;
  // An empty fingerprint is left out, as in the run failure_run builds, which has no inputs.
  if (!run.inputs.empty()) o["inputs"] = run.inputs;
  if (run.report) o["report"] = sorted_report<J>(*run.report);
  return o;
}

template <class J>
J structure_summary_json(const StructureSummary& summary) {
  J o = J::object();
  o["format"] = summary.format;
  o["parts"] = summary.parts;
  o["truncated"] = summary.truncated;
  // Null when there is no note, so the member is present in both cases.
  o["note"] = optional_text_json<J>(summary.note);
  write_time_map(o, summary.time_map);
  return o;
}

// file_entry_to_json gives only the sorted type. For the ordered type its members are copied one
// by one in the order of the list below.
template <class J>
J file_entry_json(const FileEntry& entry) {
  core::Json sorted = file_entry_to_json(entry);
  if constexpr (std::is_same_v<J, core::Json>) {
    return sorted;
  } else {
    J o = J::object();
    // A member that file_entry_to_json gains must be added to this list as well, or the ordered
    // form will lack it. Names it did not write are skipped.
    for (const char* key : {"path", "name", "size", "modified", "kind", "format", "media_type", "is_text"})
      if (auto found = sorted.find(key); found != sorted.end()) o[key] = sorted_copy<J>(*found);
    return o;
  }
}

template <class J>
J record_json(const Record& record) {
  J o = J::object();
  o["file"] = file_entry_json<J>(record.file);
  o["sha256"] = record.sha256;
  o["structure"] = structure_summary_json<J>(record.structure);
  // Keeps the order of record.runs, which the assembly set.
  J runs = J::array();
  for (const auto& run : record.runs) runs.push_back(run_json<J>(run));
  o["runs"] = std::move(runs);
  return o;
}

core::Json record_to_json(const Record& record) { return record_json<core::Json>(record); }

// The template bodies are in this source file, so code that sees only their declarations can link
// only to the instances made here. A new template used elsewhere needs its own line in the macro.
#define ORV_RECORD_JSON_FOR(J)                                          \
  template J record_json<J>(const Record&);                             \
  template J run_json<J>(const Run&);                                   \
  template J slot_value_json<J>(const SlotValue&);                      \
  template J value_json<J>(const Value&);                               \
  template J source_json<J>(const Source&);                             \
  template J measure_json<J>(const Measure&);                           \
  template J structure_summary_json<J>(const StructureSummary&);        \
  template J file_entry_json<J>(const FileEntry&);                      \
  template J sorted_report<J>(const core::OrderedJson&);

// Both JSON types need an instance; a third type would need one more use of the macro.
ORV_RECORD_JSON_FOR(core::Json)
ORV_RECORD_JSON_FOR(core::OrderedJson)

#undef ORV_RECORD_JSON_FOR

}  // namespace orv::studio
