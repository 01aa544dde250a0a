/*
 * Runs a reader and packs the outcome into a Run, and holds the helpers readers use to build slot
 * specs, outputs, digests and sources. run_reader asks for the inputs, runs the reader, then gives
 * each slot without a value an empty one with a reason, so the finished run covers all the slots
 * its info lists.
 */
#include "studio/readers/reader.hpp"

#include <span>

#include "core/sha256.hpp"
#include "platform/clock.hpp"

namespace orv::studio {

namespace {

constexpr std::string_view kFoundNothing = "the reader found nothing for this slot in the file";
constexpr std::string_view kDidNotRun = "the reader did not run";

bool mentions_slot(const std::vector<SlotValue>& values, const std::string& slot) {
  for (const auto& v : values)
    if (v.slot == slot) return true;
  return false;
}

}  // namespace

std::vector<FileKind> all_file_kinds() {
  return {FileKind::Activity, FileKind::Audio, FileKind::Video, FileKind::Image, FileKind::Text, FileKind::Binary};
}

std::string default_reader_inputs(const ReaderContext&) { return {}; }

Run run_reader(const Reader& reader, const ReaderContext& context) {
  const ReaderInfo& info = reader.info();
  const int64_t started = platform::monotonic_ns();
  std::string inputs = reader.inputs(context);
  ReaderOutput out = reader.run(context);

  // This may point into out.message, so the message must not be moved into the run until the empty
  // values have been made.
  std::string_view reason = kDidNotRun;
  if (out.status == RunStatus::Done)
    reason = kFoundNothing;
  else if (out.message)
    reason = *out.message;

  std::vector<SlotValue> values = std::move(out.values);
  std::vector<const std::string*> missing;
  for (const auto& slot_def : info.slots)
    if (!mentions_slot(values, slot_def.id)) missing.push_back(&slot_def.id);
  for (const std::string* slot : missing) values.push_back(empty_slot_value(*slot, info.id, reason));
  // Overwrites whatever reader id the values carried, so readers need not set it.
  for (auto& v : values) v.reader = info.id;

  const int64_t spent = platform::monotonic_ns() - started;
  Run run;
  run.reader = info.id;
  run.version = info.version;
  run.status = out.status;
  run.message = std::move(out.message);
  run.report = std::move(out.report);
  run.values = std::move(values);
  run.inputs = std::move(inputs);
  // Whole milliseconds, rounded down: 1999999 ns gives 1. A span that is not positive gives 0 and
  // so cannot wrap in the unsigned type.
  run.elapsed_ms = spent > 0 ? static_cast<uint64_t>(spent / 1000000) : 0;
  return run;
}

SlotSpec slot_spec(std::string_view id, std::string_view label, std::string_view range,
                   std::optional<std::string> unit, std::string_view description, bool multivalued) {
  return SlotSpec{std::string(id), std::string(label), std::string(range), std::string(description), std::move(unit),
                  multivalued};
}

ReaderOutput unavailable_output(std::string message) {
  ReaderOutput out;
  out.status = RunStatus::Unavailable;
  out.message = std::move(message);
  return out;
}

std::string inputs_digest(const std::vector<std::string>& texts) {
  core::Sha256 hash;
  const char zero = '\0';
  for (const auto& text : texts) {
    hash.update(std::string_view(text));
    // The zero byte marks where each text ends, so that "ab", "c" and "a", "bc" give different
    // digests.
    hash.update(std::string_view(&zero, 1));
  }
  core::Digest256 digest = hash.finish();
  // Keeps the first 8 bytes of the hash, which are 16 hex digits.
  return core::to_hex(std::span<const uint8_t>(digest.data(), 8));
}

// Appends to the sources already there, so repeated calls gather several fields on one value.
SlotValue attach_field_sources(SlotValue value, const StructureField& field) {
  for (const auto& range : field.ranges) value.sources.push_back(BytesSource{range.start, range.end, std::nullopt});
  if (field.part) value.sources.push_back(PartSource{*field.part});
  return value;
}

}  // namespace orv::studio
