/*
 * Tests how a workspace file becomes a record: its entry, digest, structure and one run for each
 * reader that applies, then a user run if values were supplied for that digest. Stub readers
 * count, block or throw, which shows when a run comes from the cache. With the last argument of
 * assemble_record false, an uncached slow reader yields a placeholder and a background job fills
 * the cache; with true it runs before the call returns. The registry's caches are shared under
 * registry_lock, and tests that start jobs wait for background_pool to go idle.
 */
#include "studio/workspace/record.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/sha256.hpp"
#include "studio/readers/registry.hpp"
#include "studio/readers/user_info.hpp"
#include "studio/server/request_context.hpp"
#include "studio/server/routes.hpp"
#include "studio/server/server_state.hpp"
#include "support/scratch_folder.hpp"
#include "studio/workspace/supplied_store.hpp"
#include "studio/workspace/time_sources.hpp"
#include "studio/workspace/worker_pool.hpp"

namespace orv::studio {
namespace {

using orv::testing::ScratchFolder;

SlotSpec slot_def(std::string id, std::string range = "text") {
  return SlotSpec{std::move(id), "Label", std::move(range), "Description.", std::nullopt, false};
}

// The version is fixed at 3, which later checks rely on. slow decides whether a reader may be put
// off to the background pool.
ReaderInfo info_of(std::string id, std::vector<SlotSpec> slots, bool slow = false) {
  ReaderInfo info;
  info.id = std::move(id);
  info.version = "3";
  info.label = "Test";
  info.kinds = all_file_kinds();
  info.slots = std::move(slots);
  info.slow = slow;
  return info;
}

// Fills its first slot and counts its runs; `inputs` is its fingerprint.
class CountingReader : public Reader {
 public:
  explicit CountingReader(ReaderInfo info, std::string inputs = {}) : info_(std::move(info)), inputs_(std::move(inputs)) {}
  const ReaderInfo& info() const override { return info_; }
  bool applies(const ReaderContext&) const override { return true; }
  std::string inputs(const ReaderContext&) const override { return inputs_; }
  // Gives a value for the first slot only, so readers built with two slots show how assembly fills
  // in the rest. There must be at least one slot, since front() is taken.
  ReaderOutput run(const ReaderContext& context) const override {
    ++runs;
    ReaderOutput out;
    out.values.push_back(filled_slot_value(info_.slots.front().id, "", text_value("seen " + context.file.name),
                                           Basis::Derived, 1));
    return out;
  }
  // Mutable because run is const, and atomic because the background pool may call run while the
  // test thread reads the count.
  mutable std::atomic<int> runs{0};

 private:
  ReaderInfo info_;
  std::string inputs_;
};

// A slow reader whose run waits until the test opens its gate.
class GatedReader : public CountingReader {
 public:
  GatedReader() : CountingReader(info_of("slow", {slot_def("slow.a"), slot_def("slow.b")}, true), "fp-slow") {}
  // Announces the start, then blocks until open_ is set. The gate never closes again, so once open
  // has been called, later runs pass straight through.
  ReaderOutput run(const ReaderContext& context) const override {
    {
      std::lock_guard guard(lock_);
      ++started_;
      changed_.notify_all();
    }
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return open_; });
    guard.unlock();
    return CountingReader::run(context);
  }
  void open() {
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Until a run has begun; false after a few seconds.
  bool wait_started() const {
    // The time limit turns a job that never starts into a failed assertion instead of a hanging
    // test.
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [this] { return started_ > 0; });
  }
  int started() const {
    std::lock_guard guard(lock_);
    return started_;
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  mutable int started_ = 0;
  bool open_ = false;
};

class ThrowingReader : public Reader {
 public:
  const ReaderInfo& info() const override { return info_; }
  bool applies(const ReaderContext&) const override { return true; }
  std::string inputs(const ReaderContext&) const override { return "fp-boom"; }
  ReaderOutput run(const ReaderContext&) const override {
    ++runs;
    throw std::runtime_error("broken");
  }
  mutable std::atomic<int> runs{0};

