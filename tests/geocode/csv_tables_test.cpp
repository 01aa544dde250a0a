/*
 * Pins down how CSV text becomes reference data, from single fields up to grid records, star
 * catalogues and Earth-orientation samples. The tests write short texts into a scratch folder,
 * read them back and compare either the parsed values or the end of the error message, which
 * carries the line number in the file. The final tests leave the files behind and cover
 * interpolation in a sampled series and the choice of a dataset's distribution.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/quotes.hpp"
#include "geocode/csv_table.hpp"
#include "geocode/distribution.hpp"
#include "geocode/grid_table.hpp"
#include "geocode/reference_tables.hpp"
#include "geocode/sampled_series.hpp"
#include "support/scratch_folder.hpp"

namespace orv::geocode {
namespace {

using orv::testing::ScratchFolder;
// As default bounds in the helper below, the infinities leave the time span open at both ends.
constexpr double kInf = HUGE_VAL;

// Writes the text as grid.csv and reads it straight back. Calls within one test reuse that name,
// so each result must come from its own call.
core::Result<SampledSeries> grid(const orv::testing::ScratchFolder& s, std::string_view text, double from = -kInf, double to = kInf,
                                 double max_gap_s = 2) {
  return read_grid_frequency_csv(s.path(), s.write("grid.csv", text), from, to, max_gap_s);
}

// Repeated quotes are stripped from both ends even when their numbers differ, and a quote inside
// the text stays.
TEST(TrimQuotes, EndsOnly) {
  EXPECT_EQ(core::trim_quotes("\"\"49.98\""), "49.98");
  EXPECT_EQ(core::trim_quotes("a\"b"), "a\"b");
  EXPECT_EQ(core::trim_quotes("\"\"\""), "");
  EXPECT_EQ(core::trim_quotes(""), "");
}

TEST(GridTable, ReadsTheDialect) {
  orv::testing::ScratchFolder s("grid_dialect");
  // CRLF ends, blank lines, white-space lines, comments (also after blanks), a byte-order mark,
  // a semicolon header in mixed case and quoted fields.
  auto r = grid(s, "\xEF\xBB\xBFTime;Frequency_Hz\r\n\r\n   \r\n  # a comment\r\n10;\"49.98\"\r\n11,50.01\r\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->times, (std::vector<double>{10, 11}));
  EXPECT_EQ(r->values, (std::vector<double>{49.98, 50.01}));
  EXPECT_EQ(r->max_gap_s, 2);
}

TEST(GridTable, ColumnsTimesAndOrder) {
  // One folder serves the whole test; it has to outlive the reads, not the parsed series, which
  // hold their own values.
  orv::testing::ScratchFolder s("grid_columns");
  // The first time-like column wins; ISO date-times and plain seconds both read.
  auto r = grid(s, "timestamp,f,time\n2024-01-01T00:00:01Z,50.1,7\n1704067200,50.0,8\n1704067200,49.0,9\n");
  // The trailing time column, holding 7, 8 and 9, would give quite different times if it were
  // chosen.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->times, (std::vector<double>{1704067200, 1704067201}));  // sorted, duplicate time keeps the first
  EXPECT_EQ(r->values, (std::vector<double>{50.0, 50.1}));
  // Non-finite values read, then drop out of the series.
  auto nan = grid(s, "time,frequency\n1,nan\n2,inf\n3,50\n");
  ASSERT_TRUE(nan) << nan.error();
  EXPECT_EQ(nan->times, (std::vector<double>{3}));
  // A header only, or nothing at all, gives an empty series.
  for (std::string_view empty : {"", "# nothing\n", "time,f\n"}) {
    auto e = grid(s, empty);
    ASSERT_TRUE(e) << e.error();
    EXPECT_TRUE(e->times.empty());
  }
}

// The row's time is read first and decides whether the frequency is looked at, so a bad value
// outside the span does no harm.
TEST(GridTable, RowsOutsideTheSpanAreNotParsedFurther) {
  orv::testing::ScratchFolder s("grid_span");
  std::string text = "time,f\n5,50\n100,bad\n10,50.2\n";
  auto outside = grid(s, text, 0, 50);
  ASSERT_TRUE(outside) << outside.error();
  // The row at 10 follows the one at 100 and is still found, so reading does not stop at the first
  // time beyond the span.
  EXPECT_EQ(outside->times, (std::vector<double>{5, 10}));
  auto inside = grid(s, text, 0, 200);
  ASSERT_FALSE(inside);
  EXPECT_TRUE(inside.error().ends_with("grid.csv: line 3: unreadable frequency")) << inside.error();
}

// Blank lines and comments count towards the line number, so a message points to the line an
// editor would show.
TEST(GridTable, LineErrorsCountEveryPhysicalLine) {
  orv::testing::ScratchFolder s("grid_errors");
  // Only the end of each message is compared, since the path in front depends on the scratch
  // folder.
  struct Case {
    const char* text;
    const char* tail;
  } cases[] = {
      {"# header next\r\n\r\nwhen,value\n", "grid.csv: line 3: expected a header naming time and frequency_hz"},
      {"time,f\r\n\r\n#x\r\n1\r\n", "grid.csv: line 4: missing field"},
      {"f,time\n50,1\n\n50\n", "grid.csv: line 4: missing field"},
      {"time,f\n\nyesterday,50\n", "grid.csv: line 3: unreadable time"},
      {"time,f\n1,50 Hz\n", "grid.csv: line 2: unreadable frequency"},
      {"time,f\n1, 1,5e1\n", "grid.csv: line 2: more fields than the header (a decimal comma?)"},
      // A semicolon export with decimal commas: never read as whole hertz.
      {"time;frequency_hz\n\n1700000000;49,98\n", "grid.csv: line 3: more fields than the header (a decimal comma?)"},
      {"time,f\n1,\xff\n", "grid.csv: line 2 is not valid UTF-8"},
  };
  // Commas separate fields even under a semicolon header, so 1700000000;49,98 splits into three
  // fields against two names and is refused instead of being read as 49 Hz.
  for (const auto& c : cases) {
    auto r = grid(s, c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().ends_with(c.tail)) << c.text << " -> " << r.error();
    EXPECT_TRUE(r.error().starts_with(s.path())) << r.error();
  }
  auto missing = read_grid_frequency_csv(s.path(), s.file("none.csv"), 0, 1, 1);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with(s.file("none.csv") + ": ")) << missing.error();
}

TEST(GridTable, LongLinesAreRefused) {
  orv::testing::ScratchFolder s("grid_long");
  // The four characters of 1,50 plus the padding make a line of exactly the limit, which is still
  // accepted. The padding also shows that spaces after a number are ignored.
  std::string ok = "time,f\n1,50" + std::string(kMaxCsvLineBytes - 4, ' ') + "\n";
  auto fits = grid(s, ok);
  EXPECT_TRUE(fits) << fits.error();
  // Here the padding alone fills the limit, so the line is four bytes too long, and the valid row
  // after it does not rescue the file.
  auto long_line = grid(s, "time,f\n1,50" + std::string(kMaxCsvLineBytes, ' ') + "\n2,50\n");
  ASSERT_FALSE(long_line);
  EXPECT_TRUE(long_line.error().ends_with("grid.csv: line 2 is longer than 64 KiB")) << long_line.error();
  // A mebibyte without any line feed stops at the limit, not at the end of the file.
  auto no_lf = grid(s, std::string(1 << 20, 'x'));
  ASSERT_FALSE(no_lf);
  EXPECT_TRUE(no_lf.error().ends_with("grid.csv: line 1 is longer than 64 KiB")) << no_lf.error();
}

TEST(CsvTable, RowsKeepTheirLineNumbers) {
  orv::testing::ScratchFolder s("csv_rows");
  auto rows = read_csv_table(s.path(), s.write("t.csv", "\xEF\xBB\xBF# stars\r\nName;DEC_deg,name\r\n\r\nVega, 38.78 ,\"Vega2\",extra\r\n  \r\nSirius\n"));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].line, 4u);
  // The later column of a repeated name wins; fields beyond the header are dropped.
  EXPECT_EQ((*rows)[0].fields, (std::map<std::string, std::string>{{"name", "Vega2"}, {"dec_deg", "38.78"}}));
  EXPECT_EQ((*rows)[1].line, 6u);
  // A short row leaves out the missing columns instead of storing empty text. The second name
  // column is missing here, so the first one keeps its value.
  EXPECT_EQ((*rows)[1].fields, (std::map<std::string, std::string>{{"name", "Sirius"}}));
  EXPECT_TRUE(read_csv_table(s.path(), s.write("h.csv", "a,b\n"))->empty());
  EXPECT_TRUE(read_csv_table(s.path(), s.write("e.csv", ""))->empty());
  // The byte 0xC3 opens a two-byte UTF-8 sequence, but the line ends before the second byte.
  auto bad = read_csv_table(s.path(), s.write("u.csv", "a\n\xc3\n"));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().ends_with("u.csv: line 2 is not valid UTF-8"));
}

// A required column tells a missing name from an unreadable value, and empty text counts as
// unreadable. An optional column takes the fallback for both missing and empty, but text that is
// present and malformed is still an error, so a typing mistake does not turn silently into the
// default.
TEST(CsvTable, NumericColumns) {
  CsvRow row{7, {{"a", "1.5"}, {"b", ""}, {"c", "1,5"}, {"d", "-inf"}, {"e", "+2e3"}}};
  EXPECT_EQ(*read_numeric_column("p", row, "a"), 1.5);
  EXPECT_EQ(*read_numeric_column("p", row, "e"), 2000);
  // Infinity is accepted at this level, so a caller that needs finite numbers or a range must
  // check for itself.
  EXPECT_TRUE(std::isinf(*read_numeric_column("p", row, "d")));
  EXPECT_EQ(read_numeric_column("p", row, "z").error(), "p: line 7: no z");
  EXPECT_EQ(read_numeric_column("p", row, "b").error(), "p: line 7: unreadable b");
  EXPECT_EQ(read_numeric_column("p", row, "c").error(), "p: line 7: unreadable c");
  EXPECT_EQ(*read_optional_numeric_column("p", row, "z", 4), 4);
  EXPECT_EQ(*read_optional_numeric_column("p", row, "b", 4), 4);
  EXPECT_EQ(read_optional_numeric_column("p", row, "c", 4).error(), "p: line 7: unreadable c");
}

TEST(StarCatalogue, RowsDefaultsAndErrors) {
  orv::testing::ScratchFolder s("stars");
  // Right ascension is wrapped into one turn: -10 becomes 350 and 720 becomes 0. Declination is
  // not wrapped, and its limit of -90 is included.
  auto stars = read_star_catalogue_csv(s.path(), s.write("s.csv", "name,ra_deg,dec_deg,pmra_mas_yr\nVega,279.23,38.78,\nX,-10,0,5\nY,720,-90,\n"));
  ASSERT_TRUE(stars) << stars.error();
  ASSERT_EQ(stars->size(), 3u);
  EXPECT_EQ((*stars)[0].name, "Vega");
  EXPECT_EQ((*stars)[0].pmra_mas_yr, 0);
  EXPECT_EQ((*stars)[0].pmdec_mas_yr, 0);
  // Neither the epoch nor the declination's proper motion has a column here, so both come from
  // their defaults.
  EXPECT_EQ((*stars)[0].epoch_jyear, 2000.0);
  EXPECT_EQ((*stars)[1].ra_deg, 350);
  EXPECT_EQ((*stars)[1].pmra_mas_yr, 5);
  EXPECT_EQ((*stars)[2].ra_deg, 0);
  EXPECT_EQ((*stars)[2].dec_deg, -90);
  struct Case {
    const char* text;
    const char* tail;
  } cases[] = {
      {"ra_deg,dec_deg\n1,2\n", "s.csv: line 2: no name"},
      {"name,ra_deg,dec_deg\n,1,2\n", "s.csv: line 2: no name"},
      {"name,ra_deg\nA,1\n", "s.csv: line 2: no dec_deg"},
      {"name,ra_deg,dec_deg\nA,x,91\n", "s.csv: line 2: declination out of range"},  // dec before ra
      {"name,ra_deg,dec_deg\nA,1,nan\n", "s.csv: line 2: declination out of range"},
      {"name,dec_deg\nA,1\n", "s.csv: line 2: no ra_deg"},
      {"name,ra_deg,dec_deg,pmdec_mas_yr\nA,1,2,fast\n", "s.csv: line 2: unreadable pmdec_mas_yr"},
      {"name,ra_deg,dec_deg,epoch_jyear\nA,1,2,J2000\n", "s.csv: line 2: unreadable epoch_jyear"},
  };
  for (const auto& c : cases) {
    auto r = read_star_catalogue_csv(s.path(), s.write("s.csv", c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().ends_with(c.tail)) << c.text << " -> " << r.error();
  }
}

TEST(EarthOrientation, Rows) {
  orv::testing::ScratchFolder s("eop");
  auto samples = read_earth_orientation_samples(s.path(),
      s.write("e.csv", "mjd,ut1_utc_s,time\n58849,-0.17,\n0,0.1,2020-01-02T00:00:00Z\n"));
  ASSERT_FALSE(samples);  // "time" is present on the first row, and empty
  EXPECT_TRUE(samples.error().ends_with("e.csv: line 2: unreadable time")) << samples.error();
  samples = read_earth_orientation_samples(s.path(), s.write("e.csv", "mjd,ut1_utc_s\n58849,-0.17\n"));
  ASSERT_TRUE(samples) << samples.error();
  // Day 40587 of the modified Julian date is 1970-01-01, so 58849 gives 18262 days times 86400 s.
  EXPECT_EQ(*samples, (std::vector<std::pair<double, double>>{{1577836800, -0.17}}));  // 2020-01-01T00:00:00Z
  samples = read_earth_orientation_samples(s.path(), s.write("e.csv", "time,mjd,ut1_utc_s\n2020-01-02T00:00:00Z,1,0.1\n5,1,0.2\n"));
  ASSERT_TRUE(samples) << samples.error();
  // The mjd value of 1 is ignored because a time is given, and the rows keep the order of the file
  // instead of being sorted.
  EXPECT_EQ(*samples, (std::vector<std::pair<double, double>>{{1577923200, 0.1}, {5, 0.2}}));
  struct Case {
    const char* text;
    const char* tail;
  } cases[] = {
      {"ut1_utc_s\n0.1\n", "e.csv: line 2: no time or mjd"},
      {"mjd,ut1_utc_s\nx,0.1\n", "e.csv: line 2: unreadable mjd"},
      {"time\n5\n", "e.csv: line 2: no ut1_utc_s"},
      {"time,ut1_utc_s\n5,0.1s\n", "e.csv: line 2: unreadable ut1_utc_s"},
  };
  for (const auto& c : cases) {
    auto r = read_earth_orientation_samples(s.path(), s.write("e.csv", c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_TRUE(r.error().ends_with(c.tail)) << c.text << " -> " << r.error();
  }
}

TEST(SampledSeries, BuildAndLookUp) {
  // The NaN time and the infinite value are dropped, the rest is sorted, and of the two samples at
  // 10 the first given is kept.
  auto series = series_from_samples({{10, 1}, {0, 0}, {13, 4}, {10, 9}, {NAN, 5}, {20, kInf}, {30, 30}}, 3);
  EXPECT_EQ(series.times, (std::vector<double>{0, 10, 13, 30}));
  EXPECT_EQ(series.values, (std::vector<double>{0, 1, 4, 30}));
  EXPECT_EQ(series_value_at(series, 30), 30);             // the last sample
  EXPECT_EQ(series_value_at(series, 10), 1);              // on a sample with a far neighbour
  // From 1 at time 10 to 4 at time 13, a third of the way gives 2. The gap of 3 s equals the
  // limit, so the limit is inclusive.
  EXPECT_EQ(series_value_at(series, 11), 2);              // interpolated within max_gap_s
  EXPECT_FALSE(series_value_at(series, 5));               // 10 s apart, limit 3
  EXPECT_FALSE(series_value_at(series, 20));              // 17 s apart
  EXPECT_FALSE(series_value_at(series, -1));
  EXPECT_FALSE(series_value_at(series, 31));
  EXPECT_FALSE(series_value_at(series, NAN));
  EXPECT_FALSE(series_value_at(SampledSeries{}, 0));
  auto pair = series_from_samples({{0, 0}, {3, 3}}, 2);
  EXPECT_FALSE(series_value_at(pair, 1.5));  // 3 s apart, limit 2
  // A time that falls exactly on a sample needs no neighbour, so it is answered although the gap
  // is too wide to interpolate.
  EXPECT_EQ(series_value_at(pair, 3), 3);
}

TEST(PickDistribution, Messages) {
  using K = DatasetFormat::Kind;
  ReferenceDataset d;
  d.id = "urn:d";
  EXPECT_EQ(pick_distribution(d, DatasetFormat::of(K::GridFrequencyCsv)).error(), "urn:d: no distribution");
  d.distribution = DatasetDistribution{DatasetDistribution::Remote{"https://x/"}};
  EXPECT_EQ(pick_distribution(d, DatasetFormat::of(K::GridFrequencyCsv)).error(), "urn:d: remote distribution, not fetched");
  // Formats of kind Other are told apart by their text, so urn:g does not match this urn:f; a
  // matching request returns the local path.
  d.distribution = DatasetDistribution{DatasetDistribution::Local{"/ws/a.csv", DatasetFormat{K::Other, "urn:f"}, "", std::nullopt}};
  EXPECT_EQ(pick_distribution(d, DatasetFormat::of(K::GridFrequencyCsv)).error(), "urn:d: distribution in another format");
  EXPECT_EQ(pick_distribution(d, DatasetFormat{K::Other, "urn:g"}).error(), "urn:d: distribution in another format");
  EXPECT_EQ(*pick_distribution(d, DatasetFormat{K::Other, "urn:f"}), "/ws/a.csv");
}

}  // namespace
}  // namespace orv::geocode
