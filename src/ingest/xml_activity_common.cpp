/*
 * Turns single elements of the tree into optional values. A null node gives nothing, so the result
 * of xml_child can go straight into the other readings.
 */
#include "ingest/xml_activity_common.hpp"

#include <cmath>

#include "core/time.hpp"
#include "core/utf8.hpp"
#include "ingest/xml_samples.hpp"

namespace orv::ingest {

std::optional<double> xml_number(const XmlNode* node) {
  if (!node) return std::nullopt;
  auto v = read_activity_number(core::trim_white_space(node->text));
  // The number grammar also accepts inf and nan, which are dropped here.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<double> xml_time(const XmlNode* node) {
  if (!node) return std::nullopt;
  return core::parse_timestamp(node->text);
}

std::optional<std::string> xml_name_text(const XmlNode* node) {
  if (!node || node->text.empty()) return std::nullopt;
  return node->text;
}

const XmlNode* xml_child(const XmlNode* node, std::string_view name) {
  return node ? find_child(*node, name) : nullptr;
}

}  // namespace orv::ingest