 private:
  ReaderInfo info_ = info_of("boom", {slot_def("boom.x"), slot_def("boom.y")});
};

class NeverReader : public Reader {
 public:
  const ReaderInfo& info() const override { return info_; }
  bool applies(const ReaderContext&) const override { return false; }
  ReaderOutput run(const ReaderContext&) const override { throw std::logic_error("never runs"); }

 private:
  ReaderInfo info_ = info_of("never", {slot_def("never.x")});
};

// Cites the given time windows of the recording.
class TimeReader : public Reader {
 public:
  explicit TimeReader(std::vector<TimeSource> windows) : windows_(std::move(windows)) {}
  const ReaderInfo& info() const override { return info_; }
  bool applies(const ReaderContext&) const override { return true; }
  // The part comes first and the windows follow in order, so four windows give sources at indexes
  // 0 to 4. Tests look for the added byte ranges after them.
  ReaderOutput run(const ReaderContext&) const override {
    ReaderOutput out;
    SlotValue value = filled_slot_value("time.x", "", number_value(1), Basis::Derived, 2);
    value.sources.emplace_back(std::in_place_type<PartSource>, 0u);
    for (const auto& w : windows_) value.sources.emplace_back(std::in_place_type<TimeSource>, w);
    out.values.push_back(std::move(value));
    return out;
  }

 private:
  std::vector<TimeSource> windows_;
  ReaderInfo info_ = info_of("time", {slot_def("time.x", "number")});
};

SharedRegistry registry_of(ReaderList readers) { return build_reader_registry(Tools{}, std::move(readers), {}); }

// The pointer reaches into record, so it holds only while record lives and its runs stay
// unchanged; nullptr when that reader left no run.
const studio::Run* run_of(const Record& record, std::string_view reader) {
  for (const auto& run : record.runs)
    if (run.reader == reader) return &run;
  return nullptr;
}

// Jobs are tracked by digest alone, not by reader. The lock is needed because a background job
// removes its entry from another thread.
bool in_progress(const ReaderRegistry& registry, const std::string& sha256) {
  std::lock_guard guard(registry.registry_lock);
  return registry.in_progress.count(sha256) > 0;
}

class RecordAssemblyTest : public ::testing::Test {
 protected:
  // Naming the folder after the running test keeps the tests' folders apart. digest_ belongs to
  // the text written here and no longer fits a.txt once a test rewrites it.
  RecordAssemblyTest() : ws_(std::string("rec_") + ::testing::UnitTest::GetInstance()->current_test_info()->name()) {
    ws_.write("a.txt", "alpha\n");
    digest_ = core::sha256_hex("alpha\n");
  }
  ScratchFolder ws_;
  std::string digest_;
};

TEST_F(RecordAssemblyTest, HoldsEntryDigestSummaryAndApplicableRunsInRegistryOrder) {
  auto fast = std::make_shared<CountingReader>(info_of("fast", {slot_def("fast.a"), slot_def("fast.b")}));
  auto registry = registry_of({std::make_shared<NeverReader>(), fast});
  auto record = assemble_record(registry, ws_.path(), "./a.txt", false);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->file.path, "a.txt");
  EXPECT_EQ(record->sha256, digest_);
  EXPECT_EQ(record->structure.format, record->file.format);
  // The reader that does not apply leaves nothing; no supplied values, no user run.
  ASSERT_EQ(record->runs.size(), 1u);
  // studio::Run is written out because in a TEST_F body the plain name would find the member
  // function Run of ::testing::Test.
  const studio::Run& run = record->runs[0];
  EXPECT_EQ(run.reader, "fast");
  EXPECT_EQ(run.status, RunStatus::Done);
  ASSERT_EQ(run.values.size(), 2u);
  EXPECT_EQ(run.values[0].state, SlotState::Filled);
  // The reader gave no value for fast.b, so assembly adds an Empty one that still names the
  // reader.
  EXPECT_EQ(run.values[1].state, SlotState::Empty);
  EXPECT_EQ(run.values[1].reader, "fast");
}

