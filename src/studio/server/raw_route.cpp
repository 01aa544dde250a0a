/*
 * Checks a file request step by step, then hands back headers and a stream that reads the file
 * while the answer is sent. serve_raw_file stops at the first step that fails, has
 * decide_byte_range turn the Range value into two offsets, and lets attach_body move the open file
 * into a FileRangeStream. From then on the stream holds the file, and the server pulls bytes out
 * of it through read. The extra headers are added in raw_error and file_answer, so a new return
 * path has to use one of these to carry them.
 */
#include "studio/server/raw_route.hpp"

#include <sys/types.h>

#include <limits>
#include <memory>
#include <utility>

#include "core/ascii.hpp"
#include "core/number_text.hpp"
#include "platform/files.hpp"
#include "platform/read_into.hpp"
#include "studio/server/request_handler.hpp"
#include "studio/server/routes.hpp"
#include "studio/workspace/workspace_files.hpp"

namespace orv::studio {

namespace {

// The part of a file from `start`, `length` bytes long, read as it is sent.
class FileRangeStream final : public HttpBodyStream {
 public:
  FileRangeStream(platform::OpenFile file, uint64_t start, uint64_t length)
      : file_(std::move(file)), start_(start), length_(length) {}

  uint64_t length() const override { return length_; }

  std::optional<size_t> read(uint64_t offset, std::span<char> into) override {
    // The server counts offsets from the front of the body, so the range's start is added: for
    // bytes=100-199, body offset 50 is file byte 150.
    auto got = platform::read_into(file_, start_ + offset, into);
    // A file cut short while it is sent cannot give the declared length.
    if (!got || *got == 0) return std::nullopt;
    return *got;
  }

