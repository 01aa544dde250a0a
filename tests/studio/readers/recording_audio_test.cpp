// Decoded recordings kept between the imprints and geocode readers count in the
// sample budget, and give way to a decode that needs the room.
#include "studio/readers/recording_audio.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "imprints/sample_budget.hpp"
#include "recording_fixtures.hpp"
#include "support/scratch_folder.hpp"

namespace orv::studio {
namespace {

using imprints::SampleBudget;
using orv::testing::ScratchFolder;

constexpr uint64_t kBudget = 200 * 1024;
constexpr uint64_t kSamplesEach = 30000 * sizeof(float);  // 120 000 bytes: two never fit together

class KeptRecordingsTest : public ::testing::Test {
 protected:
  KeptRecordingsTest() : folder_("kept_recordings") {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
      const std::string name = "take" + std::to_string(seed) + ".wav";
      contexts_.push_back(
          testing::context_for(folder_.path(), folder_.write(name, testing::wav_s16({testing::noise(30000, 0.01, seed)}, 8000))));
    }
    SampleBudget::set_limit_for_tests(kBudget);
    // What other tests of this program left kept gives way now.
    if (SampleBudget::process().try_acquire(kBudget)) SampleBudget::process().release(kBudget);
  }
  ~KeptRecordingsTest() override {
    for (const auto& c : contexts_) release_analysed_recording(c);
    SampleBudget::set_limit_for_tests(0);
  }

  ScratchFolder folder_;
  std::vector<ReaderContext> contexts_;
};

TEST_F(KeptRecordingsTest, KeptAudioCountsAndTheOldestGivesWay) {
  ASSERT_EQ(SampleBudget::process().held(), 0u);
  std::vector<const imprints::DecodedAudio*> decoded;
  for (const auto& c : contexts_) {
    auto r = analysed_recording(c);
    ASSERT_TRUE(r) << r.error();
    decoded.push_back(r->audio.get());
    // Only the audio kept for the geocode reader holds the budget now, and it fits.
    EXPECT_EQ(SampleBudget::process().held(), kSamplesEach) << c.file.name;
  }
  // The last is still kept; an earlier one was given up, and its next reader decodes again.
  auto last = analysed_recording(contexts_[3]);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->audio.get(), decoded[3]);
  last = core::err("dropped");
  auto first = analysed_recording(contexts_[0]);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(SampleBudget::process().held(), kSamplesEach);
  first = core::err("dropped");
  // The geocode reader's release gives the share back.
  release_analysed_recording(contexts_[0]);
  EXPECT_EQ(SampleBudget::process().held(), 0u);
}

TEST_F(KeptRecordingsTest, AudioInUseIsNotGivenUpSoTheNextDecodeWaits) {
  auto in_use = analysed_recording(contexts_[0]);
  ASSERT_TRUE(in_use) << in_use.error();
  std::atomic<bool> done{false};
  core::Result<AnalysedRecording> next = core::err("not yet");
  std::thread other([&] {
    next = analysed_recording(contexts_[1]);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(done.load()) << "a second decode ran beside audio in use, past the budget";
  EXPECT_LE(SampleBudget::process().held(), kBudget);
  // Once its reader lets go, the kept audio gives way and the waiting decode goes on.
  in_use = core::err("dropped");
  other.join();
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(SampleBudget::process().held(), kSamplesEach);
}

}  // namespace
}  // namespace orv::studio
