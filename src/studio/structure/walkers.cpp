// The walker table: one row per format id, with the fuzz target that feeds the
// walker hostile bytes. A walker plugs in by adding its row here (and its
// signature to sniff.cpp, whose probes run in a fixed order across formats);
// a format id without a row gets the note that it is not read.
#include <array>

#include "studio/structure/builder.hpp"
#include "studio/structure/flac.hpp"
#include "studio/structure/isobmff.hpp"
#include "studio/structure/matroska.hpp"
#include "studio/structure/mp3.hpp"
#include "studio/structure/riff.hpp"
#include "studio/structure/jpeg.hpp"
#include "studio/structure/png.hpp"
#include "studio/structure/fit_walker.hpp"
#include "studio/structure/xml_walker.hpp"

namespace orv::studio {

namespace {

constexpr auto kRows = std::to_array<WalkerRow>({
    unread_row("utf-8", walk_utf8_text),
    unread_row("utf-8-bom", walk_utf8_bom_text),
    whole_row("png", png_structure).fuzzed_by("png"),
    whole_row("jpeg", jpeg_structure).fuzzed_by("jpeg"),
    windowed_row("wav", riff_structure).fuzzed_by("riff"),
    windowed_row("avi", riff_structure).fuzzed_by("riff"),
    windowed_row("webp", riff_structure).fuzzed_by("riff"),
    windowed_row("riff", riff_structure).fuzzed_by("riff"),
    windowed_row("mp4", isobmff_file_structure, true).fuzzed_by("isobmff"),
    windowed_row("mov", isobmff_file_structure, true).fuzzed_by("isobmff"),
    windowed_row("m4a", isobmff_file_structure, true).fuzzed_by("isobmff"),
    windowed_row("heif", isobmff_file_structure, true).fuzzed_by("isobmff"),
    windowed_row("mkv", matroska_structure).fuzzed_by("matroska"),
    windowed_row("mka", matroska_structure).fuzzed_by("matroska"),
    windowed_row("webm", matroska_structure).fuzzed_by("matroska"),
    windowed_row("mp3", mp3_structure).fuzzed_by("mp3"),
    windowed_row("flac", flac_structure).fuzzed_by("flac"),
    whole_row("fit", fit_structure).fuzzed_by("fit_walker"),
    whole_row("gpx", xml_structure).fuzzed_by("xml_walker"),
    whole_row("tcx", xml_structure).fuzzed_by("xml_walker"),
    whole_row("kml", xml_structure).fuzzed_by("xml_walker"),
    // whole:    fit, png, jpeg, gpx, tcx, kml
    // windowed: wav, avi, webp, riff; mp4, mov, m4a, heif (whole_file_part); mkv, mka, webm; mp3; flac
});

}  // namespace

std::span<const WalkerRow> structure_walkers() { return kRows; }

}  // namespace orv::studio
