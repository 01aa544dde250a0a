#include "studio/readers/recording_audio.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/utf8.hpp"
#include "imprints/sample_budget.hpp"

namespace orv::studio {
namespace {

struct Kept {
  std::string sha256;
  std::string name;
  core::Result<AnalysedRecording> recording;
};

// The kept recordings, oldest first. The lock guards only the list: decoding
// runs outside it, so two workers never wait for each other's audio.
std::mutex kept_mutex;
std::vector<std::shared_ptr<const Kept>> kept;

std::string name_of(const ReaderContext& context) { return core::decode_utf8_lossy(context.file.name); }

std::shared_ptr<const Kept> find_kept(const std::string& sha256, const std::string& name) {
  std::lock_guard lock(kept_mutex);
  for (const auto& k : kept)
    if (k->sha256 == sha256 && k->name == name) return k;
  return nullptr;
}

// Kept audio counts in the sample budget; when a decode needs the room, the oldest
// that no reader holds now is given up (its next reader decodes again), so a decode
// never waits for audio that is only kept.
bool give_up_one_unused() {
  std::shared_ptr<const Kept> dropped;
  {
    std::lock_guard lock(kept_mutex);
    auto unused = std::find_if(kept.begin(), kept.end(), [](const auto& k) {
      return k.use_count() == 1 && k->recording && k->recording->audio.use_count() == 1;
    });
    if (unused == kept.end()) return false;
    dropped = std::move(*unused);
    kept.erase(unused);
  }
  return true;  // its share goes back here, outside the list's lock
}

void offer_kept_to_the_budget() {
  static std::once_flag once;
  std::call_once(once, [] { imprints::SampleBudget::set_reclaimer(give_up_one_unused); });
}

}  // namespace

core::Result<AnalysedRecording> analysed_recording(const ReaderContext& context) {
  offer_kept_to_the_budget();
  const std::string name = name_of(context);
  if (auto k = find_kept(context.sha256, name)) return k->recording;

  auto made = [&]() -> core::Result<AnalysedRecording> {
    auto decoded = imprints::decode_audio_file(context.path);
    if (!decoded) return core::err(decoded.error());
    auto audio = std::make_shared<const imprints::DecodedAudio>(std::move(*decoded));
    auto analysis = std::make_shared<const geocode::ClaimAudioAnalysis>(
        geocode::analyse_claim_audio(*audio, name, context.sha256, imprints::ImprintsConfig{}));
    return AnalysedRecording{std::move(audio), std::move(analysis)};
  }();
  // Without a digest there is nothing to know the bytes by.
  if (context.sha256.size() == 64) {
    auto entry = std::make_shared<const Kept>(Kept{context.sha256, name, made});
    std::lock_guard lock(kept_mutex);
    std::erase_if(kept, [&](const auto& k) { return k->sha256 == context.sha256 && k->name == name; });
    if (kept.size() >= kKeptRecordings) kept.erase(kept.begin());
    kept.push_back(std::move(entry));
  }
  return made;
}

void release_analysed_recording(const ReaderContext& context) {
  std::lock_guard lock(kept_mutex);
  std::erase_if(kept, [&](const auto& k) { return k->sha256 == context.sha256; });
}

}  // namespace orv::studio
