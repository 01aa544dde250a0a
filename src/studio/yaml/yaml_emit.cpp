/*
 * Writes a node tree as one YAML document by feeding libyaml's emitter a stream of events and
 * gathering its output in a string. When sharing is kept, a first pass counts how often each node
 * occurs, and the second pass uses those counts to place anchors and aliases. Both passes recurse
 * under the same depth limit. Scalars that are text pass through a style choice that keeps them
 * from being read back as another type. Any step that fails returns false up the chain, and
 * write() turns that into one error.
 */
#include "studio/yaml/yaml_emit.hpp"

#include <yaml.h>

#include <optional>
#include <unordered_map>

#include "core/utf8.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace orv::studio {
namespace {

using core::err;

// "007" counts; "0" is too short, and "0.5" fails on the point.
bool leading_zero_digits(std::string_view text) {
  if (text.size() < 2 || text[0] != '0') return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// libyaml's initializers take a non-const pointer but copy what it points to, so the cast changes
// nothing in the string.
yaml_char_t* bytes(const std::string& text) {
  return reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data()));
}

// May be called several times for one document, hence the append; 1 tells libyaml that the write
// succeeded.
int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

yaml_scalar_style_t libyaml_style(YamlStyle style) {
  switch (style) {
    case YamlStyle::plain: return YAML_PLAIN_SCALAR_STYLE;
    case YamlStyle::single_quoted: return YAML_SINGLE_QUOTED_SCALAR_STYLE;
    case YamlStyle::double_quoted: return YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    case YamlStyle::literal: return YAML_LITERAL_SCALAR_STYLE;
    case YamlStyle::folded: return YAML_FOLDED_SCALAR_STYLE;
    // Leaves the choice to libyaml for styles that have no scalar counterpart here.
    default: return YAML_ANY_SCALAR_STYLE;
  }
}

// Good for a single write(): the output is moved out, and the counts and anchors belong to that
// one tree.
class Writer {
 public:
  explicit Writer(const YamlEmitOptions& options) : options_(options) {
    ready_ = yaml_emitter_initialize(&emitter_) != 0;
  }
  ~Writer() {
    if (ready_) yaml_emitter_delete(&emitter_);
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  core::Result<std::string> write(const YamlNode& root) {
    if (!ready_) return err("out of memory while writing YAML");
    yaml_emitter_set_output(&emitter_, append_output, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
    // Has to come before the first event: an anchor is written at a node's first occurrence, when
    // later ones have not been met yet.
    if (options_.keep_sharing && !count(root, 0)) return err(*failure_);

    yaml_event_t event;
    bool ok = yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING) && emit(event) &&
              yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1) && emit(event) &&
              node(root, 0) && yaml_document_end_event_initialize(&event, 1) && emit(event) &&
              yaml_stream_end_event_initialize(&event) && emit(event) && yaml_emitter_flush(&emitter_);
    // A reason recorded by the walk itself goes before libyaml's message, which is not set when
    // the walk stopped on its own.
    if (!ok) return err(failure_ ? *failure_ : message());
    return std::move(out_);
  }

 private:
  // The emitter takes over the event and frees it, on failure too, so callers refill the same
  // variable and never delete it.
  bool emit(yaml_event_t& event) { return yaml_emitter_emit(&emitter_, &event) != 0; }

  std::string message() const {
    if (emitter_.error == YAML_MEMORY_ERROR) return "out of memory while writing YAML";
    return emitter_.problem ? emitter_.problem : "the YAML text could not be written";
  }

  // How often each node occurs, without walking a shared node twice.
  bool count(const YamlNode& n, uint32_t depth) {
    // A second visit stops here, so the children of a shared list are counted once: a list used
    // twice gets count 2 and its own item 1, and only the list needs an anchor.
    if (++uses_[&n].count > 1) return true;
    if (n.is_scalar()) return true;
    if (!deeper(depth)) return false;
    for (const auto& item : n.items())
      if (!item || !count(*item, depth + 1)) return missing(item);
    for (const auto& pair : n.pairs()) {
      if (!pair.key || !count(*pair.key, depth + 1)) return missing(pair.key);
      if (!pair.value || !count(*pair.value, depth + 1)) return missing(pair.value);
    }
    return true;
  }

  // The anchor of a shared node: empty when it is not shared, and
  // `written` tells whether it stood in full already.
  const std::string* anchor_of(const YamlNode& n, bool& written) {
    written = false;
    if (!options_.keep_sharing) return nullptr;
    auto it = uses_.find(&n);
    if (it == uses_.end() || it->second.count < 2) return nullptr;
    // The anchor's name doubles as the mark that the node was written: empty on the first visit,
    // then "a1", "a2" and so on in order of writing.
    written = !it->second.anchor.empty();
    if (!written) it->second.anchor = "a" + std::to_string(++anchors_);
    return &it->second.anchor;
  }

