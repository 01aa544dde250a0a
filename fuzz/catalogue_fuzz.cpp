// The catalogue load on any text: it fails with a parser error or gives datasets
// in ascending id order, each once, whose warnings all name a dataset. Nesting is
// refused by the scan before the Turtle library reads, never by the library's
// stack running low (the reader's last guard), so a text the scan passes but the
// library follows deep is a fault of the scan.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "geocode/datasets.hpp"
#include "geocode/turtle_nesting.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto load = orv::geocode::load_catalogue_turtle(text, "file:///ws/catalogues/");
  if (!load) {
    if (!load.error().starts_with("Parser error ")) __builtin_trap();
    if (load.error().ends_with("nested more than 256 deep")) {
      std::string_view read = text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text;
      if (orv::geocode::turtle_too_deep_at(read) == std::string_view::npos) __builtin_trap();
    }
    return 0;
  }
  const auto& datasets = load->datasets;
  for (size_t i = 1; i < datasets.size(); ++i) {
    if (!(datasets[i - 1].id < datasets[i].id)) __builtin_trap();
  }
  for (const auto& w : load->warnings) {
    bool named = false;
    for (const auto& d : datasets) named = named || w.starts_with(d.id + ": ");
    if (!named) __builtin_trap();
  }
  for (const auto& d : datasets) {
    if (d.temporal && !(d.temporal->second >= d.temporal->first)) __builtin_trap();
    orv::geocode::dataset_covers_claim(d, 10, 50, 1000, 0, 2e9);
  }
  return 0;
}
