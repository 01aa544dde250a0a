// The provenance of a whole folder of mixed files, as the readers of this
// build make it, read back by serdi and rapper.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "studio/export/mixed_folder.hpp"
#include "studio/export/prov_trig.hpp"
#include "studio/export/rdf_tools.hpp"
#include "studio/readers/registry.hpp"
#include "studio/workspace/record.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// A path that fails is reported and left out, and the loop goes on, so one run shows each failure.
// The result can therefore be shorter than the list of paths, and the caller has to compare the
// sizes.
std::vector<Record> every_record(const SharedRegistry& registry, const std::string& ws,
                                 const std::vector<std::string>& paths) {
  std::vector<Record> records;
  for (const std::string& path : paths) {
    auto record = assemble_record(registry, ws, path, true);
    EXPECT_TRUE(record) << path << ": " << (record ? "" : record.error());
    if (record) records.push_back(std::move(*record));
  }
  return records;
}

TEST(ProvTrigFolder, MixedFilesParseWithSerdAndRaptor) {
  // The skip returns from the function it stands in, so it has to be in the test body, ahead of
  // the work on files.
  ORV_REQUIRE_RDF_TOOLS();
  ScratchFolder ws("prov_mixed");
  const testing::MixedFolder folder = testing::write_mixed_folder(ws.path());
  const SharedRegistry registry = build_reader_registry(Tools{});
  const std::vector<Record> records = every_record(registry, ws.path(), folder.paths);
  ASSERT_EQ(records.size(), folder.paths.size());

  // Each format reached the reader it is for, and some runs failed on purpose.
  std::map<std::string, std::set<std::string>> done_by_path;
  // Entries have the form "path reader", so a failure can be matched to one reader of a file.
  std::set<std::string> unavailable;
  for (const Record& record : records)
    for (const studio::Run& run : record.runs) {
      if (run.status == RunStatus::Done) done_by_path[record.file.path].insert(run.reader);
      if (run.status == RunStatus::Unavailable) unavailable.insert(record.file.path + " " + run.reader);
    }
  // The WAV file is listed twice: once for its media reader and once for the "user" run, which
  // shows that the supplied values were found for it.
  const std::vector<std::pair<std::string, std::string>> readers = {
      {"recordings/tone.wav", "media"}, {"tracks/run.gpx", "activity"}, {"tracks/run.tcx", "activity"},
      {"tracks/ride.fit", "activity"},  {"tracks/place.kml", "activity"}, {"photos/card.png", "image"},
      {"photos/exif.jpg", "image"},      {"notes \"one\".txt", "text"},   {"recordings/tone.wav", "user"},
  };
  // The lookup creates an empty set for a path without a finished run, so a missing reader is a
  // failed expectation and not a crash.
  for (const auto& [path, reader] : readers) EXPECT_TRUE(done_by_path[path].count(reader)) << path << " " << reader;
  if (folder.has_mp4) { EXPECT_TRUE(done_by_path["recordings/clip.mp4"].count("media")); }
  // These two have to be present, while further unavailable runs are allowed. The whole set is
  // printed on failure.
  EXPECT_TRUE(unavailable.count("broken/cut.gpx activity")) << ::testing::PrintToString(unavailable);
  EXPECT_TRUE(unavailable.count("broken/cut.fit activity")) << ::testing::PrintToString(unavailable);

  const std::string doc = write_prov_trig(records);
  const std::string path = ws.file("out/provenance.trig");
  ws.write("out/provenance.trig", doc);
  EXPECT_TRIG_PARSES(path);

  // In N-Quads the graph name is the last term before the dot, so the search below finds a
  // statement inside the graph of the record.
  const std::string quads = testing::serdi_nquads(path).output;
  for (const Record& record : records)
    EXPECT_NE(quads.find("<urn:x-orv-studio:record:" + record.sha256 + "> ."), std::string::npos) << record.file.path;
  // The document holds the escaped local names, and the quads hold the full IRIs without
  // backslashes. Checking both shows that the escape is pure syntax: slot:x\. is read back as the
  // slot "x.".
  EXPECT_NE(doc.find("    studio:slot slot:x\\. ;\n"), std::string::npos);
  EXPECT_NE(doc.find("    studio:slot slot:\\-a ;\n"), std::string::npos);
  EXPECT_NE(quads.find("<urn:x-orv-studio:slot> <urn:x-orv-studio:slot:x.>"), std::string::npos);
  EXPECT_NE(quads.find("<urn:x-orv-studio:slot> <urn:x-orv-studio:slot:-a>"), std::string::npos);
  EXPECT_NE(quads.find("\"unavailable\""), std::string::npos);
  // The path is the last property of the file node, hence the closing dot.
  EXPECT_NE(doc.find("    studio:path \"notes \\\"one\\\".txt\" .\n"), std::string::npos);
}

}  // namespace
}  // namespace orv::studio
