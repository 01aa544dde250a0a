// The page's script modules as built in: every import names a module of the
// table by a relative path (nothing is fetched from elsewhere), and every
// module is reached from the entry, so none is left out of the page.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "studio/server/web_assets.hpp"

namespace orv::studio {
namespace {

constexpr std::string_view kEntry = "assets/studio.js";

// "assets/tabs/record.js" and "../lib/api.js" → "assets/lib/api.js"; empty
// when the path climbs out of the folder of the assets.
std::string resolve(std::string_view from, std::string_view specifier) {
  std::vector<std::string> parts;
  std::string folder(from.substr(0, from.rfind('/')));
  size_t at = 0;
  while (at <= folder.size()) {
    size_t slash = folder.find('/', at);
    if (slash == std::string::npos) slash = folder.size();
    parts.push_back(folder.substr(at, slash - at));
    at = slash + 1;
  }
  std::string rest(specifier);
  at = 0;
  while (at < rest.size()) {
    size_t slash = rest.find('/', at);
    if (slash == std::string::npos) slash = rest.size();
    std::string piece = rest.substr(at, slash - at);
    if (piece == "..") {
      if (parts.size() <= 1) return {};
      parts.pop_back();
    } else if (piece != "." && !piece.empty()) {
      parts.push_back(piece);
    }
    at = slash + 1;
  }
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : "/") + part;
  return out;
}

// The specifiers of a module's static imports and re-exports.
std::vector<std::string> imports_of(std::string_view text) {
  // At the start of a line: import '…'; import {…} from '…'; import x from '…'; export {…} from '…'.
  static const std::regex pattern(
      R"((?:^|\n)(?:import\s*(?:(?:\{[^}]*\}|[\w$*]+(?:\s+as\s+[\w$]+)?)\s*from\s*)?)"
      R"(|export\s*(?:\{[^}]*\}|\*(?:\s+as\s+[\w$]+)?)\s*from\s*)['"]([^'"]+)['"])");
  std::vector<std::string> out;
  const std::string source(text);
  for (auto it = std::sregex_iterator(source.begin(), source.end(), pattern); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

TEST(WebModules, ResolvesRelativeSpecifiers) {
  EXPECT_EQ(resolve("assets/tabs/record.js", "../lib/api.js"), "assets/lib/api.js");
  EXPECT_EQ(resolve("assets/studio.js", "./tabs/bytes.js"), "assets/tabs/bytes.js");
  EXPECT_EQ(resolve("assets/studio.js", "../../etc/passwd"), "");
  EXPECT_EQ(imports_of("import {a, b} from './x.js';\nimport './y.js';\nexport {c} from \"../z.js\";\n"
                       "import {\n  d,\n} from './w.js';\nexport const ui = {\n  header: el('header')};\n"
                       "// an import 'in a comment'"),
            (std::vector<std::string>{"./x.js", "./y.js", "../z.js", "./w.js"}));
}

TEST(WebModules, EveryImportNamesABuiltInModuleAndEveryModuleIsReached) {
  std::map<std::string, std::string_view> modules;
  for (const WebAsset& asset : web_assets())
    if (asset.name.starts_with("assets/") && asset.name.ends_with(".js")) modules.emplace(asset.name, asset.bytes);
  if (!modules.contains(std::string(kEntry))) GTEST_SKIP() << "this build carries no web interface";

  std::set<std::string> reached;
  std::vector<std::string> todo = {std::string(kEntry)};
  while (!todo.empty()) {
    std::string name = todo.back();
    todo.pop_back();
    if (!reached.insert(name).second) continue;
    for (const std::string& specifier : imports_of(modules.at(name))) {
      ASSERT_TRUE(specifier.starts_with("./") || specifier.starts_with("../"))
          << name << " imports " << specifier << ", which is not a module of the page";
      std::string target = resolve(name, specifier);
      ASSERT_TRUE(modules.contains(target)) << name << " imports " << specifier << ", not built in";
      todo.push_back(target);
    }
  }
  for (const auto& [name, bytes] : modules) EXPECT_TRUE(reached.contains(name)) << name << " is imported by no module";
}

}  // namespace
}  // namespace orv::studio
