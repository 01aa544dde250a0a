/*
 * Starts pelk as a child process, reads the JSON it prints and maps that to slot values, keeping
 * the whole report beside them. PelkReader::run chooses the arguments, tries again without the
 * audio report if need be, and checks for a time-out, an oversized report and a failed exit before
 * anything is parsed. read_pelk_report then parses the text under a nesting limit and lets
 * add_report_values pick out the members it knows. A failure to start, finish or parse becomes an
 * unavailable output, whose message run_reader gives as the reason for each slot.
 */
#include "studio/readers/pelk_reader.hpp"

#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/number_text.hpp"
#include "core/utf8.hpp"
#include "platform/env.hpp"
#include "platform/exit_cleanup.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kNotInstalled =
    "pelk is not installed: put pelk beside Orvane Studio (or in its tools folder), or on PATH";
constexpr std::string_view kRetryNote = "pelk refused the audio report; read without the audio couplings";
constexpr std::string_view kNoFfmpeg = " (ffmpeg was not found; pelk needs it)";
constexpr double kDefaultTimeoutS = 30 * 60;

ReaderInfo make_info() {
  ReaderInfo info;
  info.id = "pelk";
  info.version = "pelk 0.0";
  info.label = "Video imprints";
  info.description =
      "Runs pelk on the video: the imprints image formation and the recorded world leave (sensor noise per shot, "
      "mains flicker, the sky as a clock), and how they couple with the audio imprints.";
  info.kinds = {FileKind::Video};
  // Must name the same run that audio_report looks up in context.runs.
  info.takes = {"imprints"};
  info.slow = true;
  // Slots marked true at the end may hold several values in one run, such as one video.shot per
  // window. Slots the report leaves open are filled by run_reader, not here.
  info.slots = {
      slot_spec("video.width", "Width", "number", "px", "Decoded picture width."),
      slot_spec("video.height", "Height", "number", "px", "Decoded picture height."),
      slot_spec("video.frame_rate_hz", "Frame rate", "number", "Hz", "Decoded frame rate."),
      slot_spec("video.duration_s", "Decoded duration", "number", "s", "Length of the decoded picture."),
      slot_spec("video.codec", "Decoded codec", "text", std::nullopt, "Codec and pixel format as the decoder reports them."),
      slot_spec("video.shots", "Shots", "number", std::nullopt, "Shots between detected cuts."),
      slot_spec("video.shot", "Shot", "band", "s", "A shot's window on the recording's time.", true),
      slot_spec("imprint.sensor_noise", "Sensor noise", "reading", std::nullopt,
                "Whether one sensor with one gain made every part of the picture, per shot.", true),
      slot_spec("imprint.enf_flicker", "Mains flicker", "reading", std::nullopt, "Light flicker from a synchronous grid.",
                true),
      slot_spec("imprint.grid_coupling", "Hum and flicker", "reading", std::nullopt,
                "Whether the audio's hum and the picture's flicker follow one grid.", true),
      slot_spec("imprint.star_rotation", "Star field rotation", "reading", std::nullopt,
                "Earth's rotation read from the star field: the playback factor.", true),
      slot_spec("imprint.disc_drift", "Sun or moon drift", "reading", std::nullopt,
                "Earth's rotation read from the sun or moon's drift.", true),
      slot_spec("imprint.disc_setting", "Sun or moon setting", "reading", std::nullopt,
                "The angle the sun or moon sets at: a latitude band.", true),
  };
  return info;
}

// The imprints run's report, when there is one; a null report counts as none.
const core::OrderedJson* audio_report(const ReaderContext& context) {
  // The pointer returned leads into the run's own report, so it must not be kept beyond the
  // context.
  auto it = context.runs.find("imprints");
  if (it == context.runs.end() || !it->second.report || it->second.report->is_null()) return nullptr;
  return &*it->second.report;
}

