/*
 * Turns a text file into slot values. The bytes are read under a size cap, checked as UTF-8 and
 * counted, then searched with three compiled patterns for dates, coordinate pairs and web
 * addresses. Each match passes through a function of its own that checks or trims it, and is
 * collected up to a cap together with the byte range it came from. The search therefore runs on
 * the file's own UTF-8 bytes, never on a converted copy whose offsets would differ. Reading and
 * encoding problems become an unavailable output, while a failing pattern search throws.
 */
#include "studio/readers/text_reader.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "core/byte_reader.hpp"
#include "core/geo.hpp"
#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "studio/model/iso_datetime.hpp"

namespace orv::studio {

namespace {

// ICU runs a repeated \d or \s, and any {n,} count, with one backtracking
// frame per character, so a long run of digits or blanks overflows its stack.
// The same classes written as sets, and {3,} as {3} and *, match exactly the
// same text in constant stack.
constexpr std::string_view kDatePattern =
    R"(\b[\d]{4}-[\d]{2}-[\d]{2}(?:[T ][\d]{2}:[\d]{2}(?::[\d]{2}(?:\.[\d]+)?)?(?:Z|[+-][\d]{2}:?[\d]{2})?)?\b)";
// Both numbers need at least three decimals, which keeps out pairs such as "1.5, 2.25"; "48.8584,
// 2.2945" matches, with the latitude in group 1 and the longitude in group 2. The digit counts are
// only a first sieve, as the range is checked on the parsed numbers.
constexpr std::string_view kCoordinatePattern = R"((-?[\d]{1,2}\.[\d]{3}[\d]*)[\s]*,[\s]*(-?[\d]{1,3}\.[\d]{3}[\d]*))";
// White space, quotes, angle brackets, a backtick or a closing bracket ends the address, so the
// markup around it stays out. The patterns are compiled without flags, so only a lower-case scheme
// matches.
constexpr std::string_view kUrlPattern = R"(https?://[^\s<>"'`)\]}]+)";

// Fixes the unit to none, since no text slot has one.
SlotSpec catalogue_entry(std::string_view id, std::string_view label, std::string_view range, std::string_view description,
              bool multivalued) {
  return SlotSpec{std::string(id), std::string(label), std::string(range), std::string(description), std::nullopt,
                  multivalued};
}

ReaderInfo make_info() {
  ReaderInfo info;
  info.id = "text";
  info.version = "1";
  info.label = "Text";
  info.description =
      "Text read as UTF-8: lines, words, and the dates, coordinates and addresses written in it, each at its bytes.";
  info.kinds = all_file_kinds();
  // These ids must stay equal to the ones read_text_bytes writes: run_reader adds an empty value
  // for a declared slot that the output does not mention.
  info.slots = {
      catalogue_entry("text.encoding", "Encoding", "text", "The character encoding the bytes decode in.", false),
      catalogue_entry("text.lines", "Lines", "number", "Line count.", false),
      catalogue_entry("text.words", "Words", "number", "Runs of non-space characters.", false),
      catalogue_entry("text.date", "Date written", "datetime", "An ISO 8601 date or date-time written in the text.", true),
      catalogue_entry("text.coordinate", "Coordinate written", "point", "A decimal latitude, longitude pair written in the text.",
           true),
      catalogue_entry("text.url", "Address written", "text", "An http(s) address written in the text.", true),
  };
  return info;
}

// The patterns are fixed texts: compiled once, shared read-only by every run
// (each run makes its own matcher).
std::unique_ptr<icu::RegexPattern> compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))), 0,
      where, status));
  // The patterns are constants, so a failure here is a programming mistake and not a matter of the
  // file being read; hence a logic_error.
  if (U_FAILURE(status) || !compiled) throw std::logic_error("a text reader pattern does not compile");
  return compiled;
}

struct Patterns {
  std::unique_ptr<icu::RegexPattern> date = compile(kDatePattern);
  std::unique_ptr<icu::RegexPattern> coordinate = compile(kCoordinatePattern);
  std::unique_ptr<icu::RegexPattern> url = compile(kUrlPattern);
};

const Patterns& patterns() {
  // Compiled on first use. The language runs this initialisation once even when several threads
  // arrive together, and tries it again on the next call if it threw.
  static const Patterns compiled;
  return compiled;
}

// A half-open byte range: end is one past the last byte, so the length is end - start.
struct Span {
  uint64_t start = 0;
  uint64_t end = 0;
};

// One match: the whole and its groups, as byte offsets.
struct Match {
  Span whole;
  // for_each_match fills the first group_count entries, so that count must not exceed two; the
  // others stay at 0, 0.
  Span groups[2];
};

