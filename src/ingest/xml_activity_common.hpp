#pragma once
// Readings every XML activity reader makes the same way.
#include <optional>
#include <string>

#include "ingest/xml/tree.hpp"

namespace orv::ingest {

// The element's text read as a finite number, or nothing.
std::optional<double> xml_number(const XmlNode* node);
// The element's text read as a strict timestamp, or nothing.
std::optional<double> xml_time(const XmlNode* node);
// The element's text when it is not empty.
std::optional<std::string> xml_name_text(const XmlNode* node);
// The first direct child named `name` of `node` (nullptr when node is).
const XmlNode* xml_child(const XmlNode* node, std::string_view name);

}  // namespace orv::ingest
