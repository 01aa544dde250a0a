/*
 * Compares the running program's version with the one named in a release manifest and reports the
 * outcome as data. check_for_update picks the source, reads it from disk or through a curl
 * process, and hands the text to parse_manifest, which checks the JSON member by member into a
 * Manifest. A failure at one of these steps comes back as a core::Result error and ends up as the
 * result's error text. The version comparison is reached only when the manifest's edition matches.
 * One shared template then writes the result as either JSON type.
 */
#include "studio/update/update_check.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "studio/edition/version.hpp"

namespace orv::studio {

namespace {

using core::err;
using core::OrderedJson;

// curl bounds itself with --max-time; this only guards against a curl that hangs.
constexpr int64_t kCurlGuardMs = 30'000;

// Each digit is checked against the limit before it is added, so n cannot wrap:
// 18446744073709551615 is kept, while a last digit of 6 finds n above (UINT64_MAX - 6) / 10 and
// gives 0. One bad character also discards the digits already read, so "12a" is 0 and not 12.
uint64_t read_piece(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return 0;
  uint64_t n = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return 0;
    n = n * 10 + d;
  }
  return n;
}

core::Result<std::string> text_member(const OrderedJson& v, const char* name) {
  if (!v.is_string()) return err(fmt::format("invalid type for `{}`, expected a string", name));
  return v.get<std::string>();
}

// A float such as 12.0 passes neither test and is refused, as is a negative integer. The sign is
// checked before the cast, since -1 would otherwise become 18446744073709551615.
core::Result<uint64_t> unsigned_member(const OrderedJson& v, const char* name) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer() && v.get<int64_t>() >= 0) return static_cast<uint64_t>(v.get<int64_t>());
  return err(fmt::format("invalid type for `{}`, expected an unsigned integer", name));
}

// The members of a record, found by name in an object or by place in an array.
class Members {
 public:
  // Keeps a reference and a pointer, so the JSON value and the name table must both outlive this
  // object, and the value must outlive the pointers that find() gives.
  Members(const OrderedJson& v, const char* const* names) : v_(v), names_(names) {}

  // The member, or nullptr when absent.
  const OrderedJson* find(size_t index) const {
    // A member that is present but null still gives a pointer, so "notes": null fails the later
    // type check instead of counting as absent. In the array form only trailing members can be
    // missing, as position alone identifies them.
    if (v_.is_array()) return index < v_.size() ? &v_[index] : nullptr;
    auto it = v_.find(names_[index]);
    return it == v_.end() ? nullptr : &*it;
  }
  core::Result<const OrderedJson*> required(size_t index) const {
    const OrderedJson* m = find(index);
    if (!m) return err(fmt::format("missing field `{}`", names_[index]));
    return m;
  }

 private:
  const OrderedJson& v_;
  const char* const* names_;
};

// The order is the layout of the array form, and the parsers below use the same positions as
// indices, so moving a name here means changing them too.
constexpr const char* kDownloadMembers[] = {"kind", "os", "url", "sha256", "size"};
constexpr const char* kManifestMembers[] = {"product", "edition", "channel", "version", "released", "notes", "downloads"};

core::Result<Download> parse_download(const OrderedJson& v) {
  // An array needs the exact count because its elements carry no names. In an object, members
  // outside the table are simply not looked up.
  if (v.is_array() && v.size() != 5)
    return err(fmt::format("invalid length {}, expected a download of 5 members", v.size()));
  if (!v.is_array() && !v.is_object()) return err("invalid type, expected a download object");
  Members m(v, kDownloadMembers);
  Download d;
  // Entry i receives the member named by kDownloadMembers[i], so the two lists must stay in step.
  std::string* texts[] = {&d.kind, &d.os, &d.url, &d.sha256};
  for (size_t i = 0; i < 4; ++i) {
    auto member = m.required(i);
    if (!member) return err(member.error());
    auto text = text_member(**member, kDownloadMembers[i]);
    if (!text) return err(text.error());
    *texts[i] = std::move(*text);
  }
  auto size = m.required(4);
  if (!size) return err(size.error());
  auto n = unsigned_member(**size, "size");
  if (!n) return err(n.error());
  d.size = *n;
  return d;
}

