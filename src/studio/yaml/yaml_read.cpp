/*
 * Builds shared node trees from libyaml's event stream, under limits on size, depth and alias
 * expansion. A start event opens a frame on an explicit stack and an end event closes it, so deep
 * input does not deepen the call stack. Finished scalars, collections and alias targets all go
 * through add(), which gives them to the innermost open frame or makes them the document's root.
 * Node counts and heights are summed on the way up, so an alias can be checked without walking its
 * target. The first failure ends the parse, and documents already finished are dropped with it.
 */
#include "studio/yaml/yaml_read.hpp"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "core/utf8.hpp"
#include "platform/files.hpp"

namespace orv::studio {
namespace {

using core::err;

// 2097152 gives "2 MiB"; 1500 is no whole multiple and gives "1500 bytes".
std::string size_text(size_t bytes) {
  constexpr size_t mib = size_t{1} << 20;
  if (bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// A sum that wrapped around would look small and slip under the expansion limit.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string place_text(const yaml_mark_t& mark) {
  // libyaml counts lines and columns from 0, the message from 1.
  return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

std::string parser_message(const yaml_parser_t& parser) {
  std::string problem = parser.problem ? parser.problem : "the YAML text could not be read";
  switch (parser.error) {
    case YAML_MEMORY_ERROR: return "out of memory while reading YAML";
    // Input that fails at the decoding stage is located by its byte offset, not by a line and
    // column.
    case YAML_READER_ERROR: return problem + " at byte " + std::to_string(parser.problem_offset);
    default: break;
  }
  std::string message;
  if (parser.context) message = std::string(parser.context) + " (" + place_text(parser.context_mark) + "): ";
  return message + problem + " at " + place_text(parser.problem_mark);
}

// One collection being read.
struct Frame {
  std::shared_ptr<YamlNode> node;
  // Kept here until the collection ends; see end().
  std::string anchor;
  YamlNodePtr key;  // a mapping's key waiting for its value
  // Nodes in this collection with aliases written out, starting with the collection itself.
  uint64_t expanded = 1;
  uint32_t child_height = 0;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(const YamlLimits& limits) : limits_(limits) {}

  core::Result<std::vector<YamlNodePtr>> run(std::string_view text) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return err("out of memory while reading YAML");
    // The parser keeps a pointer to the text instead of a copy, so the text must stay alive until
    // the parser is deleted.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    std::optional<std::string> failure;
    bool done = false;
    while (!done && !failure) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser, &event)) {
        failure = parser_message(parser);
        break;
      }
      done = event.type == YAML_STREAM_END_EVENT;
      // Whatever take() keeps is copied into nodes and strings, as the event's memory is freed
      // right after.
      failure = take(event);
      yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    // Unwind what was half built one level at a time, never by deep recursion.
    while (!stack_.empty()) stack_.pop_back();
    if (failure) return err(*failure);
    return std::move(documents_);
  }

 private:
  static std::string text_of(const yaml_char_t* bytes) {
    return bytes ? std::string(reinterpret_cast<const char*>(bytes)) : std::string();
  }

  std::optional<std::string> take(const yaml_event_t& event) {
    switch (event.type) {
      case YAML_DOCUMENT_START_EVENT:
        root_.reset();
        // Anchors and the alias budget belong to one document; the next can neither refer back to
        // them nor inherit the spent count.
        anchors_.clear();
        alias_expansion_ = 0;
        return std::nullopt;
      case YAML_DOCUMENT_END_EVENT:
        // A document that produced no node still yields an entry, a null.
        documents_.push_back(root_ ? root_ : yaml_null());
        root_.reset();
        anchors_.clear();
        return std::nullopt;
      case YAML_SCALAR_EVENT: return scalar(event);
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: return start(event);
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: return end();
      case YAML_ALIAS_EVENT: return alias(event);
      default: return std::nullopt;
    }
  }

  std::optional<std::string> scalar(const yaml_event_t& event) {
    const auto& data = event.data.scalar;
    // Built from the length, so a NUL inside the scalar does not cut it short.
    std::string text(reinterpret_cast<const char*>(data.value), data.length);
    YamlStyle style = YamlStyle::plain;
    switch (data.style) {
      case YAML_SINGLE_QUOTED_SCALAR_STYLE: style = YamlStyle::single_quoted; break;
      case YAML_DOUBLE_QUOTED_SCALAR_STYLE: style = YamlStyle::double_quoted; break;
      case YAML_LITERAL_SCALAR_STYLE: style = YamlStyle::literal; break;
      case YAML_FOLDED_SCALAR_STYLE: style = YamlStyle::folded; break;
      default: break;
    }
    // Tags are kept but never change what a scalar means.
    YamlScalarType type = style == YamlStyle::plain ? resolve_plain_scalar(text) : YamlScalarType::text;
    auto node = YamlNode::scalar(std::move(text), type, style);
    node->set_tag(text_of(data.tag));
    node->set_measures(1, 0);
    // A repeated anchor name replaces the earlier one, so an alias means the latest definition
    // before it.
    if (data.anchor) anchors_[text_of(data.anchor)] = node;
    return add(node);
  }

