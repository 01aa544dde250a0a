#include "imprints/decode.hpp"

namespace orv::imprints {

core::Result<DecodedAudio> decode_audio_file(const std::string& path) {
  return core::err("the audio decoder is not built yet");
}

}  // namespace orv::imprints
