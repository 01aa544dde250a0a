/*
 * Checks the update check from end to end: reading version numbers, parsing the manifest, fetching
 * it from a file or through curl, and writing the result as JSON. manifest_text() and
 * expected_manifest() are two forms of the same manifest, so a test can serve one and compare with
 * the other. File sources are written to a scratch folder, and web sources come from a one-shot
 * loopback server that answers a single request. Failures come back inside the result, in its
 * error text, next to the source that was asked for.
 */
#include "studio/update/update_check.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/process.hpp"
#include "studio/edition/edition.hpp"
#include "studio/server/scoped_env.hpp"
#include "support/scratch_folder.hpp"
#include "studio/update/loopback_http_server.hpp"

namespace orv::studio {
namespace {

using testing::LoopbackHttpServer;
using testing::ScopedEnv;
using orv::testing::ScratchFolder;

// The version and edition go into the JSON without escaping, so they must not contain quotes or
// backslashes. The other values have to match expected_manifest().
std::string manifest_text(const std::string& version, const std::string& edition = "standard") {
  return R"({"product":"Orvane Studio","edition":")" + edition + R"(","channel":"stable","version":")" + version +
         R"(","released":"2026-11-15","notes":"Faster hum tracking.","downloads":[{"kind":"installer","os":"windows-x64","url":"https://downloads.orvane.example/o.msi","sha256":"ab12","size":52428800}]})";
}

Manifest expected_manifest(const std::string& version) {
  Manifest m{"Orvane Studio", "standard", "stable", version, "2026-11-15", "Faster hum tracking.", {}};
  m.downloads.push_back({"installer", "windows-x64", "https://downloads.orvane.example/o.msi", "ab12", 52428800});
  return m;
}

// Starts from the built-in edition, so fields other than the id and the update address keep their
// usual values.
Edition edition_with(std::string id, std::string update_url) {
  Edition e = builtin_edition();
  e.id = std::move(id);
  e.update_url = std::move(update_url);
  return e;
}

// The web tests are skipped without curl, as check_for_update runs it for web sources.
bool have_curl() { return platform::find_program("curl", platform::current_search_path()).has_value(); }

TEST(ReleaseVersion, ParsingAndNewerThanTheProgram) {
  struct Case {
    std::string text;
    ReleaseVersion parsed;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"0.2.0", {0, 2, 0, std::nullopt}, true},
      {"v0.2.0", {0, 2, 0, std::nullopt}, true},
      {"vvv0.2.0", {0, 2, 0, std::nullopt}, true},
      {"0.1.1", {0, 1, 1, std::nullopt}, true},
      {"1", {1, 0, 0, std::nullopt}, true},
      {"0.1.0", {0, 1, 0, std::nullopt}, false},
      {"0.1", {0, 1, 0, std::nullopt}, false},
      {"0.1.0-rc1", {0, 1, 0, "rc1"}, false},
      {"0.1.0.9", {0, 1, 0, std::nullopt}, false},
      {"V0.2.0", {0, 2, 0, std::nullopt}, true},
      {"V1.0.0", {0, 0, 0, std::nullopt}, false},
      {"0.1.1+build", {0, 1, 0, std::nullopt}, false},
      {"", {0, 0, 0, std::nullopt}, false},
      {" \t0.3.0\xE2\x80\x83", {0, 3, 0, std::nullopt}, true},
      {"+1.+2.+", {1, 2, 0, std::nullopt}, true},
      {"0. 2.0", {0, 0, 0, std::nullopt}, false},
      {"18446744073709551615.0.0", {UINT64_MAX, 0, 0, std::nullopt}, true},
      {"18446744073709551616.5.0", {0, 5, 0, std::nullopt}, true},
      {"1.0.0-rc-2", {1, 0, 0, "rc-2"}, true},
  };
  const ReleaseVersion program = parse_release_version("0.1.0");
  for (const auto& c : cases) {
    EXPECT_EQ(parse_release_version(c.text), c.parsed) << c.text;
    EXPECT_EQ(parse_release_version(c.text) > program, c.newer) << c.text;
  }
  auto v = parse_release_version;
  EXPECT_GT(v("1.0.0"), v("1.0.0-rc1"));
  EXPECT_GT(v("1.0.0-rc2"), v("1.0.0-rc1"));
  EXPECT_LT(v("1.0.0-rc"), v("1.0.0-rc1"));
  // A trailing dash gives an empty pre-release, which still ranks below having none.
  EXPECT_LT(v("1.0.0-"), v("1.0.0"));
  EXPECT_EQ(v("v1.0"), v("1.0.0"));
  // Parts compare as numbers; as text, "10" would sort before "9".
  EXPECT_GT(v("1.10.0"), v("1.9.9"));
}