// The audio report in a folder of its own (0700), as an exclusive 0600 file:
// nothing planted in the shared temporary folder is ever followed or read. The
// folder is recorded, so the studio's quit removes it even mid-run.
class AudioReportFile {
 public:
  // The constructor reports no error: if a step fails, path_ stays empty and PelkReader::run goes
  // on without the audio report.
  AudioReportFile(const core::OrderedJson& report, const ReaderContext& context) {
    auto folder = platform::PrivateFolder::make("orv-studio-");
    if (!folder) return;
    folder_.emplace(std::move(*folder));
    std::string name = fmt::format("orv-studio-{}-{}.json", platform::process_id(), context.sha256.substr(0, 12));
    auto fd = folder_->create_file(name, 0600);
    if (!fd) return;
    const std::string text = core::write_json(report);
    size_t done = 0;
    // One write may take only part of the text, so the loop goes on from what was accepted. An
    // interrupted call is repeated; other errors, or a write of nothing, end the loop with done
    // short of the size.
    while (done < text.size()) {
      ssize_t n = ::write(*fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // close comes first in the test so that the descriptor is closed even after a short write. An
    // error may show up only at close, so the path is set only when both conditions hold.
    if (::close(*fd) == 0 && done == text.size()) path_ = platform::join_path(folder_->path(), name);
  }
  // Not copyable, because the object owns the folder and a copy would share its removal.
  AudioReportFile(const AudioReportFile&) = delete;
  AudioReportFile& operator=(const AudioReportFile&) = delete;

  // The file's path once it is written whole.
  const std::optional<std::string>& path() const { return path_; }

 private:
  std::optional<platform::PrivateFolder> folder_;  // removed with the file when this goes
  std::optional<std::string> path_;
};

core::Result<platform::ProcessOutput> start_pelk(const Tools& tools, const std::string& program,
                                                 const std::vector<std::string>& args) {
  ToolCommand command = tool_command(tools, program);
  platform::ProcessOptions options;
  options.path = command.path;
  // Seconds become milliseconds, 1800 s giving 1800000. The saturating cast keeps a huge
  // configured time from overflowing the integer.
  options.timeout_ms = core::saturating_cast<int64_t>(pelk_timeout_s() * 1000.0);
  options.output_cap = kPelkReportCap;
  // Past the cap the child is stopped, not left running with its output cut. PelkReader::run sees
  // this as killed_past_cap.
  options.kill_past_cap = true;
  // Only the end of the error output is needed, since last_line_of takes the message from there.
  options.err_tail = kPelkErrorTail;
  return platform::run_and_capture(command.program, args, options);
}

// Null for a missing name and for a value that is no object, so callers can ask without checking
// the type first. The pointer leads into the object passed in.
const core::Json* member_of(const core::Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Accepts a null object so that lookups can be chained. A number written as a string counts as
// missing.
const core::Json* number_member(const core::Json* object, std::string_view name) {
  const core::Json* m = object ? member_of(*object, name) : nullptr;
  return m && m->is_number() ? m : nullptr;
}

void add_report_values(const core::Json& report, ReaderOutput& out) {
  const core::Json* recording = member_of(report, "recording");
  // A recording of the wrong type is treated as absent: the number and codec slots stay open,
  // while shots and findings are still read.
  if (recording && !recording->is_object()) recording = nullptr;
  // Read ahead of the table because each value below cites the whole recording, 0 to duration, as
  // its time source. Without a duration the values are added without that source.
  std::optional<double> duration;
  if (const core::Json* d = number_member(recording, "duration_s")) duration = d->get<double>();

  struct Row {
    const char* slot;
    const char* member;
    const char* unit;
  };
  static constexpr Row kNumbers[] = {{"video.width", "width", "px"},
                                     {"video.height", "height", "px"},
                                     {"video.frame_rate_hz", "frame_rate_hz", "Hz"},
                                     {"video.duration_s", "duration_s", "s"}};
  for (const Row& row : kNumbers) {
    const core::Json* m = number_member(recording, row.member);
    if (!m) continue;
    SlotValue v = filled_slot_value(row.slot, "", number_value(m->get<double>(), row.unit), Basis::Derived, 1);
    if (duration) v.sources.emplace_back(std::in_place_type<TimeSource>, TimeSource{0, *duration});
    out.values.push_back(std::move(v));
  }

  std::string codec;
  // Joins whichever of the two are strings: "h264" and "yuv420p" give "h264, yuv420p", and one
  // alone stands without a comma.
  for (const char* member : {"codec", "pixel_format"}) {
    const core::Json* m = recording ? member_of(*recording, member) : nullptr;
    if (!m || !m->is_string()) continue;
    if (!codec.empty()) codec += ", ";
    codec += m->get<std::string>();
  }
  if (!codec.empty()) out.values.push_back(filled_slot_value("video.codec", "", text_value(codec), Basis::Derived, 1));

  // Collected before anything is added, since the count, the shot values and the findings all use
  // the same list.
  std::vector<ShotWindow> windows;
  if (const core::Json* shots = member_of(report, "shots"); shots && shots->is_array()) {
    size_t position = 0;
    while (auto w = next_shot_window(*shots, position)) windows.push_back(*w);
  }
  if (!windows.empty()) {
    // Counts the usable windows, not the array's length: three elements of which one lacks end_s
    // give 2.
    out.values.push_back(filled_slot_value("video.shots", "", number_value(static_cast<double>(windows.size())),
                                           Basis::Derived, 2));
    for (size_t i = 0; i < windows.size(); ++i) {
      SlotValue v = filled_slot_value("video.shot", "", BandValue{windows[i].start_s, windows[i].end_s, "s"},
                                      Basis::Derived, 2);
      // The number is the index among the kept windows, starting at 0, so a skipped element leaves
      // no gap.
      v.detail = fmt::format("shot {}", i);
      v.sources.emplace_back(std::in_place_type<TimeSource>, TimeSource{windows[i].start_s, windows[i].end_s});
      out.values.push_back(std::move(v));
    }
  }

  // Comes last because findings_to_readings takes the duration and the windows gathered above.
  if (const core::Json* findings = member_of(report, "findings"); findings && findings->is_array())
    for (const auto& f : *findings) out.values.push_back(findings_to_readings(f, duration, windows));
}

// Nesting depth outside strings; the scan stops once it passes the limit.
bool nested_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that an escaped quote does not end the string and expose
      // brackets inside it to the count.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A closing bracket too many is ignored here, which keeps the unsigned depth from wrapping,
      // and is left for the parser to refuse.
      --depth;
    }
  }
  return true;
}

}  // namespace

