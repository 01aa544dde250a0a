// The download routes: the slot catalogue as LinkML YAML, the provenance of a
// workspace or one file in TriG, and the workspace's records as JSON; their
// attachment headers, and slow readers left to the background.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/files.hpp"
#include "studio/edition/edition.hpp"
#include "studio/export/catalogue_linkml.hpp"
#include "studio/export/mixed_folder.hpp"
#include "studio/export/rdf_tools.hpp"
#include "studio/readers/registry.hpp"
#include "studio/server/http_harness.hpp"
#include "studio/server/routes.hpp"
#include "studio/workspace/workspace_files.hpp"
#include "studio/yaml/yaml_read.hpp"

namespace orv::studio {
namespace {

using testing::build_request;
using testing::HttpReply;
using testing::send_raw;
using testing::TestStudio;

// The body of a reply sent in chunked transfer coding, put back together.
std::string body_of(const HttpReply& reply) {
  const auto coding = reply.header("Transfer-Encoding");
  if (!coding || *coding != "chunked") return reply.body;
  std::string out;
  std::string_view rest = reply.body;
  // Each round takes one chunk: its size in hex, a line break, the data, a line break. For
  // "5\r\nhello\r\n0\r\n\r\n" the first round finds the line end at 1, copies five bytes from 3
  // and drops 1 + 2 + 5 + 2 = 10; the next reads size 0 and returns "hello".
  while (true) {
    const size_t line_end = rest.find("\r\n");
    if (line_end == std::string_view::npos) return out;
    const size_t size = std::stoul(std::string(rest.substr(0, line_end)), nullptr, 16);
    if (size == 0) return out;
    out.append(rest.substr(line_end + 2, size));
    rest.remove_prefix(line_end + 2 + size + 2);
  }
}

// A reply without the member gives a text that holds the whole body, so a failed comparison in a
// caller prints what the server really said.
std::string error_of(const HttpReply& reply) {
  auto parsed = core::parse_json(reply.body);
  if (!parsed || !parsed->is_object() || !parsed->contains("error")) return "<no error member: " + reply.body + ">";
  return (*parsed)["error"].get<std::string>();
}

// Status 200, the two header lines in this order, and no Cache-Control.
void expect_attachment(const HttpReply& reply, const std::string& type, const std::string& file_name) {
  // A failure here leaves the helper but not the calling test, which goes on with its own checks.
  ASSERT_EQ(reply.status, 200) << reply.raw.substr(0, 400);
  EXPECT_EQ(reply.header("Content-Type"), type);
  EXPECT_EQ(reply.header("Content-Disposition"), "attachment; filename=\"" + file_name + "\"");
  EXPECT_FALSE(reply.header("Cache-Control")) << file_name;
  EXPECT_LT(reply.raw.find("Content-Type:"), reply.raw.find("Content-Disposition:")) << file_name;
}

// Moves on by one character after a hit, so overlapping hits count: "aa" is found twice in "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

TEST(ExportRoutes, CatalogueYamlIsTheLinkmlSchemaAsADownload) {
  TestStudio studio("catalogue_yaml");
  HttpReply reply = studio.get("/api/catalogue.yaml");
  expect_attachment(reply, "application/yaml; charset=utf-8", "orvane-studio-slots.linkml.yaml");
  // Taken from the running server's own registry, so the expected schema is built from the readers
  // that the server holds.
  const auto infos = reader_infos(*studio.server().state().registry);
  EXPECT_EQ(body_of(reply), write_slot_catalogue_linkml(infos, "0.1.0", builtin_edition().id));
  auto parsed = parse_yaml_document(body_of(reply));
  ASSERT_TRUE(parsed) << parsed.error();
  // Slots are added up over the readers, so two readers sharing a slot name would make this sum
  // differ from the entries in the schema. The classes are one for each reader and three more.
  size_t slots = 0;
  for (const ReaderInfo* info : infos) slots += info->slots.size();
  EXPECT_EQ((*parsed)->find("slots")->pairs().size(), slots);
  EXPECT_EQ((*parsed)->find("classes")->pairs().size(), 3 + infos.size());
  EXPECT_EQ(studio.get("/api/catalogue.yaml", false).status, 401);
}

TEST(ExportRoutes, ProvenanceOfTheWorkspaceOrOfOneFile) {
  ORV_REQUIRE_RDF_TOOLS();
  TestStudio studio("prov_trig");
  const auto folder = testing::write_mixed_folder(studio.workspace());
  auto files = scan_workspace_folder(studio.workspace());
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), folder.paths.size() + 1);  // and hello.txt