// Every non-overlapping match from left to right. The UTF-8 text gives native
// indexes that are byte offsets.
void for_each_match(const icu::RegexPattern& pattern, std::string_view text, int group_count,
                    const std::function<void(const Match&)>& each) {
  UErrorCode status = U_ZERO_ERROR;
  // The UText reads the caller's bytes in place, so text must stay alive until the search is over.
  UText* input = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("the text cannot be searched");
  // Declared before the matcher so that it is destroyed after it; the matcher must not outlive the
  // input it reads.
  std::unique_ptr<UText, decltype(&utext_close)> close_input(input, &utext_close);
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
  if (U_FAILURE(status) || !matcher) throw std::runtime_error("the text cannot be searched");
  matcher->reset(input);
  // A failed search ends this loop just as running out of matches does; only the status check
  // after the loop tells the two apart.
  while (matcher->find(status) && U_SUCCESS(status)) {
    Match m;
    m.whole = {static_cast<uint64_t>(matcher->start64(status)), static_cast<uint64_t>(matcher->end64(status))};
    for (int g = 0; g < group_count; ++g)
      m.groups[g] = {static_cast<uint64_t>(matcher->start64(g + 1, status)),
                     static_cast<uint64_t>(matcher->end64(g + 1, status))};
    // Keeps a match whose offsets could not all be read from reaching the callback.
    if (U_FAILURE(status)) break;
    each(m);
  }
  if (U_FAILURE(status)) throw std::runtime_error("the text search failed");
}

std::string_view slice(const core::ByteReader& bytes, Span span) {
  return bytes.text(span.start, span.end - span.start).value_or(std::string_view{});
}

// The reader id stays empty because run_reader stamps it. The span must hold offsets into the
// file's own bytes, as it becomes the value's source.
SlotValue at_bytes(std::string_view slot, Value value, Span span) {
  SlotValue v = filled_slot_value(slot, "", std::move(value), Basis::Derived, 1);
  v.sources.push_back(BytesSource{span.start, span.end, std::nullopt});
  return v;
}

// Collects one slot's occurrences: the first 200 are kept, the rest counted.
struct Occurrences {
  std::vector<SlotValue> kept;
  size_t total = 0;
  void add(SlotValue v) {
    // The total goes up even when the value is dropped: after 203 calls, 200 values are kept and
    // total is 203.
    if (total++ < kTextOccurrenceCap) kept.push_back(std::move(v));
  }
};

std::optional<SlotValue> text_date_occurrence(const core::ByteReader& bytes, const Match& m) {
  std::string_view written = slice(bytes, m.whole);
  // The pattern checks only the shape, which "2024-13-40" also has, so the parser has the last
  // word. What it refuses is neither listed nor counted.
  auto seconds = parse_iso_datetime(written);
  if (!seconds) return std::nullopt;
  // A plain YYYY-MM-DD is exactly ten characters, so anything longer carries a time. A date alone
  // is kept as its text, so that no time of day is made up for it; the parsed seconds then serve
  // only as a check.
  bool date_alone = written.size() <= 10;
  SlotValue v = at_bytes("text.date", date_alone ? text_value(std::string(written)) : time_value(*seconds), m.whole);
  // The hyphen search starts at index 10, past the two in the date. "2024-05-01T10:00-02:00" has
  // its offset sign at index 16, while "2024-05-01T10:00" has none and is noted as read as UTC.
  bool no_offset = !date_alone && written.back() != 'Z' && written.find('+') == std::string_view::npos &&
                   written.find('-', 10) == std::string_view::npos;
  v.detail = no_offset ? "no offset written; read as UTC" : "as written";
  return v;
}

std::optional<SlotValue> text_coordinate_occurrence(const core::ByteReader& bytes, const Match& m) {
  core::DecimalOptions plain;
  plain.allow_special = false;
  auto lat = core::parse_decimal(slice(bytes, m.groups[0]), plain);
  auto lon = core::parse_decimal(slice(bytes, m.groups[1]), plain);
  // The pattern lets through latitudes up to 99 and longitudes up to 999 degrees, so the numbers
  // themselves must still pass the range check; a refused pair is not counted.
  if (!lat || !lon || !core::is_valid_lat_lon(*lat, *lon)) return std::nullopt;
  SlotValue v = at_bytes("text.coordinate", PointValue{*lat, *lon}, m.whole);
  v.detail = "read as latitude, longitude in decimal degrees";
  return v;
}

SlotValue text_url_occurrence(const core::ByteReader& bytes, const Match& m) {
  std::string_view written = slice(bytes, m.whole);
  // An address at the end of a clause picks up its punctuation. The span shrinks with the text: a
  // match over bytes 100 to 120 that ends in ".," gives a value at 100 to 118.
  while (!written.empty() && std::string_view(".,:;").find(written.back()) != std::string_view::npos)
    written.remove_suffix(1);
  return at_bytes("text.url", text_value(std::string(written)), {m.whole.start, m.whole.start + written.size()});
}

