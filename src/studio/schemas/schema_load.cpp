/*
 * Reads LinkML files into Schema values and ties their slots to the slot catalogue.
 * load_linkml_schema() reads and parses the text, then read_schema_document() gathers the prefixes
 * before it walks the classes, because resolving a slot's mapping needs them. Each class's own
 * slots are read first and inherited ones appended after. Read and parse errors become entries in
 * `problems`, while most misshapen parts of a document are passed over or replaced by defaults.
 * Texts kept in the result are copies, so the YAML tree may go away afterwards.
 */
#include <unordered_set>

#include "core/utf8.hpp"
#include "studio/schemas/schema.hpp"
#include "studio/workspace/slot_catalogue.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace orv::studio {
namespace {

constexpr std::string_view kStudioSlotIri = "urn:x-orv-studio:slot:";
constexpr std::string_view kStudioPrefix = "studio:";
constexpr int kMaxInheritanceLookups = 8;

// A null node, a missing key and a value that is not text all give none, so callers need not tell
// these cases apart.
std::optional<std::string> text_member(const YamlNode* node, std::string_view key) {
  if (!node) return std::nullopt;
  const YamlNode* value = node->find(key);
  if (!value) return std::nullopt;
  if (auto text = value->as_text()) return std::string(*text);
  return std::nullopt;
}

// The first of usage and definition that is a mapping holding the key.
const YamlNode* first_holding(std::string_view key, const YamlNode* usage, const YamlNode* definition) {
  // Usage comes first, so a class overrides the shared definition key by key: a usage holding only
  // `required` leaves `range` to the definition. A key that is present wins even if its value
  // turns out to have the wrong type.
  for (const YamlNode* node : {usage, definition})
    if (node && node->is_mapping())
      if (const YamlNode* value = node->find(key)) return value;
  return nullptr;
}

// The id `claim.radius_m` is matched by itself and by `claim_radius_m`. A name that replaces only
// some of an id's dots matches neither way. The first match in catalogue order wins.
std::optional<std::string> map_by_name(std::string_view name, const KnownSlotIds& known) {
  for (const std::string& id : known) {
    if (id == name) return id;
    // Equal lengths are what make name[i] below a valid index.
    if (id.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < id.size() && same; ++i) same = (id[i] == '.' ? '_' : id[i]) == name[i];
    if (same) return id;
  }
  return std::nullopt;
}

const YamlNode* class_named(const YamlNode* classes, std::string_view name) {
  return classes ? classes->find(name) : nullptr;
}

}  // namespace

KnownSlotIds known_slot_ids(std::span<const std::shared_ptr<const Reader>> readers) {
  KnownSlotIds ids;
  // The ids are copied, so the list does not depend on how long the readers' slot definitions
  // live.
  for (const SlotSpec* slot_def : slot_catalogue(readers)) ids.push_back(slot_def->id);
  return ids;
}

std::optional<SchemaPrefix> next_schema_prefix(const YamlNode& prefixes, size_t& cursor) {
  const auto& pairs = prefixes.pairs();
  while (cursor < pairs.size()) {
    // The cursor moves on before the entry is judged, so a skipped entry is not met again and the
    // caller's loop comes to an end.
    const YamlPair& pair = pairs[cursor++];
    auto prefix = pair.key->as_text();
    if (!prefix) continue;
    if (auto expansion = pair.value->as_text()) return SchemaPrefix{std::string(*prefix), std::string(*expansion)};
    if (auto reference = text_member(pair.value.get(), "prefix_reference"))
      return SchemaPrefix{std::string(*prefix), std::move(*reference)};
  }
  return std::nullopt;
}