  std::optional<std::string> start(const yaml_event_t& event) {
    // The stack holds the open collections, so with max_depth 256 the 257th nested one is refused.
    if (stack_.size() >= limits_.max_depth) return nesting_error();
    bool mapping = event.type == YAML_MAPPING_START_EVENT;
    Frame frame;
    if (mapping) {
      const auto& data = event.data.mapping_start;
      frame.node = YamlNode::mapping(data.style == YAML_FLOW_MAPPING_STYLE ? YamlStyle::flow : YamlStyle::automatic);
      frame.node->set_tag(text_of(data.tag));
      frame.anchor = text_of(data.anchor);
    } else {
      const auto& data = event.data.sequence_start;
      frame.node = YamlNode::sequence(data.style == YAML_FLOW_SEQUENCE_STYLE ? YamlStyle::flow : YamlStyle::automatic);
      frame.node->set_tag(text_of(data.tag));
      frame.anchor = text_of(data.anchor);
    }
    stack_.push_back(std::move(frame));
    return std::nullopt;
  }

  std::optional<std::string> end() {
    if (stack_.empty()) return std::string("unbalanced YAML events");
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    // For [a, [b, c]] the inner list measures 3 nodes and height 1, the outer one 1 + 1 + 3 = 5
    // nodes and height 2.
    frame.node->set_measures(frame.expanded, frame.child_height + 1);
    // Registered only once complete, so an alias inside its own collection cannot find it. This
    // keeps the tree free of cycles.
    if (!frame.anchor.empty()) anchors_[frame.anchor] = frame.node;
    return add(frame.node);
  }

  std::optional<std::string> alias(const yaml_event_t& event) {
    std::string name = text_of(event.data.alias.anchor);
    auto it = anchors_.find(name);
    if (it == anchors_.end()) return "the alias *" + name + " names no anchor before it";
    const YamlNodePtr& target = it->second;
    // Counts the target as if it were written out here: 250 open collections and a target of
    // height 7 make 257, over a limit of 256.
    if (stack_.size() + target->height() > limits_.max_depth) return nesting_error();
    // Charged at each use: three aliases to a 1000-node target cost 3000, although only one copy
    // exists in memory.
    alias_expansion_ = saturating_add(alias_expansion_, target->expanded_nodes());
    if (alias_expansion_ > limits_.max_alias_expansion)
      return "aliases expand to more than " + std::to_string(limits_.max_alias_expansion) + " nodes";
    // Adds the same node again, not a copy, so the tree shares it.
    return add(target);
  }

  std::optional<std::string> add(YamlNodePtr node) {
    if (stack_.empty()) {
      root_ = std::move(node);
      return std::nullopt;
    }
    Frame& parent = stack_.back();
    // An alias adds its target's full count, so nested aliases multiply here without any memory
    // being used; saturation keeps the total from wrapping.
    parent.expanded = saturating_add(parent.expanded, node->expanded_nodes());
    parent.child_height = std::max(parent.child_height, node->height());
    if (parent.node->is_sequence()) {
      parent.node->push(std::move(node));
    } else if (!parent.key) {
      // Mapping children arrive as key, value, key, value: the first of a pair waits here, and the
      // next one completes it.
      parent.key = std::move(node);
    } else {
      parent.node->insert(std::move(parent.key), std::move(node));
      // Has to be empty again, or the next key would be taken for a value.
      parent.key.reset();
    }
    return std::nullopt;
  }

  std::string nesting_error() const { return "nesting deeper than " + std::to_string(limits_.max_depth) + " levels"; }

  const YamlLimits& limits_;
  std::vector<Frame> stack_;
  std::map<std::string, YamlNodePtr, std::less<>> anchors_;
  uint64_t alias_expansion_ = 0;
  YamlNodePtr root_;
  std::vector<YamlNodePtr> documents_;
};

}  // namespace

core::Result<std::vector<YamlNodePtr>> parse_yaml_documents(std::string_view text, const YamlLimits& limits) {
  // Checked before libyaml sees the text; exactly max_bytes is still accepted.
  if (text.size() > limits.max_bytes) return err("the text is larger than " + size_text(limits.max_bytes));
  return TreeBuilder(limits).run(text);
}

// Exactly one document is required. An empty text and a second document give different errors, so
// content after the first is not silently ignored.
core::Result<YamlNodePtr> parse_yaml_document(std::string_view text, const YamlLimits& limits) {
  auto documents = parse_yaml_documents(text, limits);
  if (!documents) return err(documents.error());
  if (documents->empty()) return err("the text holds no YAML document");
  if (documents->size() > 1) return err("the text holds more than one YAML document");
  return std::move(documents->front());
}

core::Result<std::string> read_yaml_file_text(const std::string& path, size_t max_bytes) {
  auto bytes = platform::read_file_capped(path, max_bytes);
  if (!bytes) return err(bytes.error());
  if (bytes->size() > max_bytes) return err("larger than " + size_text(max_bytes) + "; the file is not read");
  // Checked before parsing, so a bad byte is reported with its offset in the file.
  auto check = core::check_utf8(*bytes);
  if (check.status != core::Utf8Status::valid)
    return err("not valid UTF-8 (at byte " + std::to_string(check.error_offset) + ")");
  return std::move(*bytes);
}

}  // namespace orv::studio
