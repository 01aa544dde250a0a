#pragma once
// Reading slots from imprint findings in their JSON form, so that the audio
// tests' findings and pelk's take one path. Every member may be missing or of
// another type; each has a default.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "studio/model/slot_value.hpp"

namespace orv::studio {

// One shot of a video, seconds from the start of the recording.
struct ShotWindow {
  double start_s = 0;
  double end_s = 0;
  bool operator==(const ShotWindow&) const = default;
};

// "imprint.{signature}": filled with the reading when the outcome is
// "reading", otherwise empty with the outcome's words and the detail as its
// reason. Its source is the finding's shot window when `shot` names one, else
// the whole recording when the duration is known. Never fails.
SlotValue findings_to_readings(const core::Json& finding, std::optional<double> duration_s,
                               const std::vector<ShotWindow>& shots);

// The string elements of the member when it is an array, in order.
std::vector<std::string> finding_text_list(const core::Json& finding, std::string_view member);

}  // namespace orv::studio
