#pragma once
// The slot catalogue as one LinkML schema in YAML, so that LinkML tools can
// read what a record may hold: three value classes, one class per reader and
// one slot entry per catalogue slot.
#include <span>
#include <string>
#include <string_view>

#include "studio/readers/reader.hpp"
#include "studio/yaml/yaml_tree.hpp"

namespace orv::studio {

// The schema as a tree, keys in the order they are written.
YamlNodePtr slot_catalogue_linkml_tree(std::span<const ReaderInfo* const> readers, std::string_view version,
                                       std::string_view edition_id);

// The YAML document ending in one line feed; the empty text when the YAML
// writer fails.
std::string write_slot_catalogue_linkml(std::span<const ReaderInfo* const> readers, std::string_view version,
                                        std::string_view edition_id);

// "band" -> Band, "bbox" -> Bbox, "point" -> Point, "number" -> float,
// "datetime" -> datetime, anything else -> string.
std::string_view linkml_range(std::string_view catalogue_range);
// The reader id with its first character upper-cased (full Unicode mapping),
// then "Reading".
std::string reader_class_name(std::string_view reader_id);
// The slot id with every '.' as '_'.
std::string linkml_slot_key(std::string_view slot_id);

}  // namespace orv::studio
