// The walker table: one row per format id. A walker plugs in by adding its row
// here; a format id without a row gets the note that it is not read.
#include <array>

#include "studio/structure/builder.hpp"
#include "studio/structure/jpeg.hpp"
#include "studio/structure/png.hpp"

namespace orv::studio {

namespace {

constexpr auto kRows = std::to_array<WalkerRow>({
    unread_row("utf-8", walk_utf8_text),
    unread_row("utf-8-bom", walk_utf8_bom_text),
    whole_row("png", png_structure),
    whole_row("jpeg", jpeg_structure),
    // whole:    fit, png, jpeg, gpx, tcx, kml
    // windowed: wav, avi, webp, riff; mp4, mov, m4a, heif (whole_file_part); mkv, mka, webm; mp3; flac
});

}  // namespace

std::span<const WalkerRow> structure_walkers() { return kRows; }

}  // namespace orv::studio
