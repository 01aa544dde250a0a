/*
 * Tests how an unsigned query parameter is parsed and how a window of a workspace file's bytes is
 * read. The fixture writes a ten-byte file into a scratch folder. Its read helpers go from query
 * pairs through path_param to read_file_bytes, so an error of either step comes back in the same
 * Result.
 */
#include "studio/workspace/bytes_view.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "studio/server/request_context.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

TEST(UnsignedParam, OnlyPlusAndDigitsThatFitIn64Bits) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  };
  // Overflow is refused, not wrapped: 18446744073709551615 is the largest 64-bit value, and one
  // more gives no value. One leading plus is allowed, but a minus is refused even for zero.
  const std::vector<Case> cases = {
      {"0", 0},
      {"5", 5},
      {"+5", 5},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"+18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++5", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"+ 5", std::nullopt},
      {"5.0", std::nullopt},
      {"\xD9\xA5", std::nullopt},  // ARABIC-INDIC DIGIT FIVE is not an ASCII digit
  };
  for (const auto& c : cases) EXPECT_EQ(parse_unsigned_param(c.text), c.value) << '"' << c.text << '"';
}

class BytesView : public ::testing::Test {
 protected:
  BytesView() : ws_("bytes_view") {
    ws_.write("ten.bin", "0123456789");
    ws_.write("sub/keep.txt", "x");
  }
  core::Result<std::string> read(const QueryPairs& pairs, uint64_t offset, uint64_t len) {
    return read_with_body(pairs, body_, offset, len);
  }
  // As the bytes route reads: the path parameter, then the view.
  core::Result<std::string> read_with_body(const QueryPairs& pairs, const core::Json& body, uint64_t offset,
                                           uint64_t len) {
    auto path = path_param(RequestContext{pairs, body});
    if (!path) return core::err(path.error());
    return read_file_bytes(ws_.path(), *path, offset, len);
  }
  core::Result<std::string> read(const std::string& path, uint64_t offset, uint64_t len) {
    return read({{"path", path}}, offset, len);
  }

  ScratchFolder ws_;
  core::Json body_;
};

TEST_F(BytesView, WindowIsCutAtTheEndAndEmptyPastIt) {
  struct Case {
    uint64_t offset;
    uint64_t len;
    std::string bytes;
  };
  // The window stops at the file's size: offset 8 with len 10 leaves two bytes, "89". Starting at
  // or past the end succeeds with no bytes.
  const std::vector<Case> cases = {
      {0, 4096, "0123456789"}, {3, 4, "3456"}, {8, 10, "89"}, {9, 1, "9"},  {10, 1, ""},
      {11, 5, ""},             {1ull << 40, 8, ""}, {2, 0, ""}, {0, UINT64_MAX, "0123456789"},
  };
  for (const auto& c : cases) {
    auto r = read("ten.bin", c.offset, c.len);
    ASSERT_TRUE(r) << c.offset << "+" << c.len << ": " << r.error();
    EXPECT_EQ(*r, c.bytes) << c.offset << "+" << c.len;
  }
}

TEST_F(BytesView, LengthIsCutAtOneMebibyte) {
  std::string big;
  // The pattern repeats every 251 bytes, which does not divide the window limit, so a window read
  // from the wrong place shows other bytes.
  for (size_t i = 0; i < kBytesWindowLimit + 100; ++i) big.push_back(static_cast<char>(i * 7 % 251));
  ws_.write("big.bin", big);
  // An unchecked sum of offset 5 and UINT64_MAX would wrap to 4 and lose the window.
  for (uint64_t len : {kBytesWindowLimit + 1, uint64_t{4} << 20, UINT64_MAX}) {
    auto r = read("big.bin", 5, len);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), kBytesWindowLimit) << len;
    EXPECT_EQ(*r, big.substr(5, kBytesWindowLimit));
  }
  // Near the end the window is only what is left.
  auto tail = read("big.bin", kBytesWindowLimit, kBytesWindowLimit);
  ASSERT_TRUE(tail);
  // The file is 100 bytes longer than the limit, so those 100 are left.
  EXPECT_EQ(*tail, big.substr(kBytesWindowLimit));
}

// From 2 to the 63rd upward the offset no longer fits a signed 64-bit file position, so the read
// fails even for length 0. The offset of 2 to the 40th above still fits and gives an empty window.
TEST_F(BytesView, OffsetPastTheSignedRangeIsAFailedMove) {
  for (uint64_t offset : {(uint64_t{1} << 63), UINT64_MAX}) {
    for (uint64_t len : {uint64_t{0}, uint64_t{16}}) {
      auto r = read("ten.bin", offset, len);
      ASSERT_FALSE(r) << offset;
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST_F(BytesView, FailuresBeforeAnyRead) {
  auto none = read(QueryPairs{}, 0, 16);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no path given");

  // The path comes from the body when the query has none.
  core::Json body = {{"path", "ten.bin"}};
  QueryPairs no_pairs;
  auto from_body = read_with_body(no_pairs, body, 1, 2);
  ASSERT_TRUE(from_body) << from_body.error();
  EXPECT_EQ(*from_body, "12");

  // The last path goes down one folder and up two, so it has to be judged as a whole and not by
  // its first part.
  for (const char* path : {"../ten.bin", "/etc/passwd", "sub/../../x"}) {
    auto r = read(path, 0, 16);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), "the path must stay inside the workspace") << path;
  }

  auto folder = read("sub", 0, 16);
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().find("is not a regular file"), std::string::npos) << folder.error();

  auto missing = read("missing.bin", 0, 16);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing.bin"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace orv::studio