TEST_F(RecordAssemblyTest, ErrorsOfOpeningAreReturnedUnchanged) {
  auto registry = registry_of({std::make_shared<CountingReader>(info_of("fast", {slot_def("fast.a")}))});
  for (const char* path : {"../a.txt", "/etc/passwd", "a/../../a.txt"}) {
    auto record = assemble_record(registry, ws_.path(), path, false);
    ASSERT_FALSE(record) << path;
    EXPECT_EQ(record.error(), "the path must stay inside the workspace") << path;
  }
  auto missing = assemble_record(registry, ws_.path(), "missing.wav", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("missing.wav: ", 0), 0u) << missing.error();
}

TEST_F(RecordAssemblyTest, FinishedRunsComeFromTheCacheUntilTheFingerprintChanges) {
  auto fast = std::make_shared<CountingReader>(info_of("fast", {slot_def("fast.a")}), "fp1");
  auto registry = registry_of({fast});
  auto first = assemble_record(registry, ws_.path(), "a.txt", false);
  // The flag does not change the cache key, so asking for every reader still reuses the run made
  // by the first call.
  auto second = assemble_record(registry, ws_.path(), "a.txt", true);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(fast->runs, 1);
  EXPECT_EQ(first->runs, second->runs);
  EXPECT_EQ(first->runs[0].inputs, "fp1");
  {
    std::lock_guard guard(registry->registry_lock);
    EXPECT_EQ(registry->run_cache.count(RunCacheKey{digest_, "fast", "fp1"}), 1u);
  }
  // New content: a new digest, so a new key.
  ws_.write("a.txt", "beta, and longer\n");
  // The fingerprint is still fp1, so the second run is due to the digest alone. The new text is
  // also longer, 17 bytes against 6, so a digest cached by size and time cannot match it.
  ASSERT_TRUE(assemble_record(registry, ws_.path(), "a.txt", false));
  EXPECT_EQ(fast->runs, 2);
}

