/*
 * Turns TOML text into an Edition, and an Edition into JSON. Loading parses the whole text, then
 * walks the top-level entries in text order and stops at the first unknown key or wrong type.
 * Missing keys are looked for only after that walk, so an unknown key is reported ahead of a
 * missing one. The key table decides which names are accepted, how they are listed in the message
 * and, by position, which are required.
 */
#include "studio/edition/edition.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <toml++/toml.h>

namespace orv::studio {

namespace {

using core::err;
using core::Result;

// Declaration order: also the order of the accepted keys in the unknown-key message.
constexpr std::array<std::string_view, 10> known_keys = {
    "id",         "name",          "channel", "app_id",   "publisher",
    "update_url", "download_base", "readers", "starters", "tagline"};

std::string accepted_keys_text() {
  std::string text = "one of ";
  for (size_t i = 0; i < known_keys.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("`{}`", known_keys[i]);
  }
  return text;
}

// The words carry their article so that they fit straight after "found" in the messages below.
std::string_view type_words(toml::node_type type) {
  switch (type) {
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    case toml::node_type::array: return "an array";
    case toml::node_type::table: return "a table";
    case toml::node_type::none: break;
  }
  return "nothing";
}

// Nothing is converted: `id = 5` fails with "expected a string, found an integer".
Result<std::string> read_text(std::string_view key, const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  return err(fmt::format("invalid type for `{}`: expected a string, found {}", key,
                         type_words(node.type())));
}

// The first item that is not a string fails the whole list, and the message names that item's
// type. An empty array is accepted and gives an empty list.
Result<std::vector<std::string>> read_text_list(std::string_view key, const toml::node& node) {
  const auto* array = node.as_array();
  if (!array) {
    return err(fmt::format("invalid type for `{}`: expected an array of strings, found {}", key,
                           type_words(node.type())));
  }
  std::vector<std::string> items;
  items.reserve(array->size());
  for (const auto& item : *array) {
    const auto* s = item.as_string();
    if (!s) {
      return err(fmt::format(
          "invalid type for `{}`: expected an array of strings, found an array holding {}", key,
          type_words(item.type())));
    }
    items.push_back(s->get());
  }
  return items;
}

}  // namespace

Result<Edition> load_edition(std::string_view text) {
  toml::table document;
  try {
    // The parser reports a syntax error by throwing; catching it here turns it into a Result. TOML
    // forbids defining a key twice, so the walk below meets a key at most once.
    document = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return err(fmt::format("{} at line {}, column {}", e.description(), at.line, at.column));
  }

  // The table keeps its keys sorted; the first offending key is the first in
  // the text, so walk them by where they stand.
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  // These pointers lead into the document, which must stay alive and unchanged while the entries
  // are in use.
  for (const auto& [key, node] : document) entries.emplace_back(&key, &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });

  Edition edition;
  // Records that a key was present, not that it had content: `id = ""` counts as given.
  std::array<bool, known_keys.size()> seen{};
  for (const auto& [key_ptr, node_ptr] : entries) {
    const std::string_view key = key_ptr->str();
    const toml::node& node = *node_ptr;
    const auto known = std::find(known_keys.begin(), known_keys.end(), key);
    if (known == known_keys.end()) {
      return err(fmt::format("unknown field `{}`, expected {}", key, accepted_keys_text()));
    }
    // The index is the key's place in the table, so `channel` marks element 2.
    seen[static_cast<size_t>(known - known_keys.begin())] = true;
    if (key == "readers" || key == "starters") {
      auto list = read_text_list(key, node);
      if (!list) return err(list.error());
      (key == "readers" ? edition.readers : edition.starters) = std::move(*list);
      continue;
    }
    auto value = read_text(key, node);
    if (!value) return err(value.error());
    // The last branch takes whatever is left, which is `tagline` only because unknown keys and the
    // two lists are gone by now. A text key added to the table needs its own branch here, or its
    // value lands in the tagline.
    std::string* member = key == "id"              ? &edition.id
                          : key == "name"          ? &edition.name
                          : key == "channel"       ? &edition.channel
                          : key == "app_id"        ? &edition.app_id
                          : key == "publisher"     ? &edition.publisher
                          : key == "update_url"    ? &edition.update_url
                          : key == "download_base" ? &edition.download_base
                                                   : &edition.tagline;
    *member = std::move(*value);
  }

  // The first five keys are required, reported in declaration order.
  for (size_t i = 0; i < 5; ++i) {
    // With `channel` and `publisher` both absent, elements 2 and 4 are unset and the message names
    // `channel`. Moving a key across the fifth place in the table changes whether it is required.
    if (!seen[i]) return err(fmt::format("missing field `{}`", known_keys[i]));
  }
  return edition;
}

core::Json edition_to_json(const Edition& edition) {
  core::Json json = core::Json::object();
  json["id"] = edition.id;
  json["name"] = edition.name;
  json["channel"] = edition.channel;
  json["app_id"] = edition.app_id;
  json["publisher"] = edition.publisher;
  json["update_url"] = edition.update_url;
  json["download_base"] = edition.download_base;
  // Set before the loop, because an empty list runs no iteration and would leave the member out.
  json["readers"] = core::Json::array();
  for (const auto& r : edition.readers) json["readers"].push_back(r);
  json["starters"] = core::Json::array();
  for (const auto& s : edition.starters) json["starters"].push_back(s);
  json["tagline"] = edition.tagline;
  return json;
}

}  // namespace orv::studio