TEST(Manifest, ParsesObjectsAndArraysAndNamesTheFault) {
  auto full = parse_manifest(manifest_text("0.2.0"));
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(*full, expected_manifest("0.2.0"));

  // Fields may come in any order, unknown ones are skipped, and notes and downloads default to
  // empty.
  auto bare = parse_manifest(R"( {"released":"r","version":"1","channel":"c","edition":"e","product":"p","extra":{"a":1}} )");
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(*bare, (Manifest{"p", "e", "c", "1", "r", "", {}}));

  // A manifest may also be an array, with its values in declaration order. The last two may be
  // left out, so 5 to 7 entries are accepted.
  auto array = parse_manifest(R"(["p","e","c","1","r","n",[["k","o","u","s",7]]])");
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(*array, (Manifest{"p", "e", "c", "1", "r", "n", {{"k", "o", "u", "s", 7}}}));
  EXPECT_TRUE(parse_manifest(R"(["p","e","c","1","r"])").ok());

  const std::vector<std::pair<std::string, std::string>> bad = {
      {R"({"product":"p","edition":"e","channel":"c","released":"r"})", "missing field `version`"},
      {R"({"product":"p","edition":"e","channel":"c","version":2,"released":"r"})", "`version`"},
      {R"({"product":"p","edition":"e","channel":"c","version":"1","released":"r","notes":null})", "`notes`"},
      {R"({"product":"p","edition":"e","channel":"c","version":"1","released":"r","downloads":{}})", "`downloads`"},
      {R"({"product":"p","edition":"e","channel":"c","version":"1","released":"r","downloads":[{"kind":"k","os":"o","url":"u","sha256":"s","size":-1}]})", "`size`"},
      {R"({"product":"p","edition":"e","channel":"c","version":"1","released":"r","downloads":[{"kind":"k","os":"o","url":"u","sha256":"s","size":1.5}]})", "`size`"},
      {R"({"product":"p","edition":"e","channel":"c","version":"1","released":"r","downloads":[{"kind":"k","os":"o","url":"u","size":1}]})", "missing field `sha256`"},
      {R"({"product":"p","edition":"e","channel":"c","version":"1","released":"r","downloads":[["k","o","u","s"]]})", "invalid length 4"},
      {R"(["p","e","c","1"])", "invalid length 4"},
      {R"(["p","e","c","1","r","n",[],"x"])", "invalid length 8"},
      {R"("a manifest")", "invalid type"},
      {R"({"product":"p","product":"q"})", "duplicate"},
      {"<html><body>Not here</body></html>", "line 1, column 1"},
      {manifest_text("0.2.0") + " trailing", "line 1"},
  };
  for (const auto& [text, fragment] : bad) {
    auto m = parse_manifest(text);
    ASSERT_FALSE(m.ok()) << text;
    // Looks for a fragment, so the rest of the message can change without breaking the test.
    EXPECT_NE(m.error().find(fragment), std::string::npos) << m.error();
  }
}

TEST(UpdateCheck, FileSourcesNewerSameAndOlder) {
  ScratchFolder scratch("update_file");
  const std::vector<std::pair<std::string, bool>> versions = {{"0.2.0", true}, {"0.1.0", false}, {"0.0.9", false},
                                                              {"0.1.0-rc1", false}};
  for (const auto& [version, newer] : versions) {
    std::string path = scratch.write("latest-" + version + ".json", manifest_text(version));
    for (const std::string& source : {"file://" + path, path}) {
      UpdateCheckResult r = check_for_update(source);
      EXPECT_EQ(r.current, "0.1.0");
      EXPECT_EQ(r.source, source);
      // The message after << is evaluated when the check fails, and then error has a value, so
      // reading it there is valid.
      EXPECT_EQ(r.error, std::nullopt) << *r.error;
      ASSERT_TRUE(r.manifest) << source;
      EXPECT_EQ(*r.manifest, expected_manifest(version));
      EXPECT_EQ(r.newer, newer) << version;
    }
  }
}

