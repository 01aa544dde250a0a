/*
 * Checks that a distribution address from a catalogue leads to a read only when it resolves to a
 * regular file inside the workspace, and that other addresses give a gap text instead. A helper
 * takes one address through loading, path choice and the CSV reader and returns the first error or
 * the row count, so a table of addresses can be compared with plain strings. The remaining tests
 * call the confinement step directly: over a whole catalogue before a distribution is picked, and
 * with a workspace that is itself a symbolic link.
 */
#include "geocode/distribution.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "geocode/datasets.hpp"
#include "geocode/grid_table.hpp"
#include "support/scratch_folder.hpp"

namespace orv::geocode {
namespace {

namespace fs = std::filesystem;
using orv::testing::ScratchFolder;

constexpr const char* kOutside = "lies outside the workspace; it is not read";

// Reads one grid distribution the way a claim check does: catalogue, choice, confinement, reader.
std::string outcome(const std::string& workspace, std::string_view address) {
  // The address goes between the angle brackets as it stands, so a table entry must be a legal
  // IRI: a space is written %20.
  std::string ttl = "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n@prefix dct: <http://purl.org/dc/terms/> .\n"
                    "<urn:d> a dcat:Dataset ; dcat:distribution [ dct:conformsTo <urn:x-orv:vocab#GridFrequencyCsv> ;"
                    " dcat:downloadURL <" + std::string(address) + "> ] .";
  auto load = load_catalogue_turtle(ttl, "file://" + workspace + "/");
  if (!load) return "load: " + load.error();
  auto path = workspace_distribution_path(load->datasets.at(0), DatasetFormat::of(DatasetFormat::Kind::GridFrequencyCsv),
                                          workspace);
  if (!path) return path.error();
  auto series = read_grid_frequency_csv(workspace, *path, -HUGE_VAL, HUGE_VAL, 1);
  if (!series) return series.error();
  return "read " + std::to_string(series->times.size());
}

TEST(DistributionConfinement, OnlyRegularFilesInsideTheWorkspaceAreRead) {
  orv::testing::ScratchFolder s("confine");
  std::string ws = s.file("ws");
  // The readable files hold one, two and three rows, so "read N" tells which file was opened:
  // data/../grid.csv must give 1, not the 2 of data/grid.csv.
  s.write("ws/grid.csv", "time,f\n1,50\n");
  s.write("ws/data/grid.csv", "time,f\n1,50\n2,50\n");
  s.write("ws/grid a.csv", "time,f\n1,50\n2,50\n3,50\n");
  // One line of 1 MiB without a newline, sixteen times the 64 KiB a line may have.
  s.write("ws/long.csv", std::string(1 << 20, '7'));
  s.write("outside/x.csv", "time,f\n1,50\n");
  s.write("ws2/x.csv", "time,f\n1,50\n");
  // Two links lead out of the workspace and one stays within it. Where a link ends decides, not
  // that it is a link.
  fs::create_symlink(s.file("outside/x.csv"), ws + "/out.csv");
  fs::create_symlink(s.file("outside"), ws + "/outdir");
  fs::create_symlink(ws + "/grid.csv", ws + "/inner-link.csv");
  fs::create_directories(ws + "/folder.csv");
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test; the file
  // type has to be settled first.
  ASSERT_EQ(::mkfifo((ws + "/pipe.csv").c_str(), 0600), 0);
  s.write("ws/big.csv", "");
  fs::resize_file(ws + "/big.csv", 600ull << 20);  // sparse: takes no room

  struct Case {
    std::string address;
    std::string expected;  // "read N", or the end of the gap text
  } cases[] = {
      {"file:///etc/passwd", kOutside},
      {"../../x.csv", kOutside},
      {"../outside/x.csv", kOutside},
      {"../ws2/x.csv", kOutside},  // a sibling whose name starts like the workspace
      {"file:////server/share/x.csv", kOutside},
      {"file://host/x.csv", kOutside},
      {"file://" + ws + "/gr%00id.csv", kOutside},
      {"out.csv", kOutside},
      {"outdir/x.csv", kOutside},
      {"file:///dev/zero", kOutside},
      {"https://example.org/grid.csv", "urn:d: remote distribution, not fetched"},
      {"pipe.csv", "is not a regular file"},
      {"folder.csv", "is not a regular file"},
      {"big.csv", "is larger than 512 MiB"},
      {"long.csv", "long.csv: line 1 is longer than 64 KiB"},
      {"missing.csv", "No such file or directory"},
      {"file://" + ws + "/grid.csv", "read 1"},
      {"file://localhost" + ws + "/grid.csv", "read 1"},
      {"data/grid.csv", "read 2"},
      {"data/../grid.csv", "read 1"},
      {"grid%20a.csv", "read 3"},
      {"inner-link.csv", "read 1"},
  };
  for (const auto& c : cases) {
    std::string got = outcome(ws, c.address);
    // Only the end is compared, because messages may begin with a path in the scratch folder,
    // which differs between runs.
    EXPECT_TRUE(got.ends_with(c.expected)) << c.address << " -> " << got;
    if (c.expected == kOutside) {
      EXPECT_TRUE(got.starts_with("the distribution ")) << got;
    }
  }
}

TEST(DistributionConfinement, ConfinedDatasetsGiveTheirGapThroughPickDistribution) {
  orv::testing::ScratchFolder s("confine_all");
  s.write("ws/grid.csv", "time,f\n1,50\n");
  std::string ws = s.file("ws");
  auto load = load_catalogue_turtle(
      "@prefix dcat: <http://www.w3.org/ns/dcat#> .\n"
      "<urn:in> a dcat:Dataset ; dcat:distribution [ dcat:accessURL <grid.csv> ; "
      "<http://purl.org/dc/terms/conformsTo> <urn:x-orv:vocab#GridFrequencyCsv> ] .\n"
      "<urn:out> a dcat:Dataset ; dcat:distribution [ dcat:accessURL <file:///etc/passwd> ; "
      "<http://purl.org/dc/terms/conformsTo> <urn:x-orv:vocab#GridFrequencyCsv> ] .\n"
      "<urn:web> a dcat:Dataset ; dcat:distribution [ dcat:accessURL <https://example.org/g.csv> ] .\n",
      "file://" + ws + "/");
  ASSERT_TRUE(load) << load.error();
  // This changes the datasets in place and must come before the picks below, which then return
  // either the resolved path or the stored refusal.
  confine_dataset_distributions(load->datasets, ws);
  const auto grid = DatasetFormat::of(DatasetFormat::Kind::GridFrequencyCsv);
  ASSERT_EQ(load->datasets.size(), 3u);
  EXPECT_EQ(*pick_distribution(load->datasets[0], grid), fs::canonical(ws + "/grid.csv").string());
  EXPECT_EQ(pick_distribution(load->datasets[1], grid).error(),
            "the distribution file:///etc/passwd lies outside the workspace; it is not read");
  // The refusal belongs to the grid format alone: asking the same dataset for another format
  // reports the format, not the confinement.
  EXPECT_EQ(pick_distribution(load->datasets[1], DatasetFormat::of(DatasetFormat::Kind::StarCatalogueCsv)).error(),
            "urn:out: distribution in another format");
  EXPECT_EQ(pick_distribution(load->datasets[2], grid).error(), "urn:web: remote distribution, not fetched");
}

TEST(DistributionConfinement, TheWorkspaceMayBeReachedThroughALink) {
  orv::testing::ScratchFolder s("confine_link");
  s.write("real/grid.csv", "time,f\n1,50\n");
  fs::create_symlink(s.file("real"), s.file("ws"));
  DatasetDistribution::Local local{s.file("ws") + "/grid.csv", DatasetFormat::of(DatasetFormat::Kind::GridFrequencyCsv),
                                   "file://" + s.file("ws") + "/grid.csv", std::nullopt};
  auto path = confine_distribution(local, s.file("ws"));
  ASSERT_TRUE(path) << path.error();
  // The result names the link's target. Were only the file resolved, .../real/grid.csv would not
  // lie under .../ws and a good file would be refused.
  EXPECT_EQ(*path, s.file("real/grid.csv"));
}

}  // namespace
}  // namespace orv::geocode
