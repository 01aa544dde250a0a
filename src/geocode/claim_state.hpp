#pragma once
// What the first half of a claim test run hands to the second: the report made
// so far and the pairs, ids and evidence the check systems need.
#include <optional>
#include <string>
#include <vector>

#include "geocode/claim_run.hpp"

namespace orv::geocode {

// One recorded emitter of one covering dataset.
struct EmitterPair {
  RecordedEmitter emitter;
  size_t dataset = 0;  // in ClaimState::covering
};

struct ClaimState {
  GeocodeReport report;
  std::vector<EmitterPair> pairs;
  std::vector<ReferenceDataset> covering;  // in coverage order
  std::string first_frame_node;
  std::string ut1_node;
  std::string microphone;
  std::string image_sensor;
  std::string device_clock;
  std::optional<std::string> audio_channel;
  std::optional<std::string> image_channel;
  SearchedSpan span;
  std::optional<EnfAudio> enf_audio;
};

// The signature id of a row's kind for an emitter id.
std::string signature_id(SignatureKind kind, std::string_view emitter_id);

// Steps after the signatures: systems, solutions, decisions and the verdict.
void run_claim_systems(ClaimState& state, const GeocodeInput& input, const Claim& claim,
                       const GeocodeSettings& settings);

// The fixed table of signatures an emitter can leave.
enum class SignatureCheck { None, Enf, Shadow, Stars };
struct SignatureRow {
  SignatureKind kind;
  EmitterKind emitter;
  SignatureCheck check;
  ChannelKind channel;
  std::vector<NodeQuantity> informs;
  std::string_view precondition;
};
const std::vector<SignatureRow>& signature_table();

}  // namespace orv::geocode
