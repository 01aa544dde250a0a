/*
 * Pins down the JSON written for a workspace record: values, sources, measures, runs and slots are
 * built in memory, turned into JSON and mostly compared as exact text, so member order and number
 * format count too. The writers are templates over the JSON type; core::Json sorts members by
 * name, while core::OrderedJson keeps the order in which they were added. Absent members follow
 * two rules, null in some places and no key at all in others, and the tests fix which applies
 * where. Three tests start from a fresh copy of the same sample record.
 */
#include "studio/workspace/record_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace orv::studio {
namespace {

// JSON has no NaN, so a number holding it is expected to come out as null.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The names come back in iteration order, which for core::Json is alphabetical, so expected lists
// must be sorted. An ordered document would lose its order on becoming a core::Json, so the
// declaration-order test needs its own loop.
std::vector<std::string> keys_of(const core::Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, member] : object.items()) keys.push_back(key);
  return keys;
}

// The run's status, elapsed time and report keep their defaults, which the full-text tests expect
// as "done", 0 and no member at all. The size is given twice and the two are written differently:
// 1234 in the file entry, 1234.0 as a number value.
Record sample_record() {
  Record record;
  record.file = FileEntry{"a/b.wav", "b.wav", 1234, std::nullopt, FileKind::Audio, "wav", "audio/wav", false};
  record.sha256 = std::string(64, 'a');
  record.structure = StructureSummary{"wav", 3, false, std::nullopt, std::nullopt};
  Run run;
  run.reader = "file";
  run.version = "1";
  run.values.push_back(filled_slot_value("file.size", "file", number_value(1234, "byte"), Basis::Supplied, 0));
  record.runs.push_back(run);
  return record;
}