  HttpReply all = studio.get(studio.api("export/prov.trig"));
  expect_attachment(all, "application/trig; charset=utf-8", "provenance.trig");
  const std::string doc = body_of(all);
  EXPECT_EQ(count_of(doc, "> a prov:Entity, dcat:Distribution ;\n"), files->size());
  const std::string trig = studio.scratch().file("all.trig");
  testing::write_text_file(trig, doc);
  EXPECT_TRIG_PARSES(trig);

  HttpReply one = studio.get(studio.api("export/prov.trig", "path=tracks/run.gpx"));
  expect_attachment(one, "application/trig; charset=utf-8", "provenance.trig");
  EXPECT_EQ(count_of(body_of(one), "> a prov:Entity, dcat:Distribution ;\n"), 1u);
  // The full stop makes the path the last statement about its subject, so the match fixes its
  // place as well as its value.
  EXPECT_NE(body_of(one).find("    studio:path \"tracks/run.gpx\" .\n"), std::string::npos);

  // A path in a body is not read: the whole workspace is exported.
  HttpReply with_body = send_raw(studio.port(), build_request("GET", studio.api("export/prov.trig"),
                                                              {{"X-Studio-Token", studio.token()}},
                                                              std::string_view(R"({"path":"hello.txt"})")));
  // Had the body been read, the export would cover hello.txt alone and the count would be 1.
  EXPECT_EQ(with_body.status, 200);
  EXPECT_EQ(count_of(body_of(with_body), "> a prov:Entity, dcat:Distribution ;\n"), files->size());

  HttpReply missing = studio.get(studio.api("export/prov.trig", "path=nothing.txt"));
  EXPECT_EQ(missing.status, 400);
  EXPECT_TRUE(error_of(missing).starts_with("nothing.txt: ")) << error_of(missing);
  HttpReply outside = studio.get(studio.api("export/prov.trig", "path=../x"));
  EXPECT_EQ(error_of(outside), "the path must stay inside the workspace");
  // These addresses are written out because studio.api() supplies the workspace by itself.
  EXPECT_EQ(error_of(studio.get("/api/export/prov.trig")), "no workspace given");
  EXPECT_EQ(error_of(studio.get("/api/export/prov.trig?ws=/nowhere")), "/nowhere is not on the folder list");
}

TEST(ExportRoutes, RecordsJsonIsEveryRecordPretty) {
  TestStudio studio("records_json");
  testing::write_mixed_folder(studio.workspace());
  auto files = scan_workspace_folder(studio.workspace());
  ASSERT_TRUE(files);

  HttpReply reply = studio.get(studio.api("export/records.json"));
  expect_attachment(reply, "application/json", "records.json");
  const std::string text = body_of(reply);
  // Indented by two spaces, members in alphabetical order, and no newline after the last brace.
  EXPECT_TRUE(text.starts_with("{\n  \"product\": \"Orvane Studio\",\n  \"records\": [\n    {\n")) << text.substr(0, 200);
  EXPECT_TRUE(text.ends_with("\n  ],\n  \"version\": \"0.1.0\"\n}"));
  auto parsed = core::parse_json(text);
  ASSERT_TRUE(parsed);
  // Must stop here on a wrong count, because the loop indexes both lists with the same i.
  ASSERT_EQ((*parsed)["records"].size(), files->size());
  for (size_t i = 0; i < files->size(); ++i)
    EXPECT_EQ((*parsed)["records"][i]["file"]["path"], (*files)[i].path) << "in the walk's order";

  EXPECT_EQ(error_of(studio.get("/api/export/records.json")), "no workspace given");
  // The folder is still on the list but gone from the disk, so the error differs from that for an
  // unlisted one. This comes last because the test's workspace no longer exists afterwards.
  std::filesystem::remove_all(studio.workspace());
  HttpReply gone = studio.get(studio.api("export/records.json"));
  EXPECT_EQ(gone.status, 400);
  EXPECT_EQ(error_of(gone), studio.workspace() + " is not a folder");
}

