// The walker table: one row per format id. A walker plugs in by adding its row
// here; a format id without a row gets the note that it is not read.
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
    whole_row("png", png_structure),
    whole_row("jpeg", jpeg_structure),
    windowed_row("wav", riff_structure), windowed_row("avi", riff_structure), windowed_row("webp", riff_structure),
    windowed_row("riff", riff_structure),
    windowed_row("mp4", isobmff_file_structure, true), windowed_row("mov", isobmff_file_structure, true),
    windowed_row("m4a", isobmff_file_structure, true), windowed_row("heif", isobmff_file_structure, true),
    windowed_row("mkv", matroska_structure), windowed_row("mka", matroska_structure),
    windowed_row("webm", matroska_structure),
    windowed_row("mp3", mp3_structure),
    windowed_row("flac", flac_structure),
    whole_row("fit", fit_structure),
    whole_row("gpx", xml_structure), whole_row("tcx", xml_structure), whole_row("kml", xml_structure),
    // whole:    fit, png, jpeg, gpx, tcx, kml
    // windowed: wav, avi, webp, riff; mp4, mov, m4a, heif (whole_file_part); mkv, mka, webm; mp3; flac
});

}  // namespace

std::span<const WalkerRow> structure_walkers() { return kRows; }

}  // namespace orv::studio
