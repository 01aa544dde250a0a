/*
 * Checks what the text reader finds in a file: its encoding, its line and word counts, and the
 * dates, coordinate pairs and web addresses written in it. Most tests call read_text_bytes on a
 * string, which leaves out the file system; those on size, missing files and complete runs go
 * through TextReader or run_reader with a context from text_context. Found values are checked
 * together with their byte range, since the offsets count UTF-8 bytes and not characters. Values
 * leave the reader without a reader name, and run_reader stamps it.
 */
#include "studio/readers/text_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

// The size is passed in rather than taken from the file, so a test can give the reader an entry
// that disagrees with the disk.
ReaderContext text_context(const std::string& path, uint64_t size) {
  ReaderContext c;
  c.path = path;
  c.file.path = "notes.txt";
  c.file.name = "notes.txt";
  c.file.size = size;
  c.file.kind = FileKind::Text;
  c.file.format = "utf-8";
  c.file.media_type = "text/plain";
  c.file.is_text = true;
  return c;
}

// The pointers lead into out.values, so out must outlive them and must not be changed while they
// are in use.
std::vector<const SlotValue*> slot_values(const ReaderOutput& out, std::string_view slot) {
  std::vector<const SlotValue*> found;
  for (const auto& v : out.values)
    if (v.slot == slot) found.push_back(&v);
  return found;
}

// A wrong count is reported but does not stop the test, so an empty static value is returned when
// nothing was found. Otherwise the reference leads into out and lasts only as long as it does.
const SlotValue& only(const ReaderOutput& out, std::string_view slot) {
  auto found = slot_values(out, slot);
  EXPECT_EQ(found.size(), 1u) << slot;
  static const SlotValue none;
  return found.empty() ? none : *found[0];
}

// The value must be present and hold a number; std::get throws on another alternative.
double number_of(const SlotValue& v) { return std::get<NumberValue>(*v.value).value; }

// The end is exclusive: the ten bytes of a date starting at 3 are 3 to 13.
std::vector<Source> bytes_at(uint64_t start, uint64_t end) { return {BytesSource{start, end, std::nullopt}}; }

TEST(TextReaderInfo, DescriptorAndApplies) {
  TextReader reader;
  const ReaderInfo& info = reader.info();
  EXPECT_EQ(info.id, "text");
  EXPECT_EQ(info.version, "1");
  EXPECT_EQ(info.label, "Text");
  EXPECT_EQ(info.kinds, all_file_kinds());
  EXPECT_FALSE(info.slow);
  std::vector<std::string> ids;
  // Packs each slot into one text, with a star for a slot that may have several values, so a
  // single comparison covers ids, flags, ranges and order.
  for (const auto& s : info.slots) ids.push_back(s.id + (s.multivalued ? "*" : "") + ":" + s.range);
  EXPECT_EQ(ids, (std::vector<std::string>{"text.encoding:text", "text.lines:number", "text.words:number",
                                           "text.date*:datetime", "text.coordinate*:point", "text.url*:text"}));

  ReaderContext c = text_context("/x", 1);
  EXPECT_TRUE(reader.applies(c));
  // Both conditions are needed: here is_text is still true and the kind alone rules the file out,
  // while the next case keeps the kind and clears is_text.
  c.file.kind = FileKind::Activity;  // GPX is text but an activity file
  EXPECT_FALSE(reader.applies(c));
  c = text_context("/x", 1);
  c.file.is_text = false;
  EXPECT_FALSE(reader.applies(c));
  EXPECT_EQ(reader.inputs(c), "");
}

// Lines are the line feeds, plus one if text follows the last of them: "a\nb" has one line feed
// and a tail, so 2, while "a\n" has 1. Words are runs of characters between Unicode White_Space.
// U+2028 parts words without ending a line, and a byte-order mark is no white space, so alone it
// counts as one word on one line.
TEST(TextReaderCounts, LinesAndWords) {
  struct Case {
    std::string text;
    double lines;
    double words;
  };
  const std::vector<Case> cases = {
      {"", 0, 0},
      {"a", 1, 1},
      {"a\n", 1, 1},
      {"\n", 1, 0},
      {"a\nb", 2, 2},
      {"\r\n\r\n", 2, 0},
      {"one\rtwo", 1, 2},  // a lone CR ends no line
      {"\xEF\xBB\xBF", 1, 1},
      {"\xEF\xBB\xBF\nword", 2, 2},
      {"a\u3000b\u00a0c\u2028d", 1, 4},
      {"a\u200bb", 1, 1},  // zero width space is not White_Space
      {"  lead and trail  \n\n", 2, 3},
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_text_bytes(c.text);
    ASSERT_EQ(out.status, RunStatus::Done);
    EXPECT_EQ(number_of(only(out, "text.lines")), c.lines) << "lines of \"" << c.text << "\"";
    EXPECT_EQ(number_of(only(out, "text.words")), c.words) << "words of \"" << c.text << "\"";
    EXPECT_EQ(only(out, "text.lines").sources, bytes_at(0, c.text.size()));
  }
}