// Missing, unreadable, zero, negative or infinite settings all give the default. The variable is
// read at each call, by start_pelk and again for the time-out message.
double pelk_timeout_s() {
  auto text = platform::env_var("ORV_STUDIO_PELK_TIMEOUT_S");
  if (!text) return kDefaultTimeoutS;
  auto seconds = core::parse_decimal(core::trim_white_space(*text));
  return seconds && *seconds > 0 && std::isfinite(*seconds) ? *seconds : kDefaultTimeoutS;
}

ToolCommand tool_command(const Tools& tools, const std::string& program) {
  ToolCommand command;
  // A name without '/' would be looked up on PATH and could be another program.
  command.program = program.find('/') == std::string::npos ? "./" + program : program;
  // The order decides which program the child finds first: tool folders, then ffmpeg's folder,
  // then the studio's own search path.
  std::vector<std::string> entries = tools.tool_folders;
  if (tools.ffmpeg) {
    std::string folder = platform::parent_of(tools.ffmpeg->path);
    if (!folder.empty()) entries.push_back(std::move(folder));
  }
  for (auto& entry : split_search_path(platform::current_search_path())) entries.push_back(std::move(entry));
  std::string joined;
  for (const auto& entry : entries) {
    // Returns with program set and path left empty. Joining such an entry would split it into two
    // folders at the colon.
    if (entry.find(':') != std::string::npos) return command;
    if (!joined.empty()) joined += ':';
    joined += entry;
  }
  command.path = std::move(joined);
  return command;
}

std::optional<ShotWindow> next_shot_window(const core::Json& shots, size_t& position) {
  if (!shots.is_array()) return std::nullopt;
  while (position < shots.size()) {
    // The position moves on before the element is judged, so unusable ones are passed over and the
    // next call starts after the one returned. With an unusable first element and a good second, a
    // call from 0 returns the second and leaves 2.
    const core::Json& shot = shots[position++];
    const core::Json* start = number_member(&shot, "start_s");
    const core::Json* end = number_member(&shot, "end_s");
    if (start && end) return ShotWindow{start->get<double>(), end->get<double>()};
  }
  return std::nullopt;
}