std::optional<std::string> studio_slot_of_iri(std::string_view text, const SchemaPrefixes& prefixes,
                                              const KnownSlotIds& known) {
  std::string expanded(text);
  // With `orv` declared as `urn:x-orv-studio:slot:`, `orv:note` expands to
  // `urn:x-orv-studio:slot:note` and the candidate is `note`. A full IRI stays as it is unless its
  // own scheme is declared as a prefix. For a prefix declared twice the first one counts.
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    std::string_view head = text.substr(0, colon);
    for (const SchemaPrefix& p : prefixes) {
      if (p.prefix == head) {
        expanded = p.expansion + std::string(text.substr(colon + 1));
        break;
      }
    }
  }
  std::string candidate;
  // The second test looks at the text as written, so `studio:note` gives `note` without a declared
  // prefix, and also when `studio` is declared with some other expansion.
  if (expanded.starts_with(kStudioSlotIri)) candidate = expanded.substr(kStudioSlotIri.size());
  else if (text.starts_with(kStudioPrefix)) candidate = std::string(text.substr(kStudioPrefix.size()));
  else return std::nullopt;
  // Only an exact id counts here; the dots and underscores that map_by_name() treats alike are not
  // exchanged.
  for (const std::string& id : known)
    if (id == candidate) return id;
  return std::nullopt;
}

// Tries `slot_uri`, then `exact_mappings`, then the slot's name, and stops at the first that leads
// to a known id. A mapping to something unknown does not end the search, so the name can still
// decide.
SchemaSlot read_schema_slot(std::string_view name, const YamlNode* definition, const YamlNode* usage,
                            const SchemaPrefixes& prefixes, const KnownSlotIds& known) {
  SchemaSlot slot;
  slot.name = std::string(name);
  if (const YamlNode* d = first_holding("description", usage, definition))
    slot.description = d->as_text() ? std::string(*d->as_text()) : std::string();
  if (const YamlNode* r = first_holding("range", usage, definition))
    slot.range = r->as_text() ? std::string(*r->as_text()) : std::string("string");
  // Anything but a true boolean leaves the slot optional, and a usage with `required: false`
  // undoes a definition that says true.
  if (const YamlNode* q = first_holding("required", usage, definition)) slot.required = q->as_bool() == true;

  // The usage's mapping keys count only for a slot the schema does not define.
  const YamlNode* source = definition ? definition : usage;
  // A definition that is present but not a mapping still keeps the usage's mapping keys out; the
  // name alone is tried then.
  if (source && source->is_mapping()) {
    if (auto uri = text_member(source, "slot_uri")) {
      if (auto id = studio_slot_of_iri(*uri, prefixes, known)) {
        slot.maps_to = std::move(id);
        slot.mapped_by = "slot_uri";
        return slot;
      }
    }
    const YamlNode* mappings = source->find("exact_mappings");
    if (mappings && mappings->is_sequence()) {
      for (const YamlNodePtr& item : mappings->items()) {
        auto text = item->as_text();
        if (!text) continue;
        if (auto id = studio_slot_of_iri(*text, prefixes, known)) {
          slot.maps_to = std::move(id);
          slot.mapped_by = "exact_mappings";
          return slot;
        }
      }
    }
  }
  if (auto id = map_by_name(slot.name, known)) {
    slot.maps_to = std::move(id);
    slot.mapped_by = "name";
  }
  return slot;
}

std::vector<SchemaSlot> read_schema_class(const YamlNode& klass, const YamlNode* schema_slots,
                                          const SchemaPrefixes& prefixes, const KnownSlotIds& known) {
  std::vector<SchemaSlot> slots;
  if (!klass.is_mapping()) return slots;
  const YamlNode* usage = klass.find("slot_usage");
  const YamlNode* listed = klass.find("slots");
  if (listed && listed->is_sequence()) {
    for (const YamlNodePtr& item : listed->items()) {
      auto name = item->as_text();
      if (!name) continue;
      // A listed name without a definition still makes a slot, which has the range `string` unless
      // the usage gives one, and can map by its name.
      const YamlNode* definition = schema_slots ? schema_slots->find(*name) : nullptr;
      const YamlNode* slot_usage = usage && usage->is_mapping() ? usage->find(*name) : nullptr;
      slots.push_back(read_schema_slot(*name, definition, slot_usage, prefixes, known));
    }
  }
  const YamlNode* attributes = klass.find("attributes");
  if (attributes && attributes->is_mapping()) {
    for (const YamlPair& pair : attributes->pairs()) {
      auto name = pair.key->as_text();
      if (!name) continue;
      // An attribute's value is its whole definition, so no `slot_usage` is consulted for it.
      slots.push_back(read_schema_slot(*name, pair.value.get(), nullptr, prefixes, known));
    }
  }
  return slots;
}

