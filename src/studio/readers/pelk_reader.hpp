#pragma once
// The video imprints: runs the outside program pelk on a video and turns its
// JSON report into video slots and imprint readings. The imprints run's report
// is handed to pelk in a private temporary file so that it can couple the
// audio's hum with the picture's flicker; a pelk that refuses it is run again
// without it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "studio/readers/imprint_readings.hpp"
#include "studio/readers/reader.hpp"

namespace orv::studio {

class PelkReader final : public Reader {
 public:
  const ReaderInfo& info() const override;
  bool applies(const ReaderContext& context) const override;
  // The pelk path and whether an audio report is handed over.
  std::string inputs(const ReaderContext& context) const override;
  ReaderOutput run(const ReaderContext& context) const override;
};

const ReaderInfo& pelk_reader_info();

// How long pelk may run: 30 minutes unless ORV_STUDIO_PELK_TIMEOUT_S gives a
// positive number of seconds.
double pelk_timeout_s();
inline constexpr uint64_t kPelkReportCap = uint64_t{256} << 20;
inline constexpr uint64_t kPelkErrorTail = uint64_t{64} << 10;
// Reports nested deeper are refused before they are read.
inline constexpr size_t kPelkReportDepth = 256;

// A command ready to start; the caller adds the arguments.
struct ToolCommand {
  std::string program;
  // The child's PATH: the tool folders, ffmpeg's folder, then ours. None (ours
  // unchanged) when an entry holds ':' and so cannot be joined.
  std::optional<std::string> path;
};
ToolCommand tool_command(const Tools& tools, const std::string& program);

// From `position` on, the next element of `shots` that is an object with
// numbers start_s and end_s; none at the end.
std::optional<ShotWindow> next_shot_window(const core::Json& shots, size_t& position);

// The last line of the text (lossy UTF-8, a CR before the LF dropped, a final
// LF starting no line), trimmed of white space.
std::string last_line_of(std::string_view text);

// pelk's standard output as one JSON value: white space only after it, nested
// at most kPelkReportDepth levels. Errors: the reason, without a frame.
core::Result<core::Json> parse_pelk_report(std::string_view text);

// pelk's standard output as the run's values and report: done, or unavailable
// with "pelk's report did not parse: " and the reason.
ReaderOutput read_pelk_report(std::string_view text);

}  // namespace orv::studio