// The encoding and both counts are filled even for no bytes at all, with 0 as a real count. The
// other three slots each get one empty value saying what was not found, which makes six in all.
TEST(TextReaderCounts, EmptyTextGivesTheThreeAbsentEntries) {
  ReaderOutput out = read_text_bytes("");
  ASSERT_EQ(out.values.size(), 6u);
  EXPECT_EQ(out.values[0].value, Value(TextValue{"UTF-8"}));
  EXPECT_EQ(out.values[1].value, Value(NumberValue{0, std::nullopt}));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out.values[i].state, SlotState::Filled);
    EXPECT_EQ(out.values[i].basis, Basis::Derived);
    EXPECT_EQ(out.values[i].depth, 1u);
    // The reader name is still empty at this stage because read_text_bytes is called without
    // run_reader.
    EXPECT_EQ(out.values[i].reader, "");
  }
  EXPECT_EQ(out.values[3], empty_slot_value("text.date", "", "no ISO 8601 date in the text"));
  EXPECT_EQ(out.values[4], empty_slot_value("text.coordinate", "", "no decimal coordinate pair in the text"));
  EXPECT_EQ(out.values[5], empty_slot_value("text.url", "", "no http(s) address in the text"));
  EXPECT_FALSE(out.message);
  EXPECT_FALSE(out.report);
}

TEST(TextReaderCounts, ByteOrderMarkIsNamedAndCounted) {
  ReaderOutput out = read_text_bytes("\xEF\xBB\xBFhi");
  EXPECT_EQ(only(out, "text.encoding").value, Value(TextValue{"UTF-8 with byte-order mark"}));
  // The mark belongs to the range: its three bytes and the two letters make 0 to 5.
  EXPECT_EQ(only(out, "text.encoding").sources, bytes_at(0, 5));
}

// The number is how many bytes ahead of the first faulty sequence are good, so "ab" followed by a
// lone lead byte gives 2. Overlong forms and encoded surrogates are refused as well, and no values
// are returned, not even for the good part.
TEST(TextReaderFailures, NotUtf8) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"abcde\xFF rest", "not UTF-8 after byte 5"},
      {"ab\xC3", "not UTF-8 after byte 2"},  // cut off at the end
      {"\xC0\x80", "not UTF-8 after byte 0"},
      {"ok \xED\xA0\x80", "not UTF-8 after byte 3"},  // a surrogate
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_text_bytes(c.bytes);
    EXPECT_EQ(out.status, RunStatus::Unavailable);
    EXPECT_EQ(out.message, c.message);
    EXPECT_TRUE(out.values.empty());
  }
}

// The reader reports no values for such bytes, so the six empty ones are added by run_reader,
// which takes the message as their reason.
TEST(TextReaderFailures, RunReaderEmptiesEverySlotWithTheMessage) {
  ScratchFolder folder("text_bad");
  std::string path = folder.write("bad.txt", "abcde\xFF");
  orv::studio::Run run = run_reader(TextReader(), text_context(path, 6));
  EXPECT_EQ(run.status, RunStatus::Unavailable);
  ASSERT_EQ(run.values.size(), 6u);
  for (const auto& v : run.values) {
    EXPECT_EQ(v.state, SlotState::Empty);
    EXPECT_EQ(v.reason, "not UTF-8 after byte 5");
    EXPECT_EQ(v.reader, "text");
  }
}

