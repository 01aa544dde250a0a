// The records export: the document's three members, the pretty text form, and
// the records exactly as the API's record JSON has them.
#include "studio/export/records_json.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "studio/workspace/record_json.hpp"

namespace orv::studio {
namespace {

// Builds a record whose strings need every kind of escape the pretty form is checked for: quotes,
// a backslash and the control byte 0x01 in the file name, and a tab beside two-byte UTF-8 in the
// title.
Record sample_record() {
  Record record;
  record.sha256 = std::string(64, 'b');
  record.file.path = "a/\"odd\"\\name\x01.txt";
  record.file.name = "\"odd\"\\name\x01.txt";
  record.file.size = 7;
  record.file.media_type = "text/plain";
  record.file.kind = FileKind::Text;
  record.structure.format = "text";
  studio::Run run;
  run.reader = "text";
  run.version = "1";
  // JSON has no NaN, so this number is expected to come out as null.
  run.values = {filled_slot_value("text.words", "text", number_value(std::numeric_limits<double>::quiet_NaN()),
                                  Basis::Derived, 1),
                filled_slot_value("text.title", "text", text_value("caf\xC3\xA9 / tab\t"), Basis::Stated, 0)};
  record.runs = {run};
  return record;
}

TEST(RecordsJson, EmptyWorkspaceIsFiveLines) {
  // An empty list stays on its member's line as [], which leaves two braces and three members:
  // five lines.
  auto document = records_document({});
  ASSERT_TRUE(document);
  EXPECT_EQ(*document, "{\n  \"product\": \"Orvane Studio\",\n  \"records\": [],\n  \"version\": \"0.1.0\"\n}");
}

TEST(RecordsJson, OneRecordIndentedEscapedAndSorted) {
  const std::vector<Record> records = {sample_record()};
  auto document = records_document(records);
  ASSERT_TRUE(document);
  const std::string& text = *document;
  EXPECT_TRUE(text.starts_with("{\n  \"product\": \"Orvane Studio\",\n  \"records\": [\n    {\n      \"file\": {\n"))
      << text;
  // The text ends at the brace with no line break after it.
  EXPECT_TRUE(text.ends_with("\n  ],\n  \"version\": \"0.1.0\"\n}")) << text;
  EXPECT_NE(text.find("\n      \"runs\": [\n"), std::string::npos);
  EXPECT_NE(text.find("\n      \"sha256\": \"" + std::string(64, 'b') + "\",\n"), std::string::npos);
  EXPECT_NE(text.find("\n      \"structure\": {\n"), std::string::npos);
  EXPECT_NE(text.find("\"name\": \"\\\"odd\\\"\\\\name\\u0001.txt\""), std::string::npos) << text;
  // The UTF-8 bytes and the slash pass through as they are; only the tab turns into \t.
  EXPECT_NE(text.find("\"text\": \"caf\xC3\xA9 / tab\\t\""), std::string::npos);
  EXPECT_NE(text.find("\"value\": null"), std::string::npos);
  EXPECT_EQ(text.find("\r"), std::string::npos);

  // The text reads back as the API's record, wrapped.
  auto parsed = core::parse_json(text);
  ASSERT_TRUE(parsed);
  core::Json expected = core::Json::object();
  expected["product"] = "Orvane Studio";
  // The braces make a list of one record, not the record itself.
  expected["records"] = core::Json::array({record_to_json(records[0])});
  expected["version"] = "0.1.0";
  // NaN equals nothing, so this can hold only if record_to_json itself gives null for the NaN.
  EXPECT_EQ(*parsed, expected);
}

TEST(RecordsJson, RecordsInTheOrderGiven) {
  Record a = sample_record();
  Record b = sample_record();
  b.sha256 = std::string(64, 'c');
  b.runs.clear();
  // b's digest sorts after a's, so putting b first tells the given order from one sorted by
  // digest.
  const std::vector<Record> records = {b, a};
  auto values = records_to_json(records);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ((*values)[0], record_to_json(b));
  EXPECT_EQ((*values)[1], record_to_json(a));
  auto empty = records_to_json({});
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, core::Json::array());
  EXPECT_EQ(core::write_json_pretty(core::Json::object()), "{}");
}

}  // namespace
}  // namespace orv::studio