TEST_F(RecordAssemblyTest, SlowReaderShowsRunningUntilItsOneBackgroundJobEnds) {
  auto fast = std::make_shared<CountingReader>(info_of("fast", {slot_def("fast.a")}));
  auto slow = std::make_shared<GatedReader>();
  auto registry = registry_of({fast, slow});
  // A failed expectation below must not leave the job waiting for ever.
  struct OpenAtExit {
    GatedReader& gate;
    // Declared after registry and slow, so it is destroyed before them and the gate opens first.
    // Opening twice does no harm.
    ~OpenAtExit() { gate.open(); }
  } open_at_exit{*slow};

  auto first = assemble_record(registry, ws_.path(), "a.txt", false);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->runs.size(), 2u);
  // The placeholder already has the fingerprint, since that is asked for without running the
  // reader, but no time spent, no report and only Empty values.
  const studio::Run& placeholder = first->runs[1];
  EXPECT_EQ(placeholder.reader, "slow");
  EXPECT_EQ(placeholder.version, "3");
  EXPECT_EQ(placeholder.status, RunStatus::Running);
  EXPECT_EQ(placeholder.message, "running");
  EXPECT_EQ(placeholder.inputs, "fp-slow");
  EXPECT_EQ(placeholder.elapsed_ms, 0u);
  EXPECT_FALSE(placeholder.report);
  ASSERT_EQ(placeholder.values.size(), 2u);
  for (const auto& value : placeholder.values) {
    EXPECT_EQ(value.state, SlotState::Empty);
    EXPECT_EQ(value.reason, "the reader is running");
    EXPECT_EQ(value.reader, "slow");
    EXPECT_EQ(value.basis, Basis::Derived);
    EXPECT_EQ(value.depth, 0u);
  }
  EXPECT_EQ(first->runs[0].status, RunStatus::Done);
  EXPECT_TRUE(in_progress(*registry, digest_));
  // Waiting for the start makes sure that the eight threads below meet a job blocked inside run,
  // not one still queued.
  ASSERT_TRUE(slow->wait_started());

  // While the job runs, every assembly gives the placeholder and starts nothing.
  std::vector<std::thread> threads;
  std::atomic<int> placeholders{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto again = assemble_record(registry, ws_.path(), "a.txt", false);
      if (again && again->runs.size() == 2 && again->runs[1].status == RunStatus::Running) ++placeholders;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(placeholders, 8);
  {
    std::lock_guard guard(registry->registry_lock);
    EXPECT_EQ(registry->in_progress.size(), 1u);
    // A placeholder never enters the cache.
    EXPECT_EQ(registry->run_cache.count(RunCacheKey{digest_, "slow", "fp-slow"}), 0u);
  }

  slow->open();
  // The job has stored its run and cleared the in-progress entry by the time the pool is idle, so
  // the checks below need no polling.
  background_pool().wait_idle();
  EXPECT_FALSE(in_progress(*registry, digest_));
  EXPECT_EQ(slow->started(), 1);
  EXPECT_EQ(slow->runs, 1);
  EXPECT_EQ(fast->runs, 1);  // the job found the fast run in the cache

  auto after = assemble_record(registry, ws_.path(), "a.txt", false);
  ASSERT_TRUE(after);
  const studio::Run* finished = run_of(*after, "slow");
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->status, RunStatus::Done);
  EXPECT_EQ(finished->values[0].state, SlotState::Filled);
  EXPECT_EQ(finished->inputs, "fp-slow");
  EXPECT_FALSE(in_progress(*registry, digest_));
  background_pool().wait_idle();
  EXPECT_EQ(slow->runs, 1);
}

TEST_F(RecordAssemblyTest, RunningEveryReaderNeverGivesAPlaceholderNorQueuesAJob) {
  auto slow = std::make_shared<GatedReader>();
  // Opened beforehand because assemble_record waits for this reader here; with the gate shut the
  // call would never return.
  slow->open();
  auto registry = registry_of({slow});
  auto record = assemble_record(registry, ws_.path(), "a.txt", true);
  ASSERT_TRUE(record);
  for (const auto& run : record->runs) EXPECT_NE(run.status, RunStatus::Running);
  EXPECT_EQ(slow->runs, 1);
  EXPECT_FALSE(in_progress(*registry, digest_));
  // Afterwards the finished run is what everyone gets.
  auto later = assemble_record(registry, ws_.path(), "a.txt", false);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->runs[0].status, RunStatus::Done);
  EXPECT_FALSE(in_progress(*registry, digest_));
  EXPECT_EQ(slow->runs, 1);
}

TEST_F(RecordAssemblyTest, AReaderThatThrowsGivesTheFailureRunOnceAndForAll) {
  auto boom = std::make_shared<ThrowingReader>();
  auto fast = std::make_shared<CountingReader>(info_of("fast", {slot_def("fast.a")}));
  auto registry = registry_of({boom, fast});
  auto first = assemble_record(registry, ws_.path(), "a.txt", true);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->runs.size(), 2u);
  const studio::Run& failed = first->runs[0];
  EXPECT_EQ(failed.reader, "boom");
  EXPECT_EQ(failed.version, "3");
  EXPECT_EQ(failed.status, RunStatus::Unavailable);
  EXPECT_EQ(failed.message, "the reader stopped on an internal error");
  // Empty although inputs returns fp-boom: a failure run does not carry the fingerprint.
  EXPECT_EQ(failed.inputs, "");
  EXPECT_EQ(failed.elapsed_ms, 0u);
  ASSERT_EQ(failed.values.size(), 2u);
  EXPECT_EQ(failed.values[0].slot, "boom.x");
  EXPECT_EQ(failed.values[1].slot, "boom.y");
  for (const auto& value : failed.values) {
    EXPECT_EQ(value.state, SlotState::Empty);
    EXPECT_EQ(value.reason, "the reader stopped on an internal error");
    EXPECT_EQ(value.reader, "boom");
  }
  // The readers after it still run.
  EXPECT_EQ(first->runs[1].status, RunStatus::Done);

  auto second = assemble_record(registry, ws_.path(), "a.txt", false);
  ASSERT_TRUE(second);
  // The failure is cached like a finished run, so the reader is not tried again for the same
  // content and fingerprint.
  EXPECT_EQ(boom->runs, 1);
  EXPECT_EQ(second->runs[0], failed);
}