core::Result<Manifest> manifest_from(const OrderedJson& v) {
  // The last two members are optional: 5 elements leave notes and downloads empty, 6 add the
  // notes, 7 add both.
  if (v.is_array() && (v.size() < 5 || v.size() > 7))
    return err(fmt::format("invalid length {}, expected a manifest of 5 to 7 members", v.size()));
  if (!v.is_array() && !v.is_object()) return err("invalid type, expected a manifest object");
  Members m(v, kManifestMembers);
  Manifest out;
  std::string* texts[] = {&out.product, &out.edition, &out.channel, &out.version, &out.released};
  for (size_t i = 0; i < 5; ++i) {
    auto member = m.required(i);
    if (!member) return err(member.error());
    auto text = text_member(**member, kManifestMembers[i]);
    if (!text) return err(text.error());
    *texts[i] = std::move(*text);
  }
  if (const OrderedJson* notes = m.find(5)) {
    auto text = text_member(*notes, "notes");
    if (!text) return err(text.error());
    out.notes = std::move(*text);
  }
  if (const OrderedJson* downloads = m.find(6)) {
    if (!downloads->is_array()) return err("invalid type for `downloads`, expected a list");
    // One bad download fails the whole manifest; no partial list is returned.
    for (const auto& item : *downloads) {
      auto d = parse_download(item);
      if (!d) return err(d.error());
      out.downloads.push_back(std::move(*d));
    }
  }
  return out;
}

// The whole file at `path`, a regular file of at most the manifest limit.
core::Result<std::string> read_source_file(const std::string& path) {
  auto info = platform::stat_path(path);
  if (!info) return err(info.error());
  // Checked before the read, since opening something like a named pipe could wait for a writer.
  if (info->type != platform::EntryType::regular) return err(path + " is not a regular file");
  auto bytes = platform::read_file_capped(path, kMaxManifestBytes);
  if (!bytes) {
    // The platform names the path first; the check reports the system's text.
    std::string text = bytes.error();
    // "/tmp/m.json: Permission denied" loses 11 + 2 characters and becomes "Permission denied"; a
    // text without the prefix is kept whole.
    if (text.starts_with(path + ": ")) text.erase(0, path.size() + 2);
    return err(text);
  }
  if (bytes->size() > kMaxManifestBytes) return err(path + " is larger than 4 MiB; it is not read");
  return std::move(*bytes);
}

core::Result<std::string> fetch_with_curl(const std::string& source) {
  platform::ProcessOptions options;
  options.timeout_ms = kCurlGuardMs;
  options.output_cap = kMaxManifestBytes;
  auto run = platform::run_and_capture("curl", curl_arguments(source), options);
  if (!run) return err("curl could not run: " + run.error());
  const std::string frame = "the update source answered with an error: ";
  // Tested ahead of the exit status, so a curl that was stopped is reported as a timeout and not
  // by whatever it left on stderr.
  if (run->timed_out) return err(frame + "curl did not end in time");
  if (!run->succeeded()) {
    std::string message = core::decode_utf8_lossy(run->err);
    return err(frame + std::string(core::trim_white_space(message)));
  }
  // A server that sends no length slips past --max-filesize; the cap still holds.
  if (run->out_truncated) return err(frame + "the answer is larger than 4 MiB");
  // Invalid UTF-8 in a web answer is replaced before parsing, while the bytes of a file source go
  // to the parser as they were read.
  return core::decode_utf8_lossy(run->out);
}

template <class J>
J manifest_json(const Manifest& m) {
  // The order of these assignments is the output order when J keeps insertion order. Empty notes
  // and downloads are still written.
  J out = J::object();
  out["product"] = m.product;
  out["edition"] = m.edition;
  out["channel"] = m.channel;
  out["version"] = m.version;
  out["released"] = m.released;
  out["notes"] = m.notes;
  out["downloads"] = J::array();
  for (const auto& d : m.downloads) {
    J item = J::object();
    item["kind"] = d.kind;
    item["os"] = d.os;
    item["url"] = d.url;
    item["sha256"] = d.sha256;
    item["size"] = d.size;
    out["downloads"].push_back(std::move(item));
  }
  return out;
}

template <class J>
J result_json(const UpdateCheckResult& r) {
  J out = J::object();
  out["current"] = r.current;
  out["source"] = r.source;
  // The manifest and the error are left out when unset; both appear when the manifest is for
  // another edition.
  if (r.manifest) out["manifest"] = manifest_json<J>(*r.manifest);
  out["newer"] = r.newer;
  if (r.error) out["error"] = *r.error;
  return out;
}

}  // namespace

