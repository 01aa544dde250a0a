#pragma once
// IRIs as the catalogue graph needs them: reference resolution and dot-segment
// removal after RFC 3986 section 5, and the check of an absolute base.
#include <optional>
#include <string>
#include <string_view>

namespace orv::geocode {

// The merged path with "." and ".." segments removed (RFC 3986 5.2.4).
std::string remove_dot_segments(std::string_view path);
// `reference` resolved against the absolute `base` (RFC 3986 5.2.2, strict).
std::string resolve_iri(std::string_view base, std::string_view reference);
// Whether the text begins with a scheme and ':'.
bool has_iri_scheme(std::string_view text);
// None when `iri` is a valid absolute IRI, else the description of its fault,
// such as "Invalid IRI code point ' '".
std::optional<std::string> absolute_iri_fault(std::string_view iri);

}  // namespace orv::geocode
