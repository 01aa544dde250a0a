#pragma once
// The part of a LinkML schema the studio uses: its identity, its classes with
// their slots, and for each slot which slot of the catalogue it stands for.
// Every problem of a file is kept as a text; loading never fails.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "studio/readers/reader.hpp"
#include "studio/yaml/yaml_tree.hpp"

namespace orv::studio {

struct SchemaSlot {
  std::string name;
  std::string description;          // possibly empty
  std::string range = "string";     // "string" when the slot states none
  bool required = false;
  std::optional<std::string> maps_to;    // a slot id of the catalogue
  std::optional<std::string> mapped_by;  // "slot_uri", "exact_mappings" or "name"
  bool operator==(const SchemaSlot&) const = default;
};

struct SchemaClass {
  std::string name;
  std::string description;
  std::vector<SchemaSlot> slots;  // its own, then those it inherits
  bool operator==(const SchemaClass&) const = default;
};

struct Schema {
  std::string file;  // relative to the workspace, '/' separators
  std::string id;
  std::string name;
  std::string description;
  std::vector<SchemaClass> classes;
  std::vector<std::string> problems;  // in the order they arose
  bool operator==(const Schema&) const = default;
};

struct SchemaPrefix {
  std::string prefix;
  std::string expansion;
  bool operator==(const SchemaPrefix&) const = default;
};

using SchemaPrefixes = std::vector<SchemaPrefix>;
using KnownSlotIds = std::vector<std::string>;  // catalogue order

// The slot ids of slot_catalogue for these readers: theirs, then "user"'s.
KnownSlotIds known_slot_ids(std::span<const std::shared_ptr<const Reader>> readers);

// The next prefix of a `prefixes` mapping from `cursor` on (which it
// advances): a text value, or a mapping's `prefix_reference` text, under a
// text key. Entries that give none are passed over.
std::optional<SchemaPrefix> next_schema_prefix(const YamlNode& prefixes, size_t& cursor);

// A known slot id for a prefixed name or IRI, or none.
std::optional<std::string> studio_slot_of_iri(std::string_view text, const SchemaPrefixes& prefixes,
                                              const KnownSlotIds& known);

// One slot from its definition in the schema's `slots` and the class's
// `slot_usage` entry (either may be null).
SchemaSlot read_schema_slot(std::string_view name, const YamlNode* definition, const YamlNode* usage,
                            const SchemaPrefixes& prefixes, const KnownSlotIds& known);

// A class's own slots: those its `slots` names, then its `attributes`.
std::vector<SchemaSlot> read_schema_class(const YamlNode& klass, const YamlNode* schema_slots,
                                          const SchemaPrefixes& prefixes, const KnownSlotIds& known);

// The schema of one parsed document; `schema` is filled from it, problems
// appended.
void read_schema_document(const YamlNode& document, const KnownSlotIds& known, Schema& schema);

// One schema file: read (at most 4 MiB of UTF-8), parsed and read.
Schema load_linkml_schema(const std::string& workspace_root, const std::string& path, const KnownSlotIds& known);

// The `file` of a schema: `path` relative to the root when it lies under it,
// else the whole path; not UTF-8 parts as U+FFFD.
std::string schema_file_text(const std::string& workspace_root, const std::string& path);

// An array of objects with file, id, name, description, classes and problems.
core::Json schemas_to_json(const std::vector<Schema>& schemas);

}  // namespace orv::studio
