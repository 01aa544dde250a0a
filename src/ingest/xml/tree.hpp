#pragma once
// The in-memory element tree the GPX, TCX and KML readers query by local name,
// A to Z folded to a to z.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "ingest/xml/tokenizer.hpp"

namespace orv::ingest {

struct XmlNode {
  std::string name;  // local name
  std::vector<std::pair<std::string, std::string>> attributes;  // local names, unescaped values
  std::vector<XmlNode> children;
  std::string text;  // the element's own character data, joined and trimmed

  XmlNode() = default;
  XmlNode(const XmlNode&) = default;
  XmlNode(XmlNode&&) noexcept = default;
  XmlNode& operator=(const XmlNode&) = default;
  XmlNode& operator=(XmlNode&&) noexcept = default;
  // Releases the subtree without recursing once per level.
  ~XmlNode();
};

// The root "#document" whose children are the top-level elements.
core::Result<XmlNode> parse_xml_document(std::string_view text);

// Same length, equal bytes after A-Z become a-z.
bool xml_names_equal(std::string_view a, std::string_view b);

// The first node in document order, `node` itself first, named `name`.
const XmlNode* find_element(const XmlNode& node, std::string_view name);
// Every descendant (never `node`) named `name`, in document order.
std::vector<const XmlNode*> find_all_elements(const XmlNode& node, std::string_view name);
// Every descendant without children, in document order.
std::vector<const XmlNode*> leaf_elements(const XmlNode& node);

// The first direct child named `name`.
const XmlNode* find_child(const XmlNode& node, std::string_view name);
// The value of the first attribute named `name`, or nullptr.
const std::string* find_attribute(const XmlNode& node, std::string_view name);

}  // namespace orv::ingest
