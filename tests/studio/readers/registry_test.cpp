/*
 * Pins down how a reader's output becomes a Run and how a list of readers becomes a registry.
 * FixedReader hands back whatever it was built with, so what differs in the Run is the work of
 * run_reader: it takes over the reader's info and inputs, stamps the values and adds the declared
 * slots that were not reported. The registry tests pass such readers through filter_readers and
 * build_reader_registry, then list them with reader_infos, which puts the user entry last. The
 * remaining tests fix the digest of reader inputs and the order of sources taken from a structure
 * field.
 */
#include "studio/readers/registry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "studio/edition/edition.hpp"
#include "studio/readers/user_info.hpp"

namespace orv::studio {
namespace {

// Slots made here differ in their id alone, which is what the tests tell them apart by.
SlotSpec slot(std::string id) { return SlotSpec{std::move(id), "Label", "text", "Description.", std::nullopt, false}; }

// A reader whose info and output are fixed when it is made.
class FixedReader : public Reader {
 public:
  // The output is stored once and copied out by each run, so a test can compare the Run with what
  // it passed in. Without a third argument the reader reports an empty inputs text.
  FixedReader(ReaderInfo info, ReaderOutput output, std::string inputs = {})
      : info_(std::move(info)), output_(std::move(output)), inputs_(std::move(inputs)) {}
  const ReaderInfo& info() const override { return info_; }
  bool applies(const ReaderContext&) const override { return true; }
  std::string inputs(const ReaderContext&) const override { return inputs_; }
  ReaderOutput run(const ReaderContext&) const override { return output_; }

 private:
  ReaderInfo info_;
  ReaderOutput output_;
  std::string inputs_;
};

class ThrowingReader : public Reader {
 public:
  const ReaderInfo& info() const override { return info_; }
  bool applies(const ReaderContext&) const override { return true; }
  ReaderOutput run(const ReaderContext&) const override { throw std::runtime_error("broken"); }

