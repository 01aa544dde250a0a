// The page's content security policy: on index.html under each of its names
// and on the fallback page, and on nothing else served statically.
#include <gtest/gtest.h>

#include <string>

#include "studio/server/http_harness.hpp"
#include "studio/server/request_handler.hpp"
#include "studio/server/web_assets.hpp"

namespace orv::studio {
namespace {

// Holds the answer for index.html to an exact pair of headers, first by calling serve_static_asset
// directly and then by asking a running TestStudio over HTTP. Both checks share the one literal
// below, so a change to the served policy has to be repeated here. The direct check also goes
// through the other bundled assets and a name that is not bundled.
constexpr std::string_view kPolicy =
    "default-src 'self'; img-src 'self' data: blob:; media-src 'self'; object-src 'none'; base-uri 'none'; "
    "frame-ancestors 'none'";

TEST(PagePolicy, IndexCarriesThePolicyAfterItsType) {
  const std::vector<HttpHeader> expected = {{"Content-Type", "text/html; charset=utf-8"},
                                            {"Content-Security-Policy", std::string(kPolicy)}};
  for (std::string_view path : {"/", "/index.html", "//index.html"}) {
    HttpResponse answer = serve_static_asset(path);
    EXPECT_EQ(answer.status, 200u) << path;
    // The lists are compared whole, so an extra header or a changed order fails as well.
    EXPECT_EQ(answer.headers, expected) << path;
  }
  for (const WebAsset& asset : web_assets()) {
    if (asset.name == "index.html") continue;
    HttpResponse answer = serve_static_asset("/" + std::string(asset.name));
    const std::vector<HttpHeader> only_type = {{"Content-Type", std::string(media_type_for_asset(asset.name))}};
    EXPECT_EQ(answer.headers, only_type) << asset.name;
  }
  // An unknown name gets no headers at all, not even a type.
  EXPECT_TRUE(serve_static_asset("/missing.js").headers.empty());
}

TEST(PagePolicy, TheServedPageCarriesIt) {
  testing::TestStudio studio("page_policy");
  for (std::string_view target : {"/", "/index.html"}) {
    testing::HttpReply reply = studio.get(target, false);
    EXPECT_EQ(reply.status, 200) << target;
    EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=utf-8") << target;
    EXPECT_EQ(reply.header("Content-Security-Policy"), std::string(kPolicy)) << target;
    EXPECT_FALSE(reply.header("Cache-Control")) << target;
  }
}

}  // namespace
}  // namespace orv::studio
