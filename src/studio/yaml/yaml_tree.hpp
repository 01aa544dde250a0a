#pragma once
// A YAML document as our own tree: scalars with their resolved type,
// sequences, and mappings as ordered pairs. Nodes are immutable once built and
// shared, so an alias is the very node its anchor names, never a copy.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orv::studio {

enum class YamlKind : uint8_t { scalar, sequence, mapping };

// What a scalar means. Every quoted or block scalar is text; a plain one is
// whatever resolve_plain_scalar makes of it.
enum class YamlScalarType : uint8_t { null, boolean, integer, floating, text };

// How a node is written (and, for what the reader made, how it was written).
// `automatic` lets the emitter choose: literal for a text with a line feed,
// single quotes for a text that would read back as something else, else plain
// where plain is allowed. Collections know only block (automatic) and flow.
enum class YamlStyle : uint8_t { automatic, plain, single_quoted, double_quoted, literal, folded, flow };

// The one resolver of plain scalars, for reading and for writing:
// ~, null, Null, NULL and the empty text are null; true/True/TRUE and
// false/False/FALSE are booleans; decimal integers and those after 0x, 0o, 0b
// (each with an optional sign) are integers; decimal floats and
// .inf/.Inf/.INF (optionally signed), .nan/.NaN/.NAN are floats; anything else
// (yes, on, no, 1_000 ...) is text.
YamlScalarType resolve_plain_scalar(std::string_view text);

class YamlNode;
using YamlNodePtr = std::shared_ptr<const YamlNode>;

struct YamlPair {
  YamlNodePtr key;
  YamlNodePtr value;
};

class YamlNode {
 public:
  // An empty mapping, an empty sequence, or a scalar.
  static std::shared_ptr<YamlNode> mapping(YamlStyle style = YamlStyle::automatic);
  static std::shared_ptr<YamlNode> sequence(YamlStyle style = YamlStyle::automatic);
  static std::shared_ptr<YamlNode> scalar(std::string text, YamlScalarType type,
                                          YamlStyle style = YamlStyle::automatic);

  YamlKind kind() const { return kind_; }
  bool is_scalar() const { return kind_ == YamlKind::scalar; }
  bool is_sequence() const { return kind_ == YamlKind::sequence; }
  bool is_mapping() const { return kind_ == YamlKind::mapping; }

  // Scalars.
  YamlScalarType type() const { return type_; }
  const std::string& text() const { return text_; }  // as written, escapes undone
  bool is_null() const { return is_scalar() && type_ == YamlScalarType::null; }
  bool is_text() const { return is_scalar() && type_ == YamlScalarType::text; }
  std::optional<std::string_view> as_text() const;
  std::optional<bool> as_bool() const;
  // Integers that fit in 64 bits.
  std::optional<int64_t> as_integer() const;
  // Floats, and integers as the nearest double.
  std::optional<double> as_double() const;

  // What a scalar key is, as the resolver reads it: its type and value, so
  // that "", ~ and null are one null key, TRUE and true one boolean, 0x10 and
  // 16 one integer, 1.50 and 1.5e0 one float; a text by its text. The writer
  // spells a null "null" and keeps other texts, so what it writes reads back
  // as the same keys.
  std::string key_identity() const;

  YamlStyle style() const { return style_; }
  const std::string& tag() const { return tag_; }  // as read; the emitter writes none
  void set_tag(std::string tag) { tag_ = std::move(tag); }

  // Sequences.
  const std::vector<YamlNodePtr>& items() const { return items_; }
  void push(YamlNodePtr item);

  // Mappings, in the order of first insertion.
  const std::vector<YamlPair>& pairs() const { return pairs_; }
  // The value under the text key, or null when absent (or not a mapping).
  const YamlNode* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
  // Adds the pair; a scalar key equal to an earlier one (see key_identity)
  // replaces that pair's value in place, keeping its position and the first
  // key as written.
  void insert(YamlNodePtr key, YamlNodePtr value);
  // insert with a text key.
  void set(std::string key, YamlNodePtr value, YamlStyle key_style = YamlStyle::automatic);

  // What the reader measured: this node with everything below it, aliases
  // counted in full, and the number of nested collections from here down.
  uint64_t expanded_nodes() const { return expanded_nodes_; }
  uint32_t height() const { return height_; }
  void set_measures(uint64_t expanded_nodes, uint32_t height) {
    expanded_nodes_ = expanded_nodes;
    height_ = height;
  }

 private:
  YamlKind kind_ = YamlKind::scalar;
  YamlScalarType type_ = YamlScalarType::null;
  YamlStyle style_ = YamlStyle::automatic;
  std::string text_;
  std::string tag_;
  std::vector<YamlNodePtr> items_;
  std::vector<YamlPair> pairs_;
  // Scalar keys (key_identity) to their place in pairs_, so look-ups stay
  // cheap in large mappings.
  std::unordered_map<std::string, size_t> index_;
  uint64_t expanded_nodes_ = 1;
  uint32_t height_ = 0;
};

// Scalars to build trees for the emitter. A text keeps its style request;
// booleans, integers and floats are written plain, as the resolver reads them.
YamlNodePtr yaml_text(std::string text, YamlStyle style = YamlStyle::automatic);
YamlNodePtr yaml_bool(bool value);
YamlNodePtr yaml_integer(int64_t value);
// Shortest round-trip digits ("50.0", "1e+16"); .inf, -.inf and .nan otherwise.
YamlNodePtr yaml_float(double value);
YamlNodePtr yaml_null();

}  // namespace orv::studio
