#pragma once
// A workspace's records as one JSON document, for download as records.json:
// {"product", "records", "version"}, pretty, members in alphabetical order.
#include <span>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "studio/workspace/record.hpp"

namespace orv::studio {

// One value per record, in the order given, as record_to_json makes it. The
// first record that fails ends the work with its failure.
core::Result<core::Json> records_to_json(std::span<const Record> records);

// The whole document: the edition's name, the version and the records.
core::Result<std::string> records_document(std::span<const Record> records);

}  // namespace orv::studio