  bool node(const YamlNode& n, uint32_t depth) {
    yaml_event_t event;
    bool written = false;
    const std::string* anchor = anchor_of(n, written);
    // An alias stands for the whole subtree, so nothing below it is visited again.
    if (written) return yaml_alias_event_initialize(&event, bytes(*anchor)) && emit(event);
    yaml_char_t* anchor_bytes = anchor ? bytes(*anchor) : nullptr;
    switch (n.kind()) {
      case YamlKind::scalar: return scalar(n, anchor_bytes);
      case YamlKind::sequence:
        if (!deeper(depth)) return false;
        // The null tag with the implicit flag set writes the collection without any tag, even if
        // the node carries one.
        if (!yaml_sequence_start_event_initialize(
                &event, anchor_bytes, nullptr, 1,
                n.style() == YamlStyle::flow ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE) ||
            !emit(event))
          return false;
        for (const auto& item : n.items())
          if (!item || !node(*item, depth + 1)) return missing(item);
        return yaml_sequence_end_event_initialize(&event) && emit(event);
      case YamlKind::mapping:
        if (!deeper(depth)) return false;
        if (!yaml_mapping_start_event_initialize(
                &event, anchor_bytes, nullptr, 1,
                n.style() == YamlStyle::flow ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE) ||
            !emit(event))
          return false;
        for (const auto& pair : n.pairs()) {
          if (!pair.key || !node(*pair.key, depth + 1)) return missing(pair.key);
          if (!pair.value || !node(*pair.value, depth + 1)) return missing(pair.value);
        }
        return yaml_mapping_end_event_initialize(&event) && emit(event);
    }
    return false;
  }

  // Guards the recursion, also against a tree that was built to hold itself.
  bool deeper(uint32_t depth) {
    // The root has depth 0, so with a limit of 256 the collections at depths 0 to 255 pass and one
    // at 256 is refused. Scalars are not checked.
    if (depth < kYamlMaxDepth) return true;
    failure_ = "nesting deeper than " + std::to_string(kYamlMaxDepth) + " levels";
    return false;
  }

  // Returns false in both cases so that callers can return it directly. The message is set only
  // for a null node; a failure from deeper down keeps its own.
  bool missing(const YamlNodePtr& node) {
    if (!node && !failure_) failure_ = "a YAML node is missing";
    return false;
  }

  bool scalar(const YamlNode& n, yaml_char_t* anchor) {
    std::string text = core::decode_utf8_lossy(n.text());
    // An empty null ("k:" as read) would come out as '' in flow context.
    if (n.type() == YamlScalarType::null && text.empty()) text = "null";
    yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
    int plain_implicit = 1;
    // Other types skip the style choice and go out plain, since quotes would turn them into text.
    if (n.type() == YamlScalarType::text) {
      bool other = yaml_text_reads_as_other(text);
      YamlStyle wanted = n.style() == YamlStyle::automatic ? automatic_text_style(text) : n.style();
      // Text "007" with plain style becomes '007', and its plain flag below is 0.
      if (wanted == YamlStyle::plain && other) wanted = YamlStyle::single_quoted;
      style = libyaml_style(wanted);
      // Without the implicit flag libyaml never writes the text plain.
      plain_implicit = other ? 0 : 1;
    }
    yaml_event_t event;
    // The quoted flag stays 1: an untagged scalar with both flags at 0 is an error to libyaml.
    return yaml_scalar_event_initialize(&event, anchor, nullptr, bytes(text), static_cast<int>(text.size()),
                                        plain_implicit, 1, style) &&
           emit(event);
  }

  struct Use {
    uint64_t count = 0;
    std::string anchor;
  };

  // Held by reference, so the options must outlive the writer, as they do within emit_yaml's
  // single expression.
  const YamlEmitOptions& options_;
  std::unordered_map<const YamlNode*, Use> uses_;
  uint64_t anchors_ = 0;
  yaml_emitter_t emitter_{};
  bool ready_ = false;
  std::string out_;
  std::optional<std::string> failure_;
};

}  // namespace

bool yaml_text_reads_as_other(std::string_view text) {
  return resolve_plain_scalar(text) != YamlScalarType::text || leading_zero_digits(text);
}

YamlStyle automatic_text_style(std::string_view text) {
  // Tested first, as a literal block is always read back as text and needs no quotes.
  if (text.find('\n') != std::string_view::npos) return YamlStyle::literal;
  if (yaml_text_reads_as_other(text)) return YamlStyle::single_quoted;
  return YamlStyle::plain;
}

core::Result<std::string> emit_yaml(const YamlNode& root, const YamlEmitOptions& options) {
  return Writer(options).write(root);
}

}  // namespace orv::studio