TEST(RecordJsonTest, ValuesAreTaggedAndWriteTheirMembers) {
  // Doubles are written with a fraction even when whole, so 3 becomes 3.0, while NaN and infinity
  // become null. A missing unit is null too, not left out. BboxValue takes south, west, north,
  // east in that order, and time_value(60) is one minute past the epoch, hence 00:01:00.
  const std::vector<std::pair<Value, std::string>> cases = {
      {TextValue{"hello"}, R"({"text":"hello","type":"text"})"},
      {NumberValue{12.5, std::nullopt}, R"({"type":"number","unit":null,"value":12.5})"},
      {NumberValue{kNaN, std::nullopt}, R"({"type":"number","unit":null,"value":null})"},
      {NumberValue{3, "Hz"}, R"({"type":"number","unit":"Hz","value":3.0})"},
      {BandValue{1, 2.5, "s"}, R"({"lower":1.0,"type":"band","unit":"s","upper":2.5})"},
      {BandValue{-std::numeric_limits<double>::infinity(), 0, std::nullopt},
       R"({"lower":null,"type":"band","unit":null,"upper":0.0})"},
      {time_value(60), R"({"epoch_s":60.0,"iso":"1970-01-01T00:01:00Z","type":"time"})"},
      {PointValue{52.52, 13.405}, R"({"lat":52.52,"lon":13.405,"type":"point"})"},
      {BboxValue{1, 2, 3, 4}, R"({"east":4.0,"north":3.0,"south":1.0,"type":"bbox","west":2.0})"},
      {ListValue{{"a", "b"}}, R"({"items":["a","b"],"type":"list"})"},
      {ListValue{}, R"({"items":[],"type":"list"})"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(core::write_json(value_json<core::Json>(value)), text);
}

TEST(RecordJsonTest, SourcesAndMeasuresWriteTheirMembersAndNulls) {
  // Byte offsets stay whole numbers while times are doubles, so a start of 1 second becomes 1.0. A
  // missing label or IRI keeps its key and is written as null.
  const std::vector<std::pair<Source, std::string>> cases = {
      {BytesSource{100, 200, std::nullopt}, R"({"end":200,"label":null,"start":100,"type":"bytes"})"},
      {BytesSource{0, 8, "magic"}, R"({"end":8,"label":"magic","start":0,"type":"bytes"})"},
      {PartSource{7}, R"({"id":7,"type":"part"})"},
      {TimeSource{1, 2.5}, R"({"end_s":2.5,"start_s":1.0,"type":"time"})"},
      {SlotSource{"file.size"}, R"({"slot":"file.size","type":"slot"})"},
      {ExternalSource{"someone", std::nullopt}, R"({"iri":null,"label":"someone","type":"external"})"},
      {ExternalSource{"x", "urn:x"}, R"({"iri":"urn:x","label":"x","type":"external"})"},
  };
  for (const auto& [source, text] : cases) EXPECT_EQ(core::write_json(source_json<core::Json>(source)), text);
  EXPECT_EQ(core::write_json(measure_json<core::Json>(Measure{"hum", 49.9, 50.1, "Hz", Basis::Derived})),
            R"({"basis":"derived","lower":49.9,"name":"hum","unit":"Hz","upper":50.1})");
}

TEST(RecordJsonTest, MembersThatAreAbsentOrEmptyAreLeftOut) {
  SlotValue full = filled_slot_value("s.x", "r", text_value("v"), Basis::Stated, 2);
  full.detail = "why";
  full.measures.push_back(Measure{"m", 0, 1, "1", Basis::Stated});
  full.sources.push_back(PartSource{1});
  // The studio:: prefix is needed because a test body is a member of a class derived from
  // ::testing::Test, whose own member Run would hide the type. sample_record is a free function
  // and can use the plain name.
  studio::Run placeholder;
  placeholder.reader = "slow";
  placeholder.version = "2";
  placeholder.status = RunStatus::Running;
  placeholder.message = "running";
  placeholder.inputs = "0123456789abcdef";
  placeholder.values.push_back(empty_slot_value("slow.a", "slow", "the reader is running"));
  studio::Run reported;
  reported.reader = "r";
  reported.version = "1";
  reported.status = RunStatus::Waiting;
  // Members are out of alphabetical order at each level, including the object inside the array, so
  // the last check can tell whether sorting reaches all of them.
  reported.report = core::OrderedJson::parse(R"({"z":1,"a":{"y":2,"b":[{"k":1,"c":2}]}})");

  struct Case {
    core::Json json;
    std::vector<std::string> keys;
  };
  // An absent message or report takes its key away, but an empty values list is still written. A
  // slot value shows a reason when empty and a value when filled, and a structure summary keeps
  // note and time_map even when both are absent.
  const std::vector<Case> cases = {
      {run_json<core::Json>(studio::Run{"r", "1", RunStatus::Done, std::nullopt, {}, 5, "", std::nullopt}),
       {"elapsed_ms", "reader", "status", "values", "version"}},
      {run_json<core::Json>(placeholder), {"elapsed_ms", "inputs", "message", "reader", "status", "values", "version"}},
      {run_json<core::Json>(reported), {"elapsed_ms", "reader", "report", "status", "values", "version"}},
      {slot_value_json<core::Json>(placeholder.values[0]), {"basis", "depth", "reader", "reason", "slot", "state"}},
      {slot_value_json<core::Json>(filled_slot_value("s.x", "r", text_value("v"), Basis::Stated, 2)),
       {"basis", "depth", "reader", "slot", "state", "value"}},
      {slot_value_json<core::Json>(full),
       {"basis", "depth", "detail", "measures", "reader", "slot", "sources", "state", "value"}},
      {structure_summary_json<core::Json>(StructureSummary{"wav", 0, true, std::nullopt, std::nullopt}),
       {"format", "note", "parts", "time_map", "truncated"}},
      {record_to_json(sample_record()), {"file", "runs", "sha256", "structure"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.json), c.keys) << c.json.dump();

  // empty_slot_value was given no basis or depth, so the ones checked here are those it fills in
  // itself.
  const core::Json running = slot_value_json<core::Json>(placeholder.values[0]);
  EXPECT_EQ(running["basis"], "derived");
  EXPECT_EQ(running["depth"], 0);
  EXPECT_EQ(running["state"], "empty");
  EXPECT_EQ(run_json<core::Json>(placeholder)["status"], "running");
  EXPECT_EQ(core::write_json(run_json<core::Json>(reported)["report"]), R"({"a":{"b":[{"c":2,"k":1}],"y":2},"z":1})");
}

TEST(RecordJsonTest, RecordIsWrittenCompactAndAlphabetically) {
  Record record = sample_record();
  // The numbers are data start, data end, rate and block align, in that order; only the rate is
  // written as a double.
  record.structure.time_map = TimeMap{44, 844, 100, 2};
  const std::string text = core::write_json(record_to_json(record));
  EXPECT_EQ(text,
            R"({"file":{"format":"wav","is_text":false,"kind":"audio","media_type":"audio/wav","modified":null,)"
            R"("name":"b.wav","path":"a/b.wav","size":1234},"runs":[{"elapsed_ms":0,"reader":"file","status":"done",)"
            R"("values":[{"basis":"supplied","depth":0,"reader":"file","slot":"file.size","state":"filled",)"
            R"("value":{"type":"number","unit":"byte","value":1234.0}}],"version":"1"}],"sha256":")" +
                std::string(64, 'a') +
                R"(","structure":{"format":"wav","note":null,"parts":3,"time_map":{"block_align":2,"data_end":844,)"
                R"("data_start":44,"rate_hz":100.0,"type":"pcm"},"truncated":false}})");
}

TEST(RecordJsonTest, OrderedFormKeepsDeclarationOrder) {
  Record record = sample_record();
  // A report is sorted even inside the ordered form: z goes in before a, yet the run's text below
  // expects a first.
  record.runs[0].report = core::OrderedJson::parse(R"({"z":1,"a":2})");
  const core::OrderedJson json = record_json<core::OrderedJson>(record);
  std::vector<std::string> keys;
  for (const auto& [key, member] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "sha256", "structure", "runs"}));
  EXPECT_EQ(core::write_json(json["file"]),
            R"({"path":"a/b.wav","name":"b.wav","size":1234,"modified":null,"kind":"audio","format":"wav",)"
            R"("media_type":"audio/wav","is_text":false})");
  EXPECT_EQ(core::write_json(json["structure"]),
            R"({"format":"wav","parts":3,"truncated":false,"note":null,"time_map":null})");
  EXPECT_EQ(core::write_json(json["runs"][0]),
            R"({"reader":"file","version":"1","status":"done","values":[{"slot":"file.size","reader":"file",)"
            R"("state":"filled","value":{"type":"number","value":1234.0,"unit":"byte"},"basis":"supplied",)"
            R"("depth":0}],"elapsed_ms":0,"report":{"a":2,"z":1}})");
}

}  // namespace
}  // namespace orv::studio