TEST(UpdateCheck, FailuresAreReportedInTheResult) {
  ScratchFolder scratch("update_fail");
  // Taken from the system at run time, since the wording differs between platforms.
  const std::string no_file = std::system_category().message(ENOENT);
  const std::string missing = scratch.file("missing.json");
  const std::string malformed = scratch.write("bad.json", "{\"product\": \"Orvane Studio\", ");
  const std::string other = scratch.write("other.json", manifest_text("9.0.0", "field"));
  // One byte over the limit. The content is blank, so without the size check this would end as a
  // parse error instead.
  const std::string big = scratch.write("big.json", std::string(kMaxManifestBytes + 1, ' '));
  std::filesystem::create_directories(scratch.file("folder.json"));

  struct Case {
    std::string source;
    // Just the start is compared, because a parse error goes on with details of its own.
    std::string error_start;  // the error begins so
    bool manifest;
  };
  const std::vector<Case> cases = {
      {"", std::string(kNoUpdateSource), false},
      {"file://" + missing, no_file, false},
      {missing, no_file, false},
      {"FILE://" + malformed, no_file, false},  // not the scheme: a plain path of the whole text
      {" file://" + malformed, no_file, false},
      {malformed, "the manifest does not parse: ", false},
      {other, "the manifest is for edition 'field', this build is 'standard'", true},
      {big, big + " is larger than 4 MiB", false},
      {scratch.file("folder.json"), scratch.file("folder.json") + " is not a regular file", false},
  };
  for (const auto& c : cases) {
    UpdateCheckResult r = check_for_update(c.source);
    EXPECT_EQ(r.source, c.source);
    ASSERT_TRUE(r.error) << c.source;
    EXPECT_TRUE(r.error->starts_with(c.error_start)) << c.source << " gave " << *r.error;
    EXPECT_EQ(r.manifest.has_value(), c.manifest) << c.source;
    EXPECT_FALSE(r.newer);
  }
  EXPECT_EQ(*check_for_update(missing).error, no_file);  // the system's text alone
}

TEST(UpdateCheck, SourceComesFromTheEditionUnlessGiven) {
  ScratchFolder scratch("update_edition");
  const std::string path = scratch.write("latest.json", manifest_text("0.3.0", "field"));
  const Edition field = edition_with("field", "file://" + path);
  // The manifest is for "field", so this passes only if its edition is compared with the edition
  // handed in and not with the built-in one.
  UpdateCheckResult named = check_for_update(std::nullopt, field);
  EXPECT_EQ(named.source, "file://" + path);
  EXPECT_EQ(named.error, std::nullopt);
  EXPECT_TRUE(named.newer);

  // An empty source given wins over the edition's.
  UpdateCheckResult empty = check_for_update(std::string(), field);
  EXPECT_EQ(empty.error, std::string(kNoUpdateSource));
  EXPECT_EQ(empty.source, "");

  UpdateCheckResult none = check_for_update(std::nullopt, edition_with("field", ""));
  EXPECT_EQ(none.error, std::string(kNoUpdateSource));
  // With no manifest the key is left out altogether, not written as null.
  EXPECT_EQ(core::write_json(update_result_to_ordered_json(none)),
            R"({"current":"0.1.0","source":"","newer":false,"error":"this edition names no update source"})");
}

TEST(UpdateCheck, JsonFormsInDeclarationAndAlphabeticalOrder) {
  UpdateCheckResult r{"0.1.0", "src", Manifest{"p", "e", "c", "1", "r", "", {}}, true, std::nullopt};
  // The ordered form follows the declaration, while the plain form below sorts its keys, inside
  // the manifest as well. An unset error is left out of both.
  EXPECT_EQ(core::write_json(update_result_to_ordered_json(r)),
            R"({"current":"0.1.0","source":"src","manifest":{"product":"p","edition":"e","channel":"c","version":"1","released":"r","notes":"","downloads":[]},"newer":true})");
  EXPECT_EQ(core::write_json(update_result_to_json(r)),
            R"({"current":"0.1.0","manifest":{"channel":"c","downloads":[],"edition":"e","notes":"","product":"p","released":"r","version":"1"},"newer":true,"source":"src"})");
  // The largest 64-bit value must come out digit for digit, which a detour through a double would
  // not give.
  r.manifest->downloads.push_back({"k", "o", "u", "s", 18446744073709551615ull});
  r.newer = false;
  r.error = "boom";
  EXPECT_EQ(core::write_json(update_result_to_ordered_json(r)),
            R"({"current":"0.1.0","source":"src","manifest":{"product":"p","edition":"e","channel":"c","version":"1","released":"r","notes":"","downloads":[{"kind":"k","os":"o","url":"u","sha256":"s","size":18446744073709551615}]},"newer":false,"error":"boom"})");
}