void read_schema_document(const YamlNode& document, const KnownSlotIds& known, Schema& schema) {
  // For a document that is not a mapping `top` stays null. The lookups below allow for that, and
  // the result is empty texts, no classes and the problem "no classes".
  const YamlNode* top = document.is_mapping() ? &document : nullptr;
  schema.id = text_member(top, "id").value_or("");
  schema.name = text_member(top, "name").value_or("");
  schema.description = text_member(top, "description").value_or("");

  SchemaPrefixes prefixes;
  if (const YamlNode* p = top ? top->find("prefixes") : nullptr; p && p->is_mapping()) {
    size_t cursor = 0;
    while (auto prefix = next_schema_prefix(*p, cursor)) prefixes.push_back(std::move(*prefix));
  }
  const YamlNode* slots = top ? top->find("slots") : nullptr;
  if (slots && !slots->is_mapping()) slots = nullptr;
  const YamlNode* classes = top ? top->find("classes") : nullptr;
  if (classes && !classes->is_mapping()) classes = nullptr;

  if (classes) {
    for (const YamlPair& pair : classes->pairs()) {
      auto name = pair.key->as_text();
      if (!name) continue;
      SchemaClass klass;
      klass.name = std::string(*name);
      klass.slots = read_schema_class(*pair.value, slots, prefixes, known);
      // Starts with the class's own names, so a slot nearer to the class hides one of the same
      // name further up.
      std::unordered_set<std::string> seen;
      for (const SchemaSlot& s : klass.slots) seen.insert(s.name);

      auto parent = text_member(pair.value.get(), "is_a");
      // The limit also ends circular chains: if A is_a B and B is_a A, the loop visits them in
      // turn until eight lookups are used, and `seen` keeps repeated slots out. Ancestors beyond
      // the eighth add nothing.
      for (int lookups = 0; parent && lookups < kMaxInheritanceLookups; ++lookups) {
        const YamlNode* found = class_named(classes, *parent);
        // An unknown parent ends the chain, but the slots gathered up to there are kept.
        if (!found) {
          schema.problems.push_back("class " + klass.name + ": is_a " + *parent + " is not in this schema");
          break;
        }
        // The returned vector lives as long as the loop, so its slots can be moved from. The
        // insert comes first and copies the name before the move empties it.
        for (SchemaSlot& inherited : read_schema_class(*found, slots, prefixes, known))
          if (seen.insert(inherited.name).second) klass.slots.push_back(std::move(inherited));
        parent = text_member(found, "is_a");
      }
      klass.description = text_member(pair.value.get(), "description").value_or("");
      schema.classes.push_back(std::move(klass));
    }
  }
  // Reached too when `classes` exists but none of its keys is text.
  if (schema.classes.empty()) schema.problems.push_back("no classes");
}

std::string schema_file_text(const std::string& workspace_root, const std::string& path) {
  std::string_view relative = path;
  std::string root = workspace_root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The character after the root must be a slash, or `/work` would count as the parent of
  // `/workshop/a.yaml`. Under `/work`, the path `/work/schemas/a.yaml` becomes `schemas/a.yaml`.
  if (relative.size() > root.size() && relative.starts_with(root) &&
      (relative[root.size()] == '/' || root == "/")) {
    relative.remove_prefix(root == "/" ? 1 : root.size() + 1);
  }
  // A backslash is an ordinary character of a file name here, not a separator.
  return core::decode_utf8_lossy(relative);
}

Schema load_linkml_schema(const std::string& workspace_root, const std::string& path, const KnownSlotIds& known) {
  Schema schema;
  // Set before anything can fail, so that an entry holding only a problem still names its file.
  schema.file = schema_file_text(workspace_root, path);
  auto text = read_yaml_file_text(path);
  if (!text) {
    schema.problems.push_back(text.error());
    return schema;
  }
  auto document = parse_yaml_document(*text);
  if (!document) {
    schema.problems.push_back("not YAML: " + document.error());
    return schema;
  }
  read_schema_document(**document, known, schema);
  return schema;
}

}  // namespace orv::studio
