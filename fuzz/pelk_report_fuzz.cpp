// Fuzz target: any text as pelk's standard output, through the report reader
// and the readings; whatever it gives must write as JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.hpp"
#include "studio/readers/pelk_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  orv::studio::ReaderOutput out = orv::studio::read_pelk_report(text);
  if (out.status == orv::studio::RunStatus::Done && !out.report) __builtin_trap();
  if (out.status != orv::studio::RunStatus::Done && (out.report || !out.message)) __builtin_trap();
  if (out.report) (void)orv::core::write_json(*out.report);
  return 0;
}