TEST(UpdateCheck, CurlArguments) {
  EXPECT_EQ(curl_arguments("https://x/latest.json"),
            (std::vector<std::string>{"-q", "-fsSL", "--max-time", "15", "-H", "User-Agent: orvane-studio/0.1.0",
                                      "--proto", "=http,https", "--proto-redir", "=http,https", "--max-filesize",
                                      "4194304", "https://x/latest.json"}));
}

TEST(UpdateCheck, WebSourcesNewerSameAndOlder) {
  if (!have_curl()) GTEST_SKIP() << "curl is not installed";
  for (const auto& [version, newer] : std::vector<std::pair<std::string, bool>>{{"0.2.0", true}, {"0.1.0", false}, {"0.0.1", false}}) {
    // A server answers one request and stops, so each version needs a new one.
    LoopbackHttpServer server(LoopbackHttpServer::ok_json(manifest_text(version)));
    UpdateCheckResult r = check_for_update(server.url());
    EXPECT_EQ(r.error, std::nullopt) << *r.error;
    ASSERT_TRUE(r.manifest);
    EXPECT_EQ(*r.manifest, expected_manifest(version));
    EXPECT_EQ(r.newer, newer);
    EXPECT_EQ(r.source, server.url());
    // request() waits for the server's thread to end, so call it after the check has run; before
    // that it would block until the server's time limit.
    const std::string& request = server.request();
    EXPECT_TRUE(request.starts_with("GET /latest.json HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("User-Agent: orvane-studio/0.1.0\r\n"), std::string::npos) << request;
  }
}

TEST(UpdateCheck, WebSourceFailures) {
  if (!have_curl()) GTEST_SKIP() << "curl is not installed";
  const std::string frame = "the update source answered with an error: ";
  {
    LoopbackHttpServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
    UpdateCheckResult r = check_for_update(server.url());
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with(frame)) << *r.error;
    EXPECT_NE(r.error->find("404"), std::string::npos) << *r.error;
    // The line break that ends curl's own message must be gone.
    EXPECT_NE(r.error->back(), '\n');
    EXPECT_FALSE(r.manifest);
  }
  {
    // The answer is a success to curl, so the failure shows up in the parser and carries its
    // message, not the one for a failed fetch.
    const std::string page = "<!doctype html><html><body>Moved</body></html>";
    LoopbackHttpServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                              std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
    UpdateCheckResult r = check_for_update(server.url());
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with("the manifest does not parse: ")) << *r.error;
    EXPECT_NE(r.error->find("line 1, column 1"), std::string::npos) << *r.error;
  }
  {
    // A redirect off the web is not followed.
    LoopbackHttpServer server("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    UpdateCheckResult r = check_for_update(server.url());
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with(frame)) << *r.error;
  }
  {
    // No length announced, so only our own cap stops it.
    LoopbackHttpServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(kMaxManifestBytes + 4096, ' '));
    UpdateCheckResult r = check_for_update(server.url());
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with(frame)) << *r.error;
  }
  {
    // Nothing listens on a port that was just freed.
    uint16_t port;
    {
      // A wait of 0 ends the server's thread at once, and leaving the block closes the socket. The
      // port has to be read before that.
      LoopbackHttpServer closed("", 0);
      port = closed.port();
    }
    UpdateCheckResult r = check_for_update("http://127.0.0.1:" + std::to_string(port) + "/latest.json");
    ASSERT_TRUE(r.error);
    EXPECT_TRUE(r.error->starts_with(frame)) << *r.error;
  }
  // There is no host, but the prefix is enough to make it a web source, so the error comes from
  // the fetch and must say something after the frame.
  UpdateCheckResult bare = check_for_update("http://");
  ASSERT_TRUE(bare.error);
  EXPECT_TRUE(bare.error->starts_with(frame)) << *bare.error;
  EXPECT_GT(bare.error->size(), frame.size());
}

TEST(UpdateCheck, CurlThatCannotRun) {
  ScratchFolder scratch("update_no_curl");
  ScopedEnv env;
  // PATH holds one empty folder, so curl cannot be found even where it is installed, and no
  // request goes out.
  env.set("PATH", scratch.path());
  UpdateCheckResult r = check_for_update(std::string("https://downloads.orvane.example/latest.json"));
  ASSERT_TRUE(r.error);
  // A curl that does not start has its own wording, apart from the message for a source that
  // answered with an error.
  EXPECT_EQ(*r.error, "curl could not run: " + std::system_category().message(ENOENT));
  EXPECT_FALSE(r.manifest);
}

}  // namespace
}  // namespace orv::studio
