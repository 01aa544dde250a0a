#pragma once
// Reading YAML text into our tree through libyaml's parser events. Outside
// files are hostile until read: their size, nesting and alias expansion are
// bounded so that no text can make the reader or the tree's users explode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "studio/yaml/yaml_tree.hpp"

namespace orv::studio {

inline constexpr size_t kYamlMaxBytes = size_t{4} << 20;  // 4 MiB
inline constexpr uint32_t kYamlMaxDepth = 256;            // nested collections
// Nodes that aliases may add to a document when counted in full.
inline constexpr uint64_t kYamlMaxAliasExpansion = 1'000'000;

struct YamlLimits {
  size_t max_bytes = kYamlMaxBytes;
  uint32_t max_depth = kYamlMaxDepth;
  uint64_t max_alias_expansion = kYamlMaxAliasExpansion;
};

// Every document of the text, in order (none for an empty text or one that
// holds only comments). An alias is the node of its anchor, shared. Errors:
// "the text is larger than 4 MiB", libyaml's message with its place
// ("... at line 3, column 7"), "nesting deeper than 256 levels",
// "aliases expand to more than 1000000 nodes", "the alias *x names no anchor
// before it".
core::Result<std::vector<YamlNodePtr>> parse_yaml_documents(std::string_view text, const YamlLimits& limits = {});

// Exactly one document; otherwise "the text holds no YAML document" or
// "the text holds more than one YAML document".
core::Result<YamlNodePtr> parse_yaml_document(std::string_view text, const YamlLimits& limits = {});

// The text of a YAML file: at most 4 MiB of a regular file, valid UTF-8.
// Errors: the read's own text, "larger than 4 MiB; the file is not read",
// "not valid UTF-8 (at byte N)".
core::Result<std::string> read_yaml_file_text(const std::string& path, size_t max_bytes = kYamlMaxBytes);

}  // namespace orv::studio