 private:
  platform::OpenFile file_;
  uint64_t start_;
  uint64_t length_;
};

// Added after the file headers of every answer of this route.
void add_safety_headers(HttpResponse& answer) {
  answer.headers.push_back(make_header("X-Content-Type-Options", "nosniff"));
  answer.headers.push_back(make_header("Content-Security-Policy", "sandbox"));
}

HttpResponse raw_error(unsigned status, std::string_view message) {
  HttpResponse answer = error_response(status, message);
  add_safety_headers(answer);
  return answer;
}

HttpResponse file_answer(unsigned status, const std::string& media_type, std::optional<std::string> content_range) {
  HttpResponse answer;
  answer.status = status;
  answer.headers = {make_header("Content-Type", media_type), make_header("Accept-Ranges", "bytes"),
                    make_header("Cache-Control", "no-store")};
  if (content_range) answer.headers.push_back(make_header("Content-Range", *content_range));
  add_safety_headers(answer);
  return answer;
}

// For an empty file the answer keeps its empty body in memory, because a stream's read has to give
// at least one byte.
void attach_body(HttpResponse& answer, platform::OpenFile file, uint64_t start, uint64_t length) {
  if (length == 0) return;  // nothing to read; the file closes here
  answer.stream = std::make_shared<FileRangeStream>(std::move(file), start, length);
}

}  // namespace

std::optional<std::string> first_range_header(std::span<const HttpHeader> headers) {
  for (const HttpHeader& header : headers)
    if (core::equals_ignoring_ascii_case(header.name, "Range")) return header.value;
  return std::nullopt;
}

// With 1000 bytes, bytes=0-99 gives 0 to 99, bytes=990-2000 is cut to 990 to 999, and bytes=-200
// gives 800 to 999.
std::optional<ByteRange> decide_byte_range(std::string_view value, uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  if (!value.starts_with(kUnit)) return std::nullopt;
  const std::string_view bounds = value.substr(kUnit.size());
  const size_t dash = bounds.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view first = bounds.substr(0, dash);
  const std::string_view last = bounds.substr(dash + 1);

  std::optional<uint64_t> first_number;
  std::optional<uint64_t> last_number;
  if (!first.empty() && !(first_number = core::parse_uint64(first))) return std::nullopt;
  if (!last.empty() && !(last_number = core::parse_uint64(last))) return std::nullopt;

  // An empty file has no last byte. Zero stands in so that the subtraction does not wrap, and the
  // final check then refuses each range because no start is below size 0.
  const uint64_t last_byte = size == 0 ? 0 : size - 1;
  ByteRange range;
  if (!first_number) {
    if (!last_number) return std::nullopt;
    // A suffix longer than the file means all of it: bytes=-5000 of 1000 bytes starts at 0. With
    // bytes=-0 the start becomes 1000, past the last byte, and the final check refuses it.
    range.start = *last_number > size ? 0 : size - *last_number;
    range.end = last_byte;
  } else {
    range.start = *first_number;
    range.end = last_number ? std::min(*last_number, last_byte) : last_byte;
  }
  if (range.start > range.end || range.start >= size) return std::nullopt;
  return range;
}

std::string raw_media_type(std::string_view media_type) {
  // Only the part before the first ';' is compared, trimmed and in lower case, so "Text/HTML;
  // charset=x" is still caught. A type that is not markup goes out with its case and parameters
  // unchanged.
  std::string essence(media_type.substr(0, media_type.find(';')));
  while (!essence.empty() && (essence.back() == ' ' || essence.back() == '\t')) essence.pop_back();
  while (!essence.empty() && (essence.front() == ' ' || essence.front() == '\t')) essence.erase(0, 1);
  for (char& c : essence) c = core::ascii_lower(c);
  const bool markup = essence == "text/html" || essence == "application/xhtml+xml" || essence == "text/xml" ||
                      essence == "application/xml" || essence == "image/svg+xml" || essence.ends_with("+xml") ||
                      essence == "text/xsl" || essence == "application/xslt+xml";
  if (markup) return "text/plain; charset=utf-8";
  return std::string(media_type);
}

// Resolves the workspace itself instead of having call_api_route do it, so that a refusal also
// leaves through raw_error with this route's headers.
core::Result<HttpResponse> serve_raw_file(const RequestContext& request, ServerState&) {
  const std::optional<std::string> range_value = first_range_header(request.headers);

  auto ws = resolve_workspace(request);
  if (!ws) return raw_error(400, ws.error());
  auto path = path_param(request);
  if (!path) return raw_error(400, path.error());
  auto confined = confine_path(*ws, *path);
  if (!confined) return raw_error(400, confined.error());

  // Only regular files are opened: a FIFO or a device is refused before any
  // open that could wait or act on it.
  auto info = platform::stat_path(confined->full_path);
  if (info && info->type != platform::EntryType::regular) return raw_error(400, *path + " is not a regular file");
  auto file = open_confined(*confined);
  // A path that cannot be examined and a file that cannot be opened get the same 404.
  if (!info || !file) return raw_error(404, kFileNotOpened);

  auto workspace_file = open_workspace_file(*ws, *path);
  if (!workspace_file) return raw_error(400, workspace_file.error());
  const std::string media_type = raw_media_type(workspace_file->entry.media_type);
  const uint64_t size = file->size();

  if (!range_value) {
    HttpResponse answer = file_answer(200, media_type, std::nullopt);
    attach_body(answer, std::move(*file), 0, size);
    return answer;
  }
  const std::optional<ByteRange> range = decide_byte_range(*range_value, size);
  if (!range) return file_answer(416, media_type, "bytes */" + std::to_string(size));
  if (range->start > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return raw_error(500, kSeekFailed);

  HttpResponse answer = file_answer(
      206, media_type,
      "bytes " + std::to_string(range->start) + "-" + std::to_string(range->end) + "/" + std::to_string(size));
  // Both ends are included, hence the 1: bytes=0-99 is 100 bytes long. An accepted range has at
  // least one byte, so a stream is always attached here.
  attach_body(answer, std::move(*file), range->start, range->end - range->start + 1);
  return answer;
}

}  // namespace orv::studio
