/*
 * Checks how a file's byte structure is turned into JSON and how a view is obtained from query
 * pairs. The JSON tests build a Structure by hand and need no files. The fixture tests go through
 * path_param first and structure_view second, so a refused path ends the call before any file is
 * read. Views made within one test share one registry and one workspace folder.
 */
#include "studio/workspace/structure_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json.hpp"
#include "studio/readers/registry.hpp"
#include "studio/server/request_context.hpp"
#include "studio/structure/media_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

TEST(StructureViewJson, PartsTimeMapAndNoteInTheirForm) {
  Structure s;
  s.format = "wav";
  s.parts.push_back(StructurePart{0, std::nullopt, "RIFF", "chunk", 0, 52});
  s.parts.push_back(StructurePart{1, 0, "fmt ", "chunk", 12, 36});
  // The largest 64-bit value must come out digit for digit; a detour through double would round it
  // up to 18446744073709551616.
  s.parts.push_back(StructurePart{2, 0, "data", "chunk", 36, 18446744073709551615ull});
  s.fields.push_back(StructureField{"wav.sample_rate", 8000, std::nullopt, {{24, 28}}, 1});
  s.truncated = true;
  s.note = "the part list stops at 20000 parts";
  // Bytes 44 to 52 at 2 bytes a frame are 4 frames, which is half a millisecond at 8000 Hz.
  s.time_map = TimeMap{44, 52, 8000, 2};

  EXPECT_EQ(core::write_json(structure_to_json(s)),
            R"({"format":"wav","note":"the part list stops at 20000 parts","parts":[)"
            R"({"end":52,"id":0,"kind":"chunk","label":"RIFF","parent":null,"start":0},)"
            R"({"end":36,"id":1,"kind":"chunk","label":"fmt ","parent":0,"start":12},)"
            R"({"end":18446744073709551615,"id":2,"kind":"chunk","label":"data","parent":0,"start":36}],)"
            R"("time_map":{"block_align":2,"data_end":52,"data_start":44,"rate_hz":8000.0,"type":"pcm"},)"
            R"("truncated":true})");

  // JSON has no infinity, so a rate that is not finite is written as null.
  s.time_map->rate_hz = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(structure_to_json(s)["time_map"]["rate_hz"].is_null());
}

TEST(StructureViewJson, PartlessStructure) {
  Structure s;
  s.format = "unknown";
  s.note = "the byte structure of unknown files is not read";
  EXPECT_EQ(core::write_json(structure_to_json(s)),
            R"({"format":"unknown","note":"the byte structure of unknown files is not read","parts":[],)"
            R"("time_map":null,"truncated":false})");
  s.note.reset();
  EXPECT_TRUE(structure_to_json(s)["note"].is_null());
}

class StructureView : public ::testing::Test {
 protected:
  StructureView() : ws_("structure_view") {
    ws_.write("tone.wav", testing::wave_file(testing::wave_fmt_body(1, 1, 8000, 16), std::string(8, '\0')));
    // The length is given because the bytes start with a zero, where a plain C string would end.
    ws_.write("blob.bin", std::string("\x00\x01\x02\x03", 4));
  }
  core::Result<std::shared_ptr<const Structure>> view(const QueryPairs& pairs) {
    auto path = path_param(RequestContext{pairs, body_});
    if (!path) return core::err(path.error());
    return structure_view(registry_, ws_.path(), *path);
  }

  ScratchFolder ws_;
  core::Json body_;
  ReaderRegistry registry_;
};

TEST_F(StructureView, GivesTheCachedStructure) {
  auto first = view({{"path", "tone.wav"}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)->format, "wav");
  ASSERT_TRUE((*first)->time_map);
  EXPECT_EQ((*first)->time_map->rate_hz, 8000);
  core::Json json = structure_to_json(**first);
  EXPECT_EQ(json["format"], "wav");
  EXPECT_FALSE(json["parts"].empty());
  EXPECT_EQ(json["time_map"]["block_align"], 2);

  // A second view of the unchanged file is the same shared structure.
  auto second = view({{"path", "tone.wav"}});
  ASSERT_TRUE(second);
  // Comparing addresses, not contents, makes an equal but newly read structure fail here.
  EXPECT_EQ(first->get(), second->get());

  auto blob = view({{"path", "blob.bin"}});
  ASSERT_TRUE(blob) << blob.error();
  // A file of no known structure is still a success: it has no parts and a note that says why.
  EXPECT_TRUE((*blob)->parts.empty());
  EXPECT_TRUE((*blob)->note);
}

TEST_F(StructureView, Failures) {
  auto none = view({});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no path given");
  auto outside = view({{"path", "../tone.wav"}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "the path must stay inside the workspace");
  auto missing = view({{"path", "gone.wav"}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("gone.wav"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace orv::studio
