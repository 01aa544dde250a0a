#pragma once
// What an audio or video container states about itself, read from the fields
// the RIFF, ISO base media, Matroska, MP3 and FLAC walkers left in the byte
// structure. Decodes nothing and opens no file.
#include <optional>
#include <string>
#include <string_view>

#include "studio/readers/reader.hpp"

namespace orv::studio {

class MediaReader final : public Reader {
 public:
  const ReaderInfo& info() const override;
  bool applies(const ReaderContext& context) const override;
  // The format id: the structure, and so the run, depends on it.
  std::string inputs(const ReaderContext& context) const override;
  ReaderOutput run(const ReaderContext& context) const override;
};

const ReaderInfo& media_reader_info();

// True for audio and video files; the imprints and geocode readers share it.
bool applies_to_recordings(const ReaderContext& context);

// The run's work on a structure; `format` names the container in the reasons.
ReaderOutput read_media_structure(const Structure& structure, std::string_view format);

struct Iso6709Point {
  double lat = 0;
  double lon = 0;
};
// "+35.6895+139.6917+040.000/" and the like in decimal degrees; the altitude
// is ignored. Degrees and minutes, or a point out of range, give nothing.
std::optional<Iso6709Point> parse_iso6709(std::string_view text);

}  // namespace orv::studio
