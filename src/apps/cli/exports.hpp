#pragma once
// `prov` and `catalogue`: the provenance graph of a folder and the slot
// catalogue, on a given registry so that tests can choose its readers.
#include <ostream>
#include <span>
#include <string>

#include "studio/readers/reader.hpp"
#include "studio/workspace/record.hpp"

namespace orv::cli {

// Every file of the folder, every reader run to its end, written as TriG. A
// file whose record fails is left out silently. The walk's failure goes to
// `err` and gives 2, with nothing on `out`.
int write_folder_provenance(const studio::SharedRegistry& registry, const std::string& folder, std::ostream& out,
                            std::ostream& err);

// One line per reader ("{id} {version} — {label}", " (background)" when slow),
// then one per slot: four blanks, the id padded to 28, the range to 9, the label.
void print_catalogue_listing(std::span<const studio::ReaderInfo* const> readers, std::ostream& out);

}  // namespace orv::cli
