// The reference tables of a run: opened inside the workspace once per
// distinct reading and shared by every check that asks.
#include "geocode/distribution_reads.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "enf_fixtures.hpp"
#include "geocode/distribution.hpp"
#include "geocode/enf.hpp"
#include "support/scratch_folder.hpp"

namespace orv::geocode {
namespace {

namespace fs = std::filesystem;
using namespace orv::geocode::testing;
using orv::testing::ScratchFolder;

constexpr double kRecordStart = 1'700'000'000;
constexpr double kTrueStart = kRecordStart + 7200.3;

ReferenceDataset grid_at(const std::string& id, const std::string& path) {
  ReferenceDataset d = grid_dataset(path);
  d.id = id;
  auto& local = std::get<DatasetDistribution::Local>(d.distribution->form);
  local.address = "file://" + path;
  return d;
}

// A catalogue naming one record many times: after the first check has read it,
// the file could be gone and the others still give the same outcome, since they
// share its reading.
TEST(DistributionReads, DatasetsNamingOneRecordShareItsReading) {
  ScratchFolder ws("reads_shared");
  const Rows rows = ou_record(7, kRecordStart, 4 * 3600);
  const std::string csv = write_grid_csv(ws.file("grid.csv"), rows);
  std::vector<ReferenceDataset> datasets;
  for (int i = 0; i < 5; ++i) datasets.push_back(grid_at("urn:test:grid" + std::to_string(i), csv));
  confine_dataset_distributions(datasets, ws.path());
  EnfAudio audio;
  audio.track = track_from(rows, kTrueStart, 600, 0.002, 11);
  audio.finding = hum_finding();
  auto check = [&](const ReferenceDataset& d, double margin) {
    return check_enf(audio, d, 50, kTrueStart - 600, kTrueStart + 600, kTrueStart - 600 - margin,
                     kTrueStart + 600 + margin, {});
  };

  const CheckOutcome first = check(datasets[0], 3600);
  ASSERT_EQ(first.outcome, SolutionOutcome::Band) << first.detail;
  fs::remove(csv);
  for (size_t i = 1; i < datasets.size(); ++i) {
    const CheckOutcome again = check(datasets[i], 3600);
    EXPECT_EQ(again.outcome, first.outcome) << again.detail;
    EXPECT_EQ(again.band, first.band);
    EXPECT_EQ(again.searched, first.searched);
    EXPECT_EQ(again.detail, first.detail);
  }
  // Another span is another reading: the file is opened again, and is gone.
  const CheckOutcome wider = check(datasets[1], 3000);
  EXPECT_EQ(wider.outcome, SolutionOutcome::DatasetGap);
  EXPECT_TRUE(wider.detail.starts_with("the record could not be read: " + csv + ": ")) << wider.detail;
}

TEST(DistributionReads, OneOpenPerReadingAndEveryOpenInsideTheRoot) {
  ScratchFolder ws("reads_keys");
  const std::string grid = ws.write("in/grid.csv", "timestamp,frequency_hz\n1,50\n2,50.01\n3,50.02\n");
  const std::string stars = ws.write("in/stars.csv", "name,ra_deg,dec_deg\nVega,279.23,38.78\n");
  const std::string eop = ws.write("in/eop.csv", "time,ut1_utc_s\n0,0.1\n86400,0.2\n");
  DistributionReads reads(ws.path() + "/in");

  auto a = reads.grid_record(grid, 0, 10, 2);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ((*a)->times.size(), 3u);
  auto b = reads.grid_record(grid, 0, 10, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(a->get(), b->get());
  EXPECT_EQ(reads.opened(), 1u);
  // Each of span and gap is part of the reading.
  EXPECT_EQ((*reads.grid_record(grid, 2, 10, 2))->times.size(), 2u);
  EXPECT_TRUE(reads.grid_record(grid, 0, 10, 3));
  EXPECT_EQ(reads.opened(), 3u);
  EXPECT_EQ((*reads.star_catalogue(stars))->front().name, "Vega");
  EXPECT_TRUE(reads.star_catalogue(stars));
  EXPECT_TRUE(reads.earth_orientation(eop, 86400));
  EXPECT_TRUE(reads.earth_orientation(eop, 86400));
  EXPECT_EQ(reads.opened(), 5u);
  // A failed reading is kept too: asked again, the file is not opened again.
  auto missing = reads.star_catalogue(ws.file("in/none.csv"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with(ws.file("in/none.csv") + ": ")) << missing.error();
  EXPECT_EQ(reads.star_catalogue(ws.file("in/none.csv")).error(), missing.error());
  EXPECT_EQ(reads.opened(), 6u);

  // What is opened must lie inside the root, whatever the path says.
  ws.write("out/grid.csv", "timestamp,frequency_hz\n1,50\n");
  fs::create_directory_symlink(ws.file("out"), ws.file("in/away"));
  for (const std::string& path : {ws.file("out/grid.csv"), ws.file("in/away/grid.csv"), ws.file("in/../out/grid.csv")}) {
    auto outside = reads.grid_record(path, 0, 10, 2);
    ASSERT_FALSE(outside) << path;
    EXPECT_EQ(outside.error(), path + ": the path must stay inside the workspace");
  }
}

TEST(DistributionReads, ReadingsPastTheBudgetAreDroppedOldestFirst) {
  ScratchFolder ws("reads_budget");
  const std::string grid = ws.write("grid.csv", "timestamp,frequency_hz\n1,50\n2,50.01\n3,50.02\n");
  // Three samples are 48 bytes: two readings fit, a third drops the one asked longest ago.
  DistributionReads reads(ws.path(), 100);
  auto first = reads.grid_record(grid, 0, 10, 2);
  ASSERT_TRUE(first);
  ASSERT_TRUE(reads.grid_record(grid, 0, 10, 3));
  ASSERT_TRUE(reads.grid_record(grid, 0, 10, 2));  // asked again: now the latest
  ASSERT_TRUE(reads.grid_record(grid, 0, 10, 4));  // drops the one of gap 3
  EXPECT_EQ(reads.opened(), 3u);
  ASSERT_TRUE(reads.grid_record(grid, 0, 10, 2));
  EXPECT_EQ(reads.opened(), 3u);
  ASSERT_TRUE(reads.grid_record(grid, 0, 10, 3));
  EXPECT_EQ(reads.opened(), 4u);
  // A reading handed out stays whole after it is dropped.
  EXPECT_EQ((*first)->times.size(), 3u);
}

// A distribution made by code, never confined, is read only at the very
// canonical path it names.
TEST(DistributionReads, AnUnconfinedDistributionIsReadOnlyAtItsCanonicalPath) {
  ScratchFolder ws("reads_alone");
  const std::string grid = ws.write("d/grid.csv", "timestamp,frequency_hz\n1,50\n2,50.01\n");
  fs::create_directory_symlink(ws.file("d"), ws.file("link"));
  const ReferenceDataset direct = grid_dataset(grid);
  EXPECT_TRUE(read_grid_distribution(*direct.distribution->local(), 0, 10, 2));
  const ReferenceDataset through = grid_dataset(ws.file("link/grid.csv"));
  auto refused = read_grid_distribution(*through.distribution->local(), 0, 10, 2);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ws.file("link/grid.csv") + ": the path must stay inside the workspace");
}

}  // namespace
}  // namespace orv::geocode