// A slow reader that waits at its gate, so the exports meet it running.
class GatedSlowReader : public Reader {
 public:
  GatedSlowReader() {
    info_.id = "slow";
    info_.version = "1";
    info_.label = "Slow";
    info_.kinds = all_file_kinds();
    info_.slots = {slot_spec("slow.a", "A", "text", std::nullopt, "A.")};
    // The exports must not wait for this reader: the test opens the gate after the first exports
    // have answered, so a route that ran it to the end itself would never return.
    info_.slow = true;
  }
  const ReaderInfo& info() const override { return info_; }
  bool applies(const ReaderContext&) const override { return true; }
  ReaderOutput run(const ReaderContext&) const override {
    std::unique_lock guard(lock_);
    // The condition is checked under the lock before any wait, so a run that begins after open()
    // passes straight through, and a stray wake-up goes back to waiting.
    opened_.wait(guard, [this] { return open_; });
    ReaderOutput out;
    out.values.push_back(filled_slot_value("slow.a", "", text_value("read"), Basis::Derived, 1));
    return out;
  }
  // The gate stays open for good. A second call, as from OpenAtExit after the test has opened it,
  // changes nothing.
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  ReaderInfo info_;
  // Mutable because run() is const and still has to lock and wait.
  mutable std::mutex lock_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

TEST(ExportRoutes, SlowReadersShowAsRunningUntilTheirWorkerEnds) {
  orv::testing::ScratchFolder scratch("export_slow");
  scratch.write("ws/a.txt", "alpha\n");
  const std::string ws = *platform::canonical_path(scratch.file("ws"));
  auto slow = std::make_shared<GatedSlowReader>();
  struct OpenAtExit {
    GatedSlowReader& reader;
    ~OpenAtExit() { reader.open(); }
  } open_at_exit{*slow};
  // One reader over one file, so records[0].runs[0] below is its run.
  auto registry = build_reader_registry(Tools{}, ReaderList{slow}, {});
  // The workspace has to be on the folder list, or the route refuses it.
  ServerState state(std::string(32, 'a'), registry, Folders{{ws}, ws});
  const QueryPairs pairs = {{"ws", ws}};
  const core::Json body;
  const RequestContext request{pairs, body, &state};
  // Calls the route's function without HTTP, so the body arrives whole and not in chunks. A
  // failure is recorded and an empty text returned, since fatal ASSERT macros cannot be used in a
  // function that returns a value.
  auto call = [&](const char* route) {
    auto answer = call_api_route(*find_api_route("GET", route), request, state);
    EXPECT_TRUE(answer) << route << ": " << (answer ? "" : answer.error());
    return answer ? answer->body : std::string();
  };

  const std::string trig = call("export/prov.trig");
  EXPECT_NE(trig.find("    studio:status \"running\" ;\n    rdfs:comment \"running\" ;\n"), std::string::npos) << trig;
  EXPECT_NE(trig.find("    studio:reason \"the reader is running\" ;\n"), std::string::npos);
  auto records = core::parse_json(call("export/records.json"));
  ASSERT_TRUE(records);
  EXPECT_EQ((*records)["records"][0]["runs"][0]["status"], "running");

  slow->open();
  // Opening the gate merely lets the worker go on, so one export right after it could still say
  // running. Each attempt exports anew, and a text that does not parse counts as not yet done.
  EXPECT_TRUE(testing::eventually(
      [&] {
        auto again = core::parse_json(call("export/records.json"));
        return again && (*again)["records"][0]["runs"][0]["status"] == "done";
      },
      10000));
}

}  // namespace
}  // namespace orv::studio