// The limit is inclusive: a file of exactly kTextReadLimit bytes is read to its end, and a single
// byte more is refused.
TEST(TextReaderFailures, SizeCapAndOneByteMore) {
  ScratchFolder folder("text_cap");
  std::string at_cap = folder.sparse("cap.txt", kTextReadLimit);
  ReaderOutput read = TextReader().run(text_context(at_cap, kTextReadLimit));
  EXPECT_EQ(read.status, RunStatus::Done);
  EXPECT_EQ(only(read, "text.encoding").sources, bytes_at(0, kTextReadLimit));

  std::string over = folder.sparse("over.txt", kTextReadLimit + 1);
  ReaderOutput refused = TextReader().run(text_context(over, kTextReadLimit + 1));
  EXPECT_EQ(refused.status, RunStatus::Unavailable);
  EXPECT_EQ(refused.message, "larger than 32 MiB; the text is not read");
  EXPECT_TRUE(refused.values.empty());

  // An entry made before the file grew does not let it through.
  ReaderOutput grown = TextReader().run(text_context(over, 10));
  // The entry claims 10 bytes, so checking its size alone would let the file in; the limit has to
  // hold for what is really on disk.
  EXPECT_EQ(grown.message, "larger than 32 MiB; the text is not read");
}

// The file gone.txt is not written, so opening it fails. The wording comes from the system and
// differs between platforms, which is why only its presence is checked.
TEST(TextReaderFailures, UnreadableFileGivesTheSystemText) {
  ScratchFolder folder("text_missing");
  ReaderOutput out = TextReader().run(text_context(folder.file("gone.txt"), 3));
  EXPECT_EQ(out.status, RunStatus::Unavailable);
  ASSERT_TRUE(out.message);
  EXPECT_FALSE(out.message->empty());
  EXPECT_TRUE(out.values.empty());
}

// A date without a time stays text, since it names no instant. A time becomes epoch seconds with
// its offset taken off: 12:00 UTC is 1794744000, so 12:00 at +02:00 is 7200 less and 12:00 at
// -0130 is 5400 more.
TEST(TextReaderDates, ValuesAndDetails) {
  struct Case {
    std::string text;
    Value value;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"2026-11-15", TextValue{"2026-11-15"}, "as written"},
      {"2026-11-15T12:00", time_value(1794744000), "no offset written; read as UTC"},
      {"2026-11-15 12:00:00+02:00", time_value(1794736800), "as written"},
      {"2026-11-15T12:00:00Z", time_value(1794744000), "as written"},
      {"2026-11-15T12:00:00.250-0130", time_value(1794749400.25), "as written"},
      {"2026-11-15T12:00:07.5", time_value(1794744007.5), "no offset written; read as UTC"},
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_text_bytes("on " + c.text + " we met");
    const SlotValue& v = only(out, "text.date");
    EXPECT_EQ(v.value, c.value) << c.text;
    EXPECT_EQ(v.detail, c.detail) << c.text;
    // The lead-in "on " is three bytes long, hence the start at 3.
    EXPECT_EQ(v.sources, bytes_at(3, 3 + c.text.size())) << c.text;
    EXPECT_EQ(v.basis, Basis::Derived);
    EXPECT_EQ(v.depth, 1u);
  }
}

TEST(TextReaderDates, UnreadableDatesAreDropped) {
  // Months 13 and 0 have the right shape but name no month, and the third text writes 2026-11-15
  // in Arabic-Indic digits, which are not taken as digits here.
  for (std::string text : {"2026-13-15", "2026-00-10", "\u0662\u0660\u0662\u0666-\u0661\u0661-\u0661\u0665"}) {
    ReaderOutput out = read_text_bytes(text);
    EXPECT_EQ(only(out, "text.date"), empty_slot_value("text.date", "", "no ISO 8601 date in the text")) << text;
  }
}

// A date counts only if no letter, digit or underscore touches it. Before a blank the search can
// fall back from a spoilt time to the date alone, but not before a T, because T is itself a
// letter. Starts are byte offsets, so Ж and a blank put the date at 3.
TEST(TextReaderDates, WordBoundaries) {
  struct Case {
    std::string text;
    std::optional<uint64_t> start;  // of the date found, if any
  };
  const std::vector<Case> cases = {
      {"x2026-11-15", std::nullopt},
      {"2026-11-15x", std::nullopt},
      {"_2026-11-15", std::nullopt},
      {"12026-11-15", std::nullopt},
      {"\u00e92026-11-15", std::nullopt},          // é is a letter
      {"2026-11-15\u00e9", std::nullopt},
      {"\u65e5\u4ed82026-11-15", std::nullopt},    // so are CJK ideographs
      {"\u0416 2026-11-15.", 3},                   // Ж, a blank, then the date
      {"(2026-11-15)", 1},
      {"2026-11-15T10:00x", std::nullopt},         // no boundary after the time, none before the T
      {"2026-11-15 10:00x", 0},                    // the time is not taken, the date is
      {"\u00bb2026-11-15\u00ab", 2},               // quotation marks are no word characters
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_text_bytes(c.text);
    const SlotValue& v = only(out, "text.date");
    if (!c.start) {
      EXPECT_EQ(v.state, SlotState::Empty) << c.text;
      continue;
    }
    ASSERT_EQ(v.state, SlotState::Filled) << c.text;
    EXPECT_EQ(v.value, Value(TextValue{"2026-11-15"})) << c.text;
    EXPECT_EQ(v.sources, bytes_at(*c.start, *c.start + 10)) << c.text;
  }
}