TEST_F(RecordAssemblyTest, ContextCarriesEarlierRunsAndTheFilesSuppliedValues) {
  // Sees what the context holds when it runs.
  class Probe : public Reader {
   public:
    const ReaderInfo& info() const override { return info_; }
    bool applies(const ReaderContext&) const override { return true; }
    ReaderOutput run(const ReaderContext& context) const override {
      seen_runs.clear();
      for (const auto& [id, run] : context.runs) seen_runs.push_back(id + ":" + std::string(run_status_name(run.status)));
      seen_supplied = context.supplied.size();
      seen_path = context.path;
      return {};
    }
    mutable std::vector<std::string> seen_runs;
    mutable size_t seen_supplied = 0;
    mutable std::string seen_path;

   private:
    ReaderInfo info_ = info_of("probe", {slot_def("probe.x")});
  };
  auto probe = std::make_shared<Probe>();
  auto slow = std::make_shared<GatedReader>();
  slow->open();
  auto registry = registry_of({std::make_shared<ThrowingReader>(), slow, probe});
  // Both values go into one store, but only the first has this file's digest, so the context must
  // hold exactly one.
  ASSERT_TRUE(save_supplied_values(ws_.path(), {Supplied{digest_, "a.txt", "note", "one", {}, {}, 1.0},
                                                 Supplied{std::string(64, '0'), "b.txt", "note", "other", {}, {}, 2.0}}));
  auto record = assemble_record(registry, ws_.path(), "a.txt", false);
  ASSERT_TRUE(record);
  // slow shows as running although its gate is open, because an uncached slow reader is put off in
  // any case when the flag is false.
  EXPECT_EQ(probe->seen_runs, (std::vector<std::string>{"boom:unavailable", "slow:running"}));
  EXPECT_EQ(probe->seen_supplied, 1u);
  EXPECT_EQ(probe->seen_path.front(), '/');
  background_pool().wait_idle();
}