void text_occurrence_list(std::vector<SlotValue>& values, std::string_view slot, Occurrences& found) {
  for (auto& v : found.kept) values.push_back(std::move(v));
  // With 203 found, the 200 kept values are followed by one empty value that says 3 more are not
  // listed. Nothing is added here for a total of zero; the caller does that.
  if (found.total > kTextOccurrenceCap)
    values.push_back(empty_slot_value(
        slot, "", fmt::format("{} more occurrences are not listed", found.total - kTextOccurrenceCap)));
}

uint64_t count_lines(std::string_view text) {
  auto feeds = static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  // Counts a last line that has no line feed: "a\nb" and "a\nb\n" both give 2, and an empty text
  // gives 0.
  if (!text.empty() && text.back() != '\n') ++feeds;
  return feeds;
}

uint64_t count_words(std::string_view text) {
  uint64_t words = 0;
  bool in_word = false;
  size_t pos = 0;
  while (pos < text.size()) {
    // next_code_point moves pos forward, so a space of several bytes is judged as one character. A
    // word is counted where it begins, so "a  b" gives 2 however wide the gap.
    bool space = core::is_white_space(core::next_code_point(text, pos));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

}  // namespace

const ReaderInfo& text_reader_info() {
  static const ReaderInfo info = make_info();
  return info;
}

const ReaderInfo& TextReader::info() const { return text_reader_info(); }

bool TextReader::applies(const ReaderContext& context) const {
  return context.file.is_text && context.file.kind == FileKind::Text;
}

ReaderOutput TextReader::run(const ReaderContext& context) const {
  constexpr std::string_view kTooLarge = "larger than 32 MiB; the text is not read";
  // The recorded size turns a large file away before it is opened; a file of exactly the limit is
  // still read.
  if (context.file.size > kTextReadLimit) return unavailable_output(std::string(kTooLarge));
  auto file = platform::OpenFile::open_canonical(context.path);
  if (!file) return unavailable_output(file.error());
  auto bytes = file->read_all_capped(kTextReadLimit);
  if (!bytes) return unavailable_output(bytes.error());
  // The file may have grown since its entry was made.
  if (bytes->size() > kTextReadLimit) return unavailable_output(std::string(kTooLarge));
  return read_text_bytes(*bytes);
}

ReaderOutput read_text_bytes(std::string_view text) {
  // One bad sequence refuses the whole text before any slot is made, so the counting and searching
  // below only ever see valid UTF-8.
  core::Utf8Check check = core::check_utf8(text);
  if (check.status != core::Utf8Status::valid)
    return unavailable_output(fmt::format("not UTF-8 after byte {}", check.error_offset));

  const core::ByteReader bytes(text);
  const Span whole{0, text.size()};
  // The mark changes only the encoding's name. Its three bytes stay in the text, because removing
  // them would shift every offset away from the file's.
  const bool bom = text.starts_with("\xEF\xBB\xBF");

  ReaderOutput out;
  out.status = RunStatus::Done;
  out.values.push_back(at_bytes("text.encoding", text_value(bom ? "UTF-8 with byte-order mark" : "UTF-8"), whole));
  out.values.push_back(at_bytes("text.lines", number_value(static_cast<double>(count_lines(text))), whole));
  out.values.push_back(at_bytes("text.words", number_value(static_cast<double>(count_words(text))), whole));

  const Patterns& p = patterns();
  Occurrences dates, coordinates, urls;
  for_each_match(*p.date, text, 0, [&](const Match& m) {
    if (auto v = text_date_occurrence(bytes, m)) dates.add(std::move(*v));
  });
  for_each_match(*p.coordinate, text, 2, [&](const Match& m) {
    if (auto v = text_coordinate_occurrence(bytes, m)) coordinates.add(std::move(*v));
  });
  for_each_match(*p.url, text, 0, [&](const Match& m) { urls.add(text_url_occurrence(bytes, m)); });

  text_occurrence_list(out.values, "text.date", dates);
  text_occurrence_list(out.values, "text.coordinate", coordinates);
  text_occurrence_list(out.values, "text.url", urls);
  // The totals count accepted occurrences, so a text whose matches were all refused gets this note
  // too. Each of the three slots thus ends up with at least one value.
  if (dates.total == 0) out.values.push_back(empty_slot_value("text.date", "", "no ISO 8601 date in the text"));
  if (coordinates.total == 0)
    out.values.push_back(empty_slot_value("text.coordinate", "", "no decimal coordinate pair in the text"));
  if (urls.total == 0) out.values.push_back(empty_slot_value("text.url", "", "no http(s) address in the text"));
  return out;
}

}  // namespace orv::studio