TEST(TextReaderDates, CapOfTwoHundred) {
  auto dates = [](int n) {
    std::string text;
    // The day runs from 1 to 28 and is padded to two digits, so each date is valid and each line
    // is 11 bytes long: i = 8 gives 09 and i = 9 gives 10.
    for (int i = 0; i < n; ++i) text += "2024-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "\n";
    return text;
  };
  ReaderOutput many = read_text_bytes(dates(250));
  auto found = slot_values(many, "text.date");
  ASSERT_EQ(found.size(), 201u);
  for (size_t i = 0; i < 200; ++i) EXPECT_EQ(found[i]->state, SlotState::Filled);
  // The entry after the 200 listed dates is an empty value that carries the count left over, 250 -
  // 200 = 50.
  EXPECT_EQ(*found[200], empty_slot_value("text.date", "", "50 more occurrences are not listed"));
  EXPECT_EQ(found[199]->sources, bytes_at(199 * 11, 199 * 11 + 10));

  // Exactly 200 dates fill the list without a closing entry, as nothing was left out.
  ReaderOutput exact = read_text_bytes(dates(200));
  found = slot_values(exact, "text.date");
  ASSERT_EQ(found.size(), 200u);
  EXPECT_EQ(found.back()->state, SlotState::Filled);
}

// Two decimals are too few and three are enough. The limits of 90 and 180 degrees are themselves
// allowed, but 180.0001 is not. Unlike a date, a pair needs no boundary in front: in
// "1052.5200,13.4050" the match starts at byte 2 and reads 52.52.
TEST(TextReaderCoordinates, PairsAndRanges) {
  struct Case {
    std::string text;
    std::optional<PointValue> point;
    uint64_t start = 0;
    uint64_t end = 0;
  };
  const std::vector<Case> cases = {
      {"52.5200, 13.4050", PointValue{52.52, 13.405}, 0, 16},
      {"52.52, 13.40", std::nullopt},
      {"91.0000, 10.0000", std::nullopt},
      {"45.0000, 180.0001", std::nullopt},
      {"1052.5200,13.4050", PointValue{52.52, 13.405}, 2, 17},
      {"at -90.000 ,\t-180.000!", PointValue{-90, -180}, 3, 21},
      {"\u0665\u0662.\u0665\u0662\u0660\u0660, 13.4050", std::nullopt},  // Arabic-Indic digits do not read
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_text_bytes(c.text);
    const SlotValue& v = only(out, "text.coordinate");
    if (!c.point) {
      EXPECT_EQ(v, empty_slot_value("text.coordinate", "", "no decimal coordinate pair in the text")) << c.text;
      continue;
    }
    EXPECT_EQ(v.value, Value(*c.point)) << c.text;
    EXPECT_EQ(v.detail, "read as latitude, longitude in decimal degrees");
    EXPECT_EQ(v.sources, bytes_at(c.start, c.end)) << c.text;
  }
}

// The first pair takes 16 bytes and " then " another 6, so the second starts at 22 and ends at 37.
// The dropped pair leaves no entry of its own, which is why a single value is expected.
TEST(TextReaderCoordinates, DroppedPairsDoNotHideLaterOnes) {
  ReaderOutput out = read_text_bytes("91.0000, 10.0000 then 48.8566, 2.3522");
  const SlotValue& v = only(out, "text.coordinate");
  EXPECT_EQ(v.value, Value(PointValue{48.8566, 2.3522}));
  EXPECT_EQ(v.sources, bytes_at(22, 37));
}

