// Fuzz target: any text through the YAML reader, the schema reader and the
// emitter; what the emitter writes must read back as the same tree.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>

#include "studio/schemas/schema.hpp"
#include "studio/yaml/yaml_emit.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace {

using orv::studio::YamlNode;

// Kinds, scalar types and texts, pair by pair; each pair of shared nodes is
// compared once, so aliases cost nothing extra.
bool same(const YamlNode& a, const YamlNode& b, std::set<std::pair<const YamlNode*, const YamlNode*>>& seen) {
  if (!seen.insert({&a, &b}).second) return true;
  if (a.kind() != b.kind()) return false;
  if (a.is_scalar()) {
    if (a.type() != b.type()) return false;
    return a.type() != orv::studio::YamlScalarType::text || a.text() == b.text();
  }
  if (a.items().size() != b.items().size() || a.pairs().size() != b.pairs().size()) return false;
  for (size_t i = 0; i < a.items().size(); ++i)
    if (!same(*a.items()[i], *b.items()[i], seen)) return false;
  for (size_t i = 0; i < a.pairs().size(); ++i)
    if (!same(*a.pairs()[i].key, *b.pairs()[i].key, seen) || !same(*a.pairs()[i].value, *b.pairs()[i].value, seen))
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto documents = orv::studio::parse_yaml_documents(text);
  if (!documents) return 0;
  static const orv::studio::KnownSlotIds known = {"file.sha256", "media.created", "claim.place", "note"};
  for (const auto& document : *documents) {
    orv::studio::Schema schema;
    orv::studio::read_schema_document(*document, known, schema);
    auto written = orv::studio::emit_yaml(*document, {.keep_sharing = true});
    if (!written) continue;
    auto again = orv::studio::parse_yaml_document(*written);
    if (!again) __builtin_trap();
    std::set<std::pair<const YamlNode*, const YamlNode*>> seen;
    if (!same(*document, **again, seen)) __builtin_trap();
  }
  return 0;
}