TEST_F(RecordAssemblyTest, UserRunTypesSuppliedValuesByTheirSlotsRange) {
  auto numbered = std::make_shared<CountingReader>(info_of("num", {slot_def("num.count", "number")}));
  auto registry = registry_of({numbered});
  // Values are picked by digest and keep the store's order. The eighth entry belongs to other
  // content, so ten entries give nine values and the last two move to indexes 7 and 8.
  std::vector<Supplied> store = {
      {digest_, "a.txt", "claim.radius_m", "12.5 ", std::nullopt, std::nullopt, 0.125},
      {digest_, "a.txt", "claim.radius_m", "twelve", "a guess", "ana", 10.0},
      {digest_, "a.txt", "claim.radius_m", "NaN", std::nullopt, std::nullopt, 11.0},
      {digest_, "a.txt", "claim.from", "2026-11-15T12:00:00Z", std::nullopt, std::nullopt, 12.0},
      {digest_, "a.txt", "claim.to", "soon", std::nullopt, std::nullopt, 13.0},
      {digest_, "a.txt", "claim.place", "52.52, 13.405", std::nullopt, std::nullopt, 14.0},
      {digest_, "a.txt", "claim.place", "52.52 13.405", std::nullopt, std::nullopt, 15.0},
      {std::string(64, 'f'), "b.txt", "note", "not this file", std::nullopt, std::nullopt, 16.0},
      {digest_, "a.txt", "no.such.slot", "7", std::nullopt, std::nullopt, 17.0},
      {digest_, "a.txt", "num.count", " 7", std::nullopt, std::nullopt, 18.0},
  };
  ASSERT_TRUE(save_supplied_values(ws_.path(), store));
  auto record = assemble_record(registry, ws_.path(), "a.txt", false);
  ASSERT_TRUE(record);
  ASSERT_EQ(record->runs.size(), 2u);
  const studio::Run& user = record->runs.back();
  EXPECT_EQ(user.reader, "user");
  EXPECT_EQ(user.version, "1");
  EXPECT_EQ(user.status, RunStatus::Done);
  EXPECT_FALSE(user.message);
  EXPECT_EQ(user.inputs, "");
  ASSERT_EQ(user.values.size(), 9u);

  struct Case {
    size_t index;
    Value value;
  };
  // A text that does not parse for its slot's range stays text: twelve is no number, and a point
  // needs the comma. Blanks around a number are ignored. Index 2 is left out because NaN never
  // equals itself, so it is checked on its own.
  const std::vector<Case> cases = {
      {0, NumberValue{12.5, std::nullopt}},
      {1, TextValue{"twelve"}},
      {3, time_value(1794744000.0)},
      {4, TextValue{"soon"}},
      {5, PointValue{52.52, 13.405}},
      {6, TextValue{"52.52 13.405"}},
      {7, TextValue{"7"}},
      {8, NumberValue{7, std::nullopt}},  // a configured reader's range comes first
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(user.values[c.index].value) << c.index;
    EXPECT_EQ(*user.values[c.index].value, c.value) << c.index;
  }
  EXPECT_EQ(std::get<TimeValue>(*user.values[3].value).iso, "2026-11-15T12:00:00Z");
  const auto& nan = std::get<NumberValue>(*user.values[2].value);
  EXPECT_TRUE(std::isnan(nan.value));

  for (const auto& value : user.values) {
    EXPECT_EQ(value.state, SlotState::Filled);
    EXPECT_EQ(value.reader, "user");
    EXPECT_EQ(value.basis, Basis::Supplied);
    EXPECT_EQ(value.depth, 0u);
    EXPECT_EQ(value.sources.size(), 1u);
  }
  // The time is in seconds: 0.125 prints as a fraction and ends the urn as 125 milliseconds, while
  // 10.0 prints without a fraction and gives 10000. Without a name the text says "a person".
  EXPECT_EQ(user.values[0].sources[0],
            Source(ExternalSource{"entered by a person at 1970-01-01T00:00:00.125Z",
                                  "urn:x-orv-studio:supplied:" + digest_ + ":125"}));
  EXPECT_FALSE(user.values[0].detail);
  EXPECT_EQ(user.values[1].sources[0],
            Source(ExternalSource{"entered by ana at 1970-01-01T00:00:10Z",
                                  "urn:x-orv-studio:supplied:" + digest_ + ":10000"}));
  EXPECT_EQ(user.values[1].detail, "a guess");
}