// For example, "a\nb\r\n" loses its final LF, is cut after the remaining one to "b\r", and gives
// "b". Text ending in two LFs gives an empty line.
std::string last_line_of(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  size_t cut = text.rfind('\n');
  std::string_view line = cut == std::string_view::npos ? text : text.substr(cut + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Decoded after the cut, so only the line that is kept gets converted.
  std::string decoded = core::decode_utf8_lossy(line);
  return std::string(core::trim_white_space(decoded));
}

// The depth is checked on the raw text, before the parser builds anything from it. Parser
// exceptions are turned into an error result here.
core::Result<core::Json> parse_pelk_report(std::string_view text) {
  if (!nested_within(text, kPelkReportDepth))
    return core::err(fmt::format("it is nested deeper than {} levels", kPelkReportDepth));
  try {
    return core::Json::parse(text.begin(), text.end());
  } catch (const core::Json::exception& e) {  // a syntax error, or a number beyond the double range
    // The message starts with a tag such as "[json.exception.parse_error.101] ", and only what
    // follows the bracket and blank is kept.
    std::string what = e.what();
    // The library's own tag is no use to a reader of the message.
    if (auto tag = what.find("] "); what.starts_with("[json.exception") && tag != std::string::npos)
      what.erase(0, tag + 2);
    // The parser's message can quote bytes of the input, which need not be valid UTF-8.
    return core::err(core::decode_utf8_lossy(what));
  }
}

const ReaderInfo& pelk_reader_info() {
  static const ReaderInfo info = make_info();
  return info;
}

const ReaderInfo& PelkReader::info() const { return pelk_reader_info(); }

bool PelkReader::applies(const ReaderContext& context) const { return context.file.kind == FileKind::Video; }

// A missing pelk counts as an empty path, so the digest changes once pelk is found, and again when
// an audio report becomes available.
std::string PelkReader::inputs(const ReaderContext& context) const {
  std::string pelk = context.tools.pelk ? core::decode_utf8_lossy(context.tools.pelk->path) : std::string();
  return inputs_digest({pelk, audio_report(context) ? "with-audio" : ""});
}

ReaderOutput PelkReader::run(const ReaderContext& context) const {
  if (!context.tools.pelk) return unavailable_output(std::string(kNotInstalled));
  const std::string& program = context.tools.pelk->path;
  const std::vector<std::string> plain = {"inspect", "--json", context.path};

  std::optional<std::string> note;
  // Starts as an error only to have a value; each branch below assigns the outcome of a real
  // start.
  core::Result<platform::ProcessOutput> result = core::err("");
  {
    // The file must outlive both the first run and the choice to retry, because pelk reads it by
    // path while it runs.
    std::optional<AudioReportFile> file;
    if (const core::OrderedJson* report = audio_report(context)) file.emplace(*report, context);
    if (file && file->path()) {
      std::vector<std::string> args = plain;
      args.push_back("--audio");
      args.push_back(*file->path());
      result = start_pelk(context.tools, program, args);
      // A time-out or an oversized report is pelk's own trouble, not a refusal.
      const bool refused = !result || (!result->timed_out && !result->killed_past_cap && result->exit_code != 0);
      // A failure to start also leads here, so the plain call gets its own try. It has the full
      // time-out again, which means the two runs together can take longer than one limit.
      if (refused) {
        note = std::string(kRetryNote);
        result = start_pelk(context.tools, program, plain);
      }
    } else {
      result = start_pelk(context.tools, program, plain);
    }
  }  // the audio report and its folder are gone before the report is read

  if (!result) return unavailable_output("pelk could not start: " + result.error());
  const platform::ProcessOutput& ran = *result;
  // Time-out and cap are tested before the exit status, because a child stopped for either reason
  // would otherwise be reported as a plain failure.
  if (ran.timed_out)
    return unavailable_output(fmt::format("pelk did not finish within {} s", core::shortest_positional(pelk_timeout_s())));
  // The figure is written out and has to follow kPelkReportCap.
  if (ran.killed_past_cap) return unavailable_output("pelk's report is larger than 256 MiB");
  if (!ran.succeeded())
    return unavailable_output(
        fmt::format("pelk failed{}: {}", context.tools.ffmpeg ? "" : kNoFfmpeg, last_line_of(ran.err)));

  ReaderOutput out = read_pelk_report(ran.out);
  // The retry note goes only on a finished run. On an unavailable one it would replace the parse
  // error, which is the reason shown for the slots.
  if (out.status == RunStatus::Done) out.message = std::move(note);
  return out;
}

ReaderOutput read_pelk_report(std::string_view text) {
  auto parsed = parse_pelk_report(text);
  if (!parsed) return unavailable_output("pelk's report did not parse: " + parsed.error());
  core::Json report = std::move(*parsed);
  // Of a non-empty array only the first element is used. It is copied before the assignment
  // because it lives inside the report being replaced.
  if (report.is_array() && !report.empty()) report = core::Json(report[0]);

  ReaderOutput out;
  out.status = RunStatus::Done;
  // A report that is valid JSON but lacks the expected members adds no values. The run is still
  // Done, and run_reader then says nothing was found.
  add_report_values(report, out);
  out.report = core::OrderedJson(report);
  return out;
}

}  // namespace orv::studio
