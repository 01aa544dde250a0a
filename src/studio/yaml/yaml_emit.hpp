#pragma once
// Writing our YAML tree as text through libyaml's emitter: UTF-8 with other
// characters as themselves, no line-width limit, an indentation of two, line
// feeds, and no "---" or "..." around the one document.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "studio/yaml/yaml_tree.hpp"

namespace orv::studio {

// Whether a plain scalar of this text would read back as something other than
// text: what resolve_plain_scalar does not call text, and a run of digits with
// a leading zero (which older readers take for octal).
bool yaml_text_reads_as_other(std::string_view text);

// The style the emitter asks libyaml for when a text's style is automatic:
// literal when it holds a line feed, single quotes when it reads as something
// else, else plain (libyaml quotes it after all where plain is not allowed).
YamlStyle automatic_text_style(std::string_view text);

struct YamlEmitOptions {
  // false: a node that occurs in several places is written in full at each
  // (trees built for output). true: in full the first time with an anchor,
  // then as an alias (trees read from outside, whose expansion can be huge).
  bool keep_sharing = false;
};

// The document ending in a line feed. A text is never written in a way that
// reads back as another type: plain asked for such a text gives single quotes.
// Booleans, numbers and nulls are written plain. Collections are block unless
// their style is flow; empty ones come out as {} and []. Shared nodes are
// written as options.keep_sharing says. Invalid UTF-8 in a text becomes U+FFFD.
// Errors: libyaml's message, or "nesting deeper than 256 levels".
core::Result<std::string> emit_yaml(const YamlNode& root, const YamlEmitOptions& options = {});

}  // namespace orv::studio