std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // Reached only with equal numbers. 1.2.0-rc1 is below 1.2.0, and so is "1.2.0-", whose suffix is
  // present but empty.
  if (!a.suffix && !b.suffix) return std::strong_ordering::equal;
  if (!a.suffix) return std::strong_ordering::greater;
  if (!b.suffix) return std::strong_ordering::less;
  int c = a.suffix->compare(*b.suffix);  // byte order, a prefix first
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// " v1.4-rc.2 " is trimmed to "1.4-rc.2", then split into the numbers 1.4 and the suffix "rc.2".
// The cut at '-' comes first, so dots in the suffix are not taken for number separators.
ReleaseVersion parse_release_version(std::string_view text) {
  text = core::trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  ReleaseVersion v;
  std::string_view core_part = text;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    core_part = text.substr(0, dash);
    v.suffix = std::string(text.substr(dash + 1));
  }
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  size_t start = 0;
  // The bound on start keeps substr from throwing once the pieces run out: for "1.4" the second
  // piece leaves start at 4, past the size of 3, and patch stays 0. A fourth piece is ignored.
  for (int i = 0; i < 3 && start <= core_part.size(); ++i) {
    size_t dot = core_part.find('.', start);
    if (dot == std::string_view::npos) dot = core_part.size();
    *fields[i] = read_piece(core_part.substr(start, dot - start));
    start = dot + 1;
  }
  return v;
}

core::Result<Manifest> parse_manifest(std::string_view text) {
  auto parsed = core::parse_json_strict(text);
  if (!parsed) return err(parsed.error());
  return manifest_from(*parsed);
}

// fetch_with_curl depends on these flags: -f turns an HTTP error status into a failing exit, -sS
// hides the progress meter but keeps the error text on stderr, and -L follows redirects.
std::vector<std::string> curl_arguments(const std::string& source) {
  return {"-q",  // before anything else: the user's .curlrc is not read
          "-fsSL",
          "--max-time",
          "15",
          "-H",
          "User-Agent: orvane-studio/" + std::string(program_version),
          // Redirects stay on the web: no file://, no other protocol.
          "--proto",
          "=http,https",
          "--proto-redir",
          "=http,https",
          "--max-filesize",
          std::to_string(kMaxManifestBytes),
          source};
}

UpdateCheckResult check_for_update(const std::optional<std::string>& source) {
  return check_for_update(source, builtin_edition());
}

UpdateCheckResult check_for_update(const std::optional<std::string>& source, const Edition& edition) {
  UpdateCheckResult result;
  result.current = std::string(program_version);
  // An empty argument does not fall back to the edition's source; it ends in the kNoUpdateSource
  // error below.
  result.source = source ? *source : edition.update_url;
  const std::string& from = result.source;
  if (from.empty()) {
    result.error = std::string(kNoUpdateSource);
    return result;
  }

  core::Result<std::string> bytes = std::string();
  // Prefixes are matched exactly, case included, and whatever matches none of them is taken as a
  // file path.
  if (from.starts_with("file://"))
    bytes = read_source_file(from.substr(7));  // file:///tmp/m.json is /tmp/m.json
  else if (from.starts_with("http://") || from.starts_with("https://"))
    bytes = fetch_with_curl(from);
  else
    bytes = read_source_file(from);
  if (!bytes) {
    result.error = bytes.error();
    return result;
  }

  auto manifest = parse_manifest(*bytes);
  if (!manifest) {
    result.error = "the manifest does not parse: " + manifest.error();
    return result;
  }
  result.manifest = std::move(*manifest);
  // The manifest is stored before this check, so a mismatch returns it along with the error, and
  // newer keeps its false.
  if (result.manifest->edition != edition.id) {
    result.error = fmt::format("the manifest is for edition '{}', this build is '{}'", result.manifest->edition, edition.id);
    return result;
  }
  // Compared as numbers, so "v1.10.0" is newer than "1.9.3" although it sorts lower as text. An
  // equal or older version gives false.
  result.newer = parse_release_version(result.manifest->version) > parse_release_version(program_version);
  return result;
}

core::Json update_result_to_json(const UpdateCheckResult& result) { return result_json<core::Json>(result); }

core::OrderedJson update_result_to_ordered_json(const UpdateCheckResult& result) {
  return result_json<core::OrderedJson>(result);
}

}  // namespace orv::studio