TEST_F(RecordAssemblyTest, TimeSourcesGainTheirSampleBytesInTheRecordOnly) {
  auto timed = std::make_shared<TimeReader>(std::vector<TimeSource>{{1.0, 2.5}, {-3, 0.5}, {30, 40}, {2, 1}});
  auto registry = registry_of({timed});
  // The file's structure, as a PCM walker would leave it, waits in the cache.
  auto structure = std::make_shared<Structure>();
  // The cache key is made of digest and format, so this must be the format the file gets when
  // opened; otherwise assembly would miss the entry and the time map with it.
  structure->format = "utf-8";
  structure->time_map = TimeMap{44, 844, 100, 2};
  {
    std::lock_guard guard(registry->registry_lock);
    registry->structure_cache[structure_cache_key(digest_, "utf-8")] = structure;
  }
  // The second pass takes the run from the cache. Had the first pass added its four ranges there,
  // this one would find 13 sources instead of 9.
  for (int pass = 0; pass < 2; ++pass) {
    auto record = assemble_record(registry, ws_.path(), "a.txt", false);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->file.format, "utf-8");
    EXPECT_EQ(record->structure.time_map, structure->time_map);
    const auto& sources = record->runs[0].values[0].sources;
    ASSERT_EQ(sources.size(), 9u) << pass;  // part, four windows, four ranges after them
    EXPECT_EQ(sources[0], Source(PartSource{0}));
    // The map starts at byte 44 with 100 samples a second of 2 bytes: 1.0 s is 44 + 200 = 244 and
    // 2.5 s is 44 + 500 = 544.
    EXPECT_EQ(sources[5], Source(BytesSource{244, 544, "samples 1.00\u20132.50 s"}));
    // A start before zero is raised to 44, but the label keeps the seconds as cited.
    EXPECT_EQ(sources[6], Source(BytesSource{44, 144, "samples -3.00\u20130.50 s"}));
    // 30 s would be 44 + 6000 = 6044, so both ends are cut to the map's end at 844.
    EXPECT_EQ(sources[7], Source(BytesSource{844, 844, "samples 30.00\u201340.00 s"}));
    // The end at 1 s would be 244, before the start at 444, so it is raised to the start and the
    // range is empty.
    EXPECT_EQ(sources[8], Source(BytesSource{444, 444, "samples 2.00\u20131.00 s"}));
  }
  std::lock_guard guard(registry->registry_lock);
  EXPECT_EQ(registry->run_cache.begin()->second.values[0].sources.size(), 5u);
}

TEST_F(RecordAssemblyTest, WithoutATimeMapNoSourceIsAdded) {
  auto registry = registry_of({std::make_shared<TimeReader>(std::vector<TimeSource>{{1.0, 2.0}})});
  auto record = assemble_record(registry, ws_.path(), "a.txt", false);
  ASSERT_TRUE(record);
  // Just the part and the window: this text file has no time map to turn seconds into bytes.
  EXPECT_EQ(record->runs[0].values[0].sources.size(), 2u);
}

TEST_F(RecordAssemblyTest, FolderRecordsLeaveOutFilesThatFail) {
  ws_.write("b/c.txt", "gamma\n");
  ws_.write(".hidden", "x");
  auto registry = registry_of({std::make_shared<CountingReader>(info_of("fast", {slot_def("fast.a")}))});
  auto records = assemble_folder_records(registry, ws_.path());
  ASSERT_TRUE(records) << records.error();
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].file.path, "a.txt");
  EXPECT_EQ((*records)[1].file.path, "b/c.txt");

  auto missing = assemble_folder_records(registry, ws_.file("nowhere"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ws_.file("nowhere") + " is not a folder");
}

TEST_F(RecordAssemblyTest, RecordAndProjectionRoutesTakeThePathParameter) {
  auto registry = registry_of({std::make_shared<CountingReader>(info_of("fast", {slot_def("fast.a")}))});
  ServerState state(std::string(32, 'a'), registry, Folders{{ws_.path()}, ws_.path()});
  const core::Json body = nullptr;
  // With path given twice, the first one counts. The body is null, so the parameter can come only
  // from these pairs.
  QueryPairs pairs = {{"ws", ws_.path()}, {"path", "a.txt"}, {"path", "other"}};
  auto record = call_api_route(*find_api_route("GET", "record"), RequestContext{pairs, body, &state}, state);
  ASSERT_TRUE(record) << record.error();
  auto json = core::parse_json(record->body);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["file"]["path"], "a.txt");
  QueryPairs none = {{"ws", ws_.path()}};
  for (const char* route : {"record", "projection"}) {
    auto failed = call_api_route(*find_api_route("GET", route), RequestContext{none, body, &state}, state);
    ASSERT_FALSE(failed) << route;
    EXPECT_EQ(failed.error(), "no path given") << route;
  }
}

