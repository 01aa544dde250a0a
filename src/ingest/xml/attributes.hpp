#pragma once
// Attributes of a start tag, read from the raw bytes the tokenizer hands out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ingest/xml/tokenizer.hpp"

namespace orv::ingest {

struct XmlRawAttribute {
  std::string_view name;   // qualified, as written
  std::string_view value;  // between the quotes, references not expanded
  uint64_t name_offset = 0;
  uint64_t value_offset = 0;
};

// Every well-formed attribute of a start or empty-element tag; malformed ones are
// passed over, and a name without '=' gives the empty value.
std::vector<XmlRawAttribute> lenient_xml_attributes(const XmlEvent& tag);

// Every attribute must be name="value" or name='value', and no name may appear twice.
core::Result<std::vector<XmlRawAttribute>> strict_xml_attributes(const XmlEvent& tag);
// The same into a list the caller reuses (cleared first).
core::Result<void> strict_xml_attributes(const XmlEvent& tag, std::vector<XmlRawAttribute>& out);

// A raw value normalised and unescaped in one pass: tab, LF, CR and CR LF each
// become one blank; the five predefined entities and character references become
// their characters. A value without '&', tab, LF or CR is taken as written.
core::Result<std::string> unescape_xml_attribute(std::string_view raw);

}  // namespace orv::ingest
