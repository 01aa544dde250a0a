/*
 * Turns records into JSON values and wraps them with the edition's name and the program version.
 * records_document builds on records_to_json and passes its failure on.
 */
#include "studio/export/records_json.hpp"

#include <exception>

#include "studio/edition/edition.hpp"
#include "studio/edition/version.hpp"
#include "studio/workspace/record_json.hpp"

namespace orv::studio {

core::Result<core::Json> records_to_json(std::span<const Record> records) {
  core::Json out = core::Json::array();
  out.get_ref<core::Json::array_t&>().reserve(records.size());
  for (const Record& record : records) {
    // An exception from one record becomes an error result, and the values already built are
    // dropped, so the caller never gets a partial array.
    try {
      out.push_back(record_to_json(record));
    } catch (const std::exception& e) {
      return core::err(e.what());
    }
  }
  return out;
}

core::Result<std::string> records_document(std::span<const Record> records) {
  auto values = records_to_json(records);
  if (!values) return core::err(values.error());
  core::Json document = core::Json::object();
  document["product"] = builtin_edition().name;
  document["records"] = std::move(*values);
  document["version"] = std::string(program_version);
  return core::write_json_pretty(document);
}

}  // namespace orv::studio