 private:
  // One slot is declared, so a run_reader that swallowed the exception would have something to
  // fill in; the test expects the exception itself.
  ReaderInfo info_{"broken", "1", "Broken", "", {}, {}, {slot("b.x")}, false};
};

// The version "7" is checked again in RunTakesInfoInputsAndOutput, so the two must change
// together. Fields not set here keep their defaults.
ReaderInfo info_with(std::string id, std::vector<std::string> slots) {
  ReaderInfo info;
  info.id = std::move(id);
  info.version = "7";
  info.label = "Test";
  for (auto& s : slots) info.slots.push_back(slot(std::move(s)));
  return info;
}

// The report is left unset; a test that needs one adds it to the returned output.
ReaderOutput output_with(RunStatus status, std::optional<std::string> message, std::vector<SlotValue> values = {}) {
  ReaderOutput out;
  out.status = status;
  out.message = std::move(message);
  out.values = std::move(values);
  return out;
}

// One way a reader can finish without reporting a value: status and message go in, and reason is
// what each declared slot must then say. The name becomes part of the test's name, so GoogleTest
// accepts only letters, digits and underscores in it, and it must be unique in the suite.
struct Completion {
  std::string name;
  RunStatus status;
  std::optional<std::string> message;
  std::string reason;
};

class RunReaderCompletion : public ::testing::TestWithParam<Completion> {};

TEST_P(RunReaderCompletion, EveryDeclaredSlotGetsAnEmptyValueWithTheReason) {
  const Completion& c = GetParam();
  // Three slots are declared and none is reported, so all three values come from run_reader, in
  // the order of declaration.
  FixedReader reader(info_with("t", {"t.a", "t.b", "t.c"}), output_with(c.status, c.message));
  studio::Run run = run_reader(reader, ReaderContext{});

  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.message, c.message);
  ASSERT_EQ(run.values.size(), 3u);
  const char* order[] = {"t.a", "t.b", "t.c"};
  for (size_t i = 0; i < 3; ++i) {
    const SlotValue& v = run.values[i];
    EXPECT_EQ(v, empty_slot_value(order[i], "t", c.reason)) << v.slot;
  }
}

// The status decides first: Done gives the found-nothing text whatever the message says. Otherwise
// a message that is present becomes the reason as it stands, even an empty one, and only a missing
// message falls back to "the reader did not run".
INSTANTIATE_TEST_SUITE_P(
    Statuses, RunReaderCompletion,
    ::testing::Values(
        Completion{"DoneFoundNothing", RunStatus::Done, std::nullopt,
                   "the reader found nothing for this slot in the file"},
        // A done run's message is about the run, not the slots.
        Completion{"DoneWithMessage", RunStatus::Done, "all read", "the reader found nothing for this slot in the file"},
        Completion{"WaitingWithMessage", RunStatus::Waiting, "supply claim.place first", "supply claim.place first"},
        Completion{"WaitingWithoutMessage", RunStatus::Waiting, std::nullopt, "the reader did not run"},
        Completion{"UnavailableWithEmptyMessage", RunStatus::Unavailable, "", ""},
        Completion{"UnavailableWithoutMessage", RunStatus::Unavailable, std::nullopt, "the reader did not run"}),
    [](const auto& info) { return info.param.name; });

// Three reported values and one added make four. The slot a.x counts as reported although its
// value is empty, so it keeps its own reason, while a.y was not mentioned and gets the standard
// one. Both the reader name "someone" and the empty one are replaced by "a".
TEST(RunReader, OnlyUnreportedSlotsAreAppendedAndEveryValueIsStamped) {
  std::vector<SlotValue> reported = {
      empty_slot_value("extra.z", "someone", "not declared"),
      empty_slot_value("a.x", "someone", "the file has no x"),
      filled_slot_value("extra.z", "", text_value("twice"), Basis::Stated, 0),
  };
  FixedReader reader(info_with("a", {"a.x", "a.y"}), output_with(RunStatus::Done, std::nullopt, reported));
  studio::Run run = run_reader(reader, ReaderContext{});

  // The reader's values in its order (undeclared and repeated ones kept), then a.y.
  ASSERT_EQ(run.values.size(), 4u);
  EXPECT_EQ(run.values[0].slot, "extra.z");
  EXPECT_EQ(run.values[1].slot, "a.x");
  EXPECT_EQ(run.values[1].reason, "the file has no x");
  EXPECT_EQ(run.values[2].slot, "extra.z");
  EXPECT_EQ(run.values[2].state, SlotState::Filled);
  EXPECT_EQ(run.values[3], empty_slot_value("a.y", "a", "the reader found nothing for this slot in the file"));
  for (const auto& v : run.values) EXPECT_EQ(v.reader, "a");
}

TEST(RunReader, RunTakesInfoInputsAndOutput) {
  ReaderOutput out = output_with(RunStatus::Done, "fine");
  // The key z goes in before a to show that the report keeps the order it was built in; sorted
  // keys would write a first.
  out.report = core::OrderedJson{{"z", 1}, {"a", 2}};
  FixedReader reader(info_with("r", {}), out, "0123456789abcdef");
  studio::Run run = run_reader(reader, ReaderContext{});

  EXPECT_EQ(run.reader, "r");
  EXPECT_EQ(run.version, "7");
  EXPECT_EQ(run.inputs, "0123456789abcdef");
  EXPECT_EQ(run.message, "fine");
  ASSERT_TRUE(run.report.has_value());
  EXPECT_EQ(core::write_json(*run.report), R"({"z":1,"a":2})");
  EXPECT_TRUE(run.values.empty());
  // The time differs from run to run, so only a generous upper limit of ten seconds is checked.
  EXPECT_LT(run.elapsed_ms, 10000u);
}

// An exception is not turned into an Unavailable run, so whoever calls run_reader has to be ready
// for one.
TEST(RunReader, AFailureInsideTheReaderEscapes) {
  ThrowingReader reader;
  EXPECT_THROW(run_reader(reader, ReaderContext{}), std::runtime_error);
}

// Stand-ins for the eight readers of the fixed order.
ReaderList eight_readers() {
  ReaderList readers;
  for (const char* id : {"file", "text", "activity", "image", "media", "imprints", "pelk", "geocode"})
    readers.push_back(std::make_shared<const FixedReader>(info_with(id, {}), ReaderOutput{}));
  return readers;
}

// The ids stay in list order, so comparing two such lists checks order as well as membership.
std::vector<std::string> ids_of(const ReaderList& readers) {
  std::vector<std::string> ids;
  for (const auto& r : readers) ids.push_back(r->info().id);
  return ids;
}

// The wanted ids may come in any order, repeat or be unknown; kept is what must remain of
// eight_readers.
struct Filtering {
  std::string name;
  std::vector<std::string> wanted;
  std::vector<std::string> kept;
};

class EditionFilter : public ::testing::TestWithParam<Filtering> {};

TEST_P(EditionFilter, KeepsListedReadersInRegistryOrder) {
  EXPECT_EQ(ids_of(filter_readers(eight_readers(), GetParam().wanted)), GetParam().kept);
}

// An empty list means no filter at all, whereas a list holding nothing but unknown ids leaves no
// reader. Confusing the two would turn a misspelt edition into a full one.
INSTANTIATE_TEST_SUITE_P(
    Lists, EditionFilter,
    ::testing::Values(
        Filtering{"EmptyKeepsAll", {}, {"file", "text", "activity", "image", "media", "imprints", "pelk", "geocode"}},
        Filtering{"ListOrderDoesNotMatter", {"geocode", "file"}, {"file", "geocode"}},
        Filtering{"OnlyUnknownGivesNone", {"nonesuch"}, {}},
        Filtering{"UnknownIgnored", {"media", "nonesuch", "text"}, {"text", "media"}},
        Filtering{"RepeatedKeptOnce", {"pelk", "pelk"}, {"pelk"}},
        Filtering{"ComparedByteForByte", {"File", "text "}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(BuildReaderRegistry, FiltersMovesToolsInAndStartsWithEmptyCaches) {
  Tools tools;
  tools.pelk = FoundTool{"/opt/pelk/pelk", true};
  // The wanted ids are given back to front, so the result file, pelk shows that registry order
  // wins here too.
  auto registry = build_reader_registry(tools, eight_readers(), {"pelk", "file"});
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(ids_of(registry->readers), (std::vector<std::string>{"file", "pelk"}));
  EXPECT_EQ(registry->tools.pelk, tools.pelk);
  EXPECT_TRUE(registry->digest_cache.empty());
  EXPECT_TRUE(registry->structure_cache.empty());
  EXPECT_TRUE(registry->run_cache.empty());
  EXPECT_TRUE(registry->in_progress.empty());
}

// The last check pins the built-in list to seven ids. Geocode has a place in the fixed order but
// is not among them, so building it in means changing that check as well.
TEST(BuildReaderRegistry, BuiltInReadersFollowTheFixedOrderAndTheEdition) {
  const std::vector<std::string> fixed = {"file", "text", "activity", "image", "media", "imprints", "pelk", "geocode"};
  std::vector<std::string> builtin = ids_of(builtin_readers());
  ASSERT_FALSE(builtin.empty());
  EXPECT_EQ(builtin.front(), "file");
  // A subsequence of the fixed order: every id known, none out of place.
  size_t next = 0;
  // Each search starts one past the previous match: "file" at index 0 sets next to 1, then "text"
  // at index 1 sets it to 2. An id that repeats or comes too late in the list is therefore not
  // found in what remains.
  for (const auto& id : builtin) {
    auto at = std::find(fixed.begin() + static_cast<std::ptrdiff_t>(next), fixed.end(), id);
    ASSERT_NE(at, fixed.end()) << id << " is unknown or out of order";
    next = static_cast<size_t>(at - fixed.begin()) + 1;
  }
  // The standard edition lists every reader, so the built-in ones all stay, in their order.
  auto registry = build_reader_registry(Tools{});
  EXPECT_EQ(ids_of(registry->readers), builtin);
  EXPECT_EQ(builtin, (std::vector<std::string>{"file", "text", "activity", "image", "media", "imprints", "pelk"}));
}

TEST(ReaderInfos, RegistryReadersThenUser) {
  auto registry = build_reader_registry(Tools{}, eight_readers(), {"text", "geocode"});
  auto infos = reader_infos(*registry);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0]->id, "text");
  EXPECT_EQ(infos[1]->id, "geocode");
  // Addresses are compared, not contents: the entry must be the very object that user_reader_info
  // returns.
  EXPECT_EQ(infos[2], &user_reader_info());

  // The user entry does not depend on the filter, so it is still listed when no reader is left.
  auto none = build_reader_registry(Tools{}, eight_readers(), {"nonesuch"});
  auto only_user = reader_infos(*none);
  ASSERT_EQ(only_user.size(), 1u);
  EXPECT_EQ(only_user[0]->id, "user");
}

TEST(UserReaderInfo, DescribesTheSuppliedSlots) {
  const ReaderInfo& info = user_reader_info();
  EXPECT_EQ(info.id, "user");
  EXPECT_EQ(info.version, "1");
  EXPECT_EQ(info.label, "Supplied by a person");
  EXPECT_EQ(info.description,
            "Values a person entered. They enter the record with basis `supplied`, and readers that take them run on "
            "them.");
  EXPECT_EQ(info.kinds, all_file_kinds());
  EXPECT_TRUE(info.takes.empty());
  EXPECT_FALSE(info.slow);
  // The slots are compared whole and in order, so a changed word in a description fails here too.
  const std::vector<SlotSpec> expected = {
      {"claim.place", "Claimed place", "point",
       "Where someone says the recording was made: \"lat, lon\" or WKT POINT(lon lat).", std::nullopt, false},
      {"claim.radius_m", "Claimed radius", "number", "The radius of the claimed place.", "m", false},
      {"claim.from", "Claimed from", "datetime", "The earliest claimed instant of the first frame.", std::nullopt,
       false},
      {"claim.to", "Claimed to", "datetime", "The latest claimed instant of the first frame.", std::nullopt, false},
      {"note", "Note", "text", "Anything a person wants to record about the file.", std::nullopt, true},
  };
  EXPECT_EQ(info.slots, expected);
}

// Closing each text keeps the boundaries between texts in the digest. Without it "a", "b" and
// "ab", "" would both be hashed as ab; with it they become a0b0 and ab00, writing 0 for the zero
// byte. An empty text still adds its own zero byte, so one empty text, two of them and no text at
// all all differ.
TEST(InputsDigest, TextsAreClosedByAZeroByte) {
  EXPECT_EQ(inputs_digest({}), "e3b0c44298fc1c14");
  EXPECT_EQ(inputs_digest({"a", "b"}), "8fb20ef63ced4145");
  EXPECT_EQ(inputs_digest({"ab", ""}), "de82794c205e7b98");
  EXPECT_NE(inputs_digest({""}), inputs_digest({}));
  EXPECT_NE(inputs_digest({"", ""}), inputs_digest({""}));
}

// New sources go behind those the value already has: one slot source, two byte ranges and one part
// make four.
TEST(AttachFieldSources, RangesInOrderThenThePart) {
  StructureField field{"wav.sample_rate", 48000, std::nullopt, {{24, 28}, {40, 44}}, 3};
  SlotValue before = filled_slot_value("media.rate_hz", "", number_value(48000, "Hz"), Basis::Supplied, 1);
  before.sources.push_back(SlotSource{"file.format"});
  before.detail = "kept";

  SlotValue after = attach_field_sources(before, field);
  ASSERT_EQ(after.sources.size(), 4u);
  EXPECT_EQ(after.sources[0], Source(SlotSource{"file.format"}));
  EXPECT_EQ(after.sources[1], Source(BytesSource{24, 28, std::nullopt}));
  EXPECT_EQ(after.sources[2], Source(BytesSource{40, 44, std::nullopt}));
  EXPECT_EQ(after.sources[3], Source(PartSource{3}));
  // With the sources put back, equality shows that nothing else was touched, including the basis,
  // the depth and the detail.
  after.sources = before.sources;
  EXPECT_EQ(after, before);

  // A field without a part adds its ranges alone, and an empty slot value takes sources just as a
  // filled one does.
  StructureField loose{"x", 0, "text", {{0, 4}}, std::nullopt};
  SlotValue bare = attach_field_sources(empty_slot_value("x", "", "none"), loose);
  ASSERT_EQ(bare.sources.size(), 1u);
  EXPECT_EQ(bare.sources[0], Source(BytesSource{0, 4, std::nullopt}));
}

}  // namespace
}  // namespace orv::studio
