/*
 * Builds the LinkML schema as a tree of YAML nodes and then writes that tree as text. The fixed
 * value classes go in first, then one pass over the readers adds a class for each and the entries
 * of its slots. A reader class lists its slots by key only, while the definitions stand in one
 * mapping shared by the whole schema. Both sides get the key from linkml_slot_key, which keeps the
 * references matching.
 */
#include "studio/export/catalogue_linkml.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "core/utf8.hpp"
#include "studio/yaml/yaml_emit.hpp"

namespace orv::studio {

namespace {

using Node = std::shared_ptr<YamlNode>;

constexpr std::string_view kSchemaDescription =
    "Every slot the readers of this build fill. A record holds, for each slot, a value with its basis, depth and "
    "sources down to the bytes, or the reason it has none.";

// The views and the initializer list own nothing, so an object of this type suits a local built in
// place from literals and must not be kept longer.
struct FixedClass {
  std::string_view name;
  std::string_view description;
  std::initializer_list<std::pair<std::string_view, std::string_view>> attributes;
};

Node text_map(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  Node map = YamlNode::mapping();
  for (const auto& [key, value] : pairs) map->set(std::string(key), yaml_text(std::string(value)));
  return map;
}

// An attribute becomes a mapping of its own that holds just a range, as in `lower: {range:
// float}`.
Node fixed_class(const FixedClass& fixed) {
  Node attributes = YamlNode::mapping();
  for (const auto& [name, range] : fixed.attributes) attributes->set(std::string(name), text_map({{"range", range}}));
  Node out = YamlNode::mapping();
  out->set("description", yaml_text(std::string(fixed.description)));
  out->set("attributes", attributes);
  return out;
}

Node reader_class(const ReaderInfo& info) {
  Node annotations = text_map({{"reader", info.id}, {"reader_version", info.version}});
  Node slots = YamlNode::sequence();
  // Keys only, made the same way as in the shared slots mapping; a differently made key would
  // point at no definition.
  for (const SlotSpec& slot : info.slots) slots->push(yaml_text(linkml_slot_key(slot.id)));
  Node out = YamlNode::mapping();
  out->set("description", yaml_text(info.label + " \u2014 " + info.description));
  out->set("annotations", annotations);
  out->set("slots", slots);
  return out;
}

Node slot_entry(const SlotSpec& slot) {
  Node out = YamlNode::mapping();
  out->set("title", yaml_text(slot.label));
  out->set("description", yaml_text(slot.description));
  // The URI keeps the id with its dots, so a slot `a.b`, filed under the key `a_b`, can still be
  // traced to its catalogue id.
  out->set("slot_uri", yaml_text("studio:" + slot.id));
  out->set("range", yaml_text(std::string(linkml_range(slot.range))));
  // A "list" range has no counterpart in linkml_range and comes out as `string`; this flag is what
  // still marks it as holding several values. It is written only when true.
  if (slot.multivalued || slot.range == "list") out->set("multivalued", yaml_bool(true));
  if (slot.unit) out->set("unit", text_map({{"ucum_code", *slot.unit}}));
  return out;
}

}  // namespace

// The first three results name the fixed classes built in slot_catalogue_linkml_tree, so a class
// renamed there must be renamed here too. The comparison is exact, including case.
std::string_view linkml_range(std::string_view range) {
  if (range == "band") return "Band";
  if (range == "bbox") return "Bbox";
  if (range == "point") return "Point";
  if (range == "number") return "float";
  if (range == "datetime") return "datetime";
  return "string";
}

std::string reader_class_name(std::string_view reader_id) {
  std::string out;
  if (!reader_id.empty()) {
    size_t pos = 0;
    const char32_t first = core::next_code_point(reader_id, pos);
    // Upper-casing works on a string because one character can become several: `ß` gives `SS`. The
    // root locale keeps the class name the same on every machine; under Turkish rules `i` would
    // become a dotted capital.
    icu::UnicodeString u(static_cast<UChar32>(first));
    u.toUpper(icu::Locale::getRoot());
    u.toUTF8String(out);
    // The position now stands after the first character, so the rest is added with its case as it
    // was: `abc` gives `AbcReading`. An empty id gives just `Reading`.
    out += core::decode_utf8_lossy(reader_id.substr(pos));
  }
  return out + "Reading";
}

// Different ids can meet in one key: `a.b` and `a_b` both give `a_b`, and in the schema's slots
// mapping the later definition then replaces the earlier.
std::string linkml_slot_key(std::string_view slot_id) {
  std::string out(slot_id);
  std::replace(out.begin(), out.end(), '.', '_');
  return out;
}

YamlNodePtr slot_catalogue_linkml_tree(std::span<const ReaderInfo* const> readers, std::string_view version,
                                       std::string_view edition_id) {
  // The `studio` prefix is the one that slot_entry puts before slot ids and that `default_prefix`
  // names below, so the three must change together.
  Node prefixes = text_map({{"linkml", "https://w3id.org/linkml/"},
                            {"studio", "urn:x-orv-studio:slot:"},
                            {"prov", "http://www.w3.org/ns/prov#"},
                            {"dcat", "http://www.w3.org/ns/dcat#"}});
  Node imports = YamlNode::sequence();
  imports->push(yaml_text("linkml:types"));

  Node classes = YamlNode::mapping();
  const FixedClass fixed[] = {
      {"Band",
       "A closed interval containing a quantity; never collapsed to a point.",
       {{"lower", "float"}, {"upper", "float"}, {"unit", "string"}}},
      {"Point", "A WGS 84 position.", {{"lat", "float"}, {"lon", "float"}}},
      {"Bbox", "A WGS 84 bounding box.", {{"south", "float"}, {"west", "float"}, {"north", "float"}, {"east", "float"}}},
  };
  // Reader class names end in "Reading", so none of them can replace one of these.
  for (const FixedClass& f : fixed) classes->set(std::string(f.name), fixed_class(f));
  Node slots = YamlNode::mapping();
  for (const ReaderInfo* info : readers) {
    if (!info) continue;
    classes->set(reader_class_name(info->id), reader_class(*info));
    // A slot id declared twice keeps its first place with the later definition.
    for (const SlotSpec& slot : info->slots) slots->set(linkml_slot_key(slot.id), slot_entry(slot));
  }

  Node root = YamlNode::mapping();
  root->set("id", yaml_text("urn:x-orv-studio:schema"));
  root->set("name", yaml_text("orvane_studio"));
  root->set("title", yaml_text("Orvane Studio slot catalogue"));
  root->set("description", yaml_text(std::string(kSchemaDescription)));
  // Version `0.1.0` and edition `x` give `0.1.0 (x)`, so schemas from two editions of one version
  // can be told apart.
  root->set("version", yaml_text(std::string(version) + " (" + std::string(edition_id) + ")"));
  root->set("prefixes", prefixes);
  root->set("default_prefix", yaml_text("studio"));
  root->set("imports", imports);
  root->set("classes", classes);
  root->set("slots", slots);
  return root;
}

std::string write_slot_catalogue_linkml(std::span<const ReaderInfo* const> readers, std::string_view version,
                                        std::string_view edition_id) {
  auto text = emit_yaml(*slot_catalogue_linkml_tree(readers, version, edition_id));
  return text ? std::move(*text) : std::string();
}

}  // namespace orv::studio
