// The projection of a record the workspace assembles, with the schema found
// in the same workspace, as the projection route does it.
#include <gtest/gtest.h>

#include "core/sha256.hpp"
#include "studio/readers/registry.hpp"
#include "studio/schemas/projection.hpp"
#include "studio/schemas/schema_files.hpp"
#include "studio/server/request_context.hpp"
#include "studio/server/routes.hpp"
#include "support/scratch_folder.hpp"
#include "studio/workspace/record.hpp"
#include "studio/workspace/supplied_store.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// Hands back a reference into p.rows, so the projection must outlive it. A missing slot is
// recorded as a failure and answered with an empty static row, so the caller's comparisons go on
// without a null check.
const ProjectionRow& row_named(const Projection& p, std::string_view slot) {
  for (const auto& row : p.rows)
    if (row.slot == slot) return row;
  static ProjectionRow none;
  ADD_FAILURE() << slot;
  return none;
}

TEST(ProjectionRecordTest, AssembledRecordOverTheWorkspacesSchema) {
  ScratchFolder ws("projection_record");
  ws.write("notes.txt", "hello, schema\n");
  ws.write("schemas/clip.yaml", R"(name: clip
classes:
  Clip:
    slots: [identifier, title]
slots:
  identifier: {slot_uri: "studio:file.sha256"}
)");
  auto registry = build_reader_registry(Tools{}, builtin_readers(), {});
  // Each call assembles the record and searches for schemas anew, which is how the second call can
  // see a value supplied after the first.
  auto project = [&] {
    auto record = assemble_record(registry, ws.path(), "notes.txt", true);
    EXPECT_TRUE(record) << record.error();
    auto schemas = find_folder_schemas(registry->readers, ws.path());
    EXPECT_EQ(schemas.size(), 1u);
    auto projections = project_record(record->runs, schemas);
    EXPECT_EQ(projections.size(), 1u);
    // EXPECT_EQ does not stop the lambda, and ASSERT_EQ cannot be used where a value is returned,
    // so an empty list has to be caught before the index.
    return projections.empty() ? Projection{} : projections[0];
  };

  Projection before = project();
  EXPECT_EQ(before.schema, "clip");
  const ProjectionRow& identifier = row_named(before, "identifier");
  EXPECT_EQ(identifier.state, "filled");
  // The digest covers the trailing newline too, so this text must stay equal to what was written
  // to notes.txt.
  EXPECT_EQ(identifier.values, std::vector<std::string>{core::sha256_hex("hello, schema\n")});
  EXPECT_EQ(identifier.readers, std::vector<std::string>{"file"});
  // title is listed by the class but has no entry under slots, so it maps to no reader's slot and
  // gets the reason that invites a supplied value.
  const ProjectionRow& title = row_named(before, "title");
  EXPECT_EQ(title.state, "unfilled");
  EXPECT_EQ(title.reasons, std::vector<std::string>{"no reader fills it; a value can be supplied"});
  EXPECT_EQ(before.filled, 1u);

  QueryPairs pairs = {{"path", "notes.txt"}};
  core::Json body = {{"slot", "title"}, {"value", "Morning notes"}};
  auto request = supply_request_of(RequestContext{pairs, body, nullptr});
  ASSERT_TRUE(request);
  auto supplied = supply_value(*request, *registry, ws.path());
  ASSERT_TRUE(supplied) << supplied.error();

  Projection after = project();
  const ProjectionRow& titled = row_named(after, "title");
  EXPECT_EQ(titled.state, "filled");
  EXPECT_EQ(titled.values, std::vector<std::string>{"Morning notes"});
  EXPECT_EQ(titled.readers, std::vector<std::string>{"user"});
  // The identifier counted before, plus the title supplied just now.
  EXPECT_EQ(after.filled, 2u);
}

}  // namespace
}  // namespace orv::studio