// Closing brackets and quotes end an address, and the marks . , ; : are cut from its end. No
// boundary is needed in front, so the address after the two-byte é starts at 2, and accented
// letters inside it are kept.
TEST(TextReaderUrls, TrailingPunctuationAndBrackets) {
  struct Case {
    std::string text;
    std::string url;
    uint64_t start;
  };
  const std::vector<Case> cases = {
      {"See https://example.org/a.", "https://example.org/a", 4},
      {"(see http://x.org/p)", "http://x.org/p", 5},
      {"https://x.org/a.,;:", "https://x.org/a", 0},
      {"<https://x.org/b>", "https://x.org/b", 1},
      {"href=\"https://x.org/q?a=1&b=2\"", "https://x.org/q?a=1&b=2", 6},
      {"[https://x.org/c] and {https://x.org/d}", "https://x.org/c", 1},
      {"\u00e9https://x.org/\u00e9t\u00e9 ok", "https://x.org/\u00e9t\u00e9", 2},
  };
  for (const auto& c : cases) {
    ReaderOutput out = read_text_bytes(c.text);
    // One case holds two addresses, so the first is picked from the list instead of asking for a
    // single value.
    auto found = slot_values(out, "text.url");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0]->value, Value(TextValue{c.url})) << c.text;
    EXPECT_EQ(found[0]->sources, bytes_at(c.start, c.start + c.url.size())) << c.text;
    EXPECT_FALSE(found[0]->detail);
  }
  EXPECT_EQ(only(read_text_bytes("ftp://x.org and http:// alone"), "text.url").state, SlotState::Empty);
}

TEST(TextReaderRun, LongRunsOfDigitsAndBlanksAreSearchedToTheEnd) {
  // Millions of digits in a fraction and of blanks inside a pair: the search
  // must neither give up nor fail.
  std::string digits(4 << 20, '7');
  // Each run is 4 << 20 = 4194304 characters long.
  std::string blanks(4 << 20, ' ');
  std::string text = "2026-11-15T12:00:00." + digits + "Z 12.123" + blanks + ",\t-45." + digits + " x";
  ReaderOutput out = read_text_bytes(text);
  ASSERT_EQ(out.status, RunStatus::Done);
  const SlotValue& date = only(out, "text.date");
  ASSERT_EQ(date.state, SlotState::Filled);
  // A double near 1.8e9 has steps of about 2.4e-7, so the fraction .777... can be checked only to
  // about a millionth.
  EXPECT_NEAR(std::get<TimeValue>(*date.value).epoch_s, 1794744000.7777777, 1e-6);
  // The date ends after 20 bytes up to the decimal point, the digits and the Z. One blank later,
  // at 22 plus the digits, the pair starts, and it runs to the last two bytes, " x".
  EXPECT_EQ(date.sources, bytes_at(0, 21 + digits.size()));
  const SlotValue& pair = only(out, "text.coordinate");
  ASSERT_EQ(pair.state, SlotState::Filled);
  uint64_t pair_at = 22 + digits.size();
  EXPECT_EQ(pair.sources, bytes_at(pair_at, text.size() - 2));
  EXPECT_NEAR(std::get<PointValue>(*pair.value).lat, 12.123, 1e-12);
  EXPECT_NEAR(std::get<PointValue>(*pair.value).lon, -45.7777777, 1e-6);
}

// Follows one file from disk to a complete run. Each kind of find occurs once, so the six values
// are all filled and keep the order in which the slots are declared.
TEST(TextReaderRun, ValuesInOrderAndStamped) {
  ScratchFolder folder("text_run");
  std::string text = "Met 2026-11-15 at 52.5200, 13.4050, see https://example.org.\n";
  std::string path = folder.write("notes.txt", text);
  orv::studio::Run run = run_reader(TextReader(), text_context(path, text.size()));
  EXPECT_EQ(run.status, RunStatus::Done);
  EXPECT_FALSE(run.message);
  std::vector<std::string> slots;
  for (const auto& v : run.values) {
    slots.push_back(v.slot);
    EXPECT_EQ(v.reader, "text");
    EXPECT_EQ(v.state, SlotState::Filled) << v.slot;
  }
  EXPECT_EQ(slots, (std::vector<std::string>{"text.encoding", "text.lines", "text.words", "text.date",
                                             "text.coordinate", "text.url"}));
}

}  // namespace
}  // namespace orv::studio
