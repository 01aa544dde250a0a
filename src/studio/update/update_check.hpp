#pragma once
// The update check: reads the release manifest of this build's edition and
// tells whether it names a newer version. It downloads and installs nothing.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "studio/edition/edition.hpp"

namespace orv::studio {

struct Download {
  std::string kind;
  std::string os;
  std::string url;
  std::string sha256;
  uint64_t size = 0;

  bool operator==(const Download&) const = default;
};

struct Manifest {
  std::string product;
  std::string edition;
  std::string channel;
  std::string version;
  std::string released;
  std::string notes;                // empty when the manifest has none
  std::vector<Download> downloads;  // empty when the manifest has none

  bool operator==(const Manifest&) const = default;
};

struct UpdateCheckResult {
  std::string current;               // the program's version
  std::string source;                // exactly as given or named by the edition
  std::optional<Manifest> manifest;  // when one was read and parsed
  bool newer = false;                // never true together with an error
  std::optional<std::string> error;

  bool operator==(const UpdateCheckResult&) const = default;
};

struct ReleaseVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::optional<std::string> suffix;  // what followed the first '-', possibly empty

  bool operator==(const ReleaseVersion&) const = default;
};

// Numbers first; then a release is above its pre-releases; two suffixes by
// their bytes, a prefix below the longer text.
std::strong_ordering operator<=>(const ReleaseVersion& a, const ReleaseVersion& b);

// Never fails: white space trimmed, leading lower-case 'v's removed, the
// suffix cut at the first '-', the first three '.' pieces read as numbers
// (an optional '+' and digits; anything else, or too large, counts 0).
ReleaseVersion parse_release_version(std::string_view text);

// Manifests and sources are read up to this size.
inline constexpr uint64_t kMaxManifestBytes = uint64_t{4} << 20;
inline constexpr std::string_view kNoUpdateSource = "this edition names no update source";

// The manifest object (or an array of its members in order). Error: the
// reason, without the "the manifest does not parse: " frame.
core::Result<Manifest> parse_manifest(std::string_view text);

// The arguments `curl` is run with for a web source.
std::vector<std::string> curl_arguments(const std::string& source);

// The source is the argument when given (even empty), else the edition's
// update_url. Every failure is the result's error.
UpdateCheckResult check_for_update(const std::optional<std::string>& source);
UpdateCheckResult check_for_update(const std::optional<std::string>& source, const Edition& edition);

// The result as a value tree (objects sorted by member name, for the API).
core::Json update_result_to_json(const UpdateCheckResult& result);
// The same members in declaration order, for the command line.
core::OrderedJson update_result_to_ordered_json(const UpdateCheckResult& result);

}  // namespace orv::studio
