#pragma once
// The JSON form of a record. The members are added in the record's declaration
// order, so an OrderedJson tree keeps that order (the command line's form) and
// a Json tree lists them alphabetically (the API's form); both hold the same
// members, nulls and left-out members.
#include <type_traits>

#include "core/json.hpp"
#include "studio/workspace/record.hpp"

namespace orv::studio {

// The API's record: objects sorted by member name.
core::Json record_to_json(const Record& record);

// The pieces, for either tree type. Floats that are not finite are null;
// empty lists and absent texts are left out as the record's JSON form says.
template <class J>
J record_json(const Record& record);
template <class J>
J run_json(const Run& run);
template <class J>
J slot_value_json(const SlotValue& value);
template <class J>
J value_json(const Value& value);
template <class J>
J source_json(const Source& source);
template <class J>
J measure_json(const Measure& measure);
template <class J>
J structure_summary_json(const StructureSummary& summary);
// path, name, size, modified, kind, format, media_type, is_text.
template <class J>
J file_entry_json(const FileEntry& entry);

// A reader's report with the members of every object in alphabetical order.
template <class J>
J sorted_report(const core::OrderedJson& report);

}  // namespace orv::studio