TEST(RecordTimeSourcesTest, OffsetsAreFlooredCappedAndSaturated) {
  const TimeMap map{44, 844, 100, 2};
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    TimeMap map;
    double t;
    uint64_t offset;
  };
  // The offset is the start plus whole samples times bytes per sample, cut to the end. NaN, a
  // negative rate and a sample size of 0 give the start. In the overflow case 1e19 samples still
  // fit 64 bits, but their product with the sample size does not, so the result is the map's end.
  const std::vector<Case> cases = {
      {map, 0.0, 44},
      {map, 0.019, 46},  // floor of 1.9 samples
      {map, -inf, 44},
      {map, std::nan(""), 44},
      {map, 1e300, 844},
      {map, inf, 844},
      {TimeMap{10, UINT64_MAX, 1e18, UINT64_MAX / 4}, 10.0, UINT64_MAX},  // the product overflows
      {TimeMap{10, 900, -5, 2}, 3.0, 10},
      {TimeMap{10, 900, 100, 0}, 3.0, 10},
  };
  for (const auto& c : cases) EXPECT_EQ(time_map_offset(c.map, c.t), c.offset) << c.t;
  // 0.125 s is 12.5 samples, floored to 12, so the range ends at 44 + 24 = 68. The tie in the
  // label goes to the even digit, 0.12.
  EXPECT_EQ(time_window_bytes(map, TimeSource{std::nan(""), 0.125}),
            (BytesSource{44, 68, "samples NaN–0.12 s"}));
}

TEST(RecordSlotCatalogueTest, ListsEveryReadersSlotsThenThoseOfUser) {
  auto a = std::make_shared<CountingReader>(info_of("a", {slot_def("a.x"), slot_def("note", "number")}));
  auto b = std::make_shared<CountingReader>(info_of("b", {slot_def("b.y")}));
  auto registry = registry_of({a, b});
  std::vector<std::string> ids;
  for (const SlotSpec* s : slot_catalogue(*registry)) ids.push_back(s->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a.x", "note", "b.y", "claim.place", "claim.radius_m", "claim.from",
                                           "claim.to", "note"}));
  const auto catalogue = slot_catalogue(*registry);
  // note is in the catalogue twice and the first match wins, so the range comes from reader a and
  // not from the later user slot.
  EXPECT_EQ(find_catalogue_slot(catalogue, "note")->range, "number");
  EXPECT_EQ(find_catalogue_slot(catalogue, "nothing"), nullptr);
}

TEST(RecordWorkerPoolTest, RunsEveryJobOnAtMostItsThreads) {
  WorkerPool pool(2);
  // The jobs hold references to these counters, which are destroyed before the pool, so wait_idle
  // has to come before the test ends.
  std::atomic<int> done{0}, running{0}, most{0};
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(pool.submit([&] {
      int now = ++running;
      int seen = most.load();
      // Raises most to now unless another thread already stored more; a failed exchange reloads
      // seen, so the loop compares against the newer value.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      --running;
      ++done;
      // done is raised before the throw, so a throwing job still counts towards the 20, and its
      // exception must not keep wait_idle from returning.
      if (done == 3) throw std::runtime_error("a job that throws ends quietly");
    }));
  pool.wait_idle();
  EXPECT_EQ(done, 20);
  EXPECT_LE(most, 2);
  EXPECT_LE(pool.started_threads(), 2u);
  EXPECT_GE(background_worker_count(), 1u);
}

}  // namespace
}  // namespace orv::studio
