/*
 * Keeps the element tree as one flat constant table, where each row names its parent by id, and
 * answers lookups and upward walks by scanning it. A row holds only the chain places and absences
 * it adds itself; the ancestry walk gives callers the ids from which the rest is gathered. The
 * walk repeats the id lookup once per level, so a parent id has to match its row's id exactly.
 * Nothing here changes after start-up, and callers receive views or pointers into the table,
 * except for the ancestry, which is copied into strings.
 */
#include "imprints/elements.hpp"

#include <array>

namespace orv::imprints {

namespace {

using P = ChainPlace;
using Sv = std::string_view;

// Named arrays rather than inline lists, because a row's span only borrows its elements: these
// have static storage and stay valid as long as the table does. Several rows share one array.
constexpr std::array<P, 1> kConverter{P::Converter};
constexpr std::array<P, 1> kMicrophone{P::Microphone};
constexpr std::array<P, 1> kMains{P::MainsSupply};
constexpr std::array<P, 1> kRoom{P::Room};

// These texts are copied word for word into a finding's also_from list, so rewording one changes
// the output.
constexpr std::array<Sv, 2> kChainAbsent{"lossy re-encoding", "resampling"};
// The declared size must equal the number of strings: one too few initialisers still compiles and
// leaves an empty text that would be listed as an explanation.
constexpr std::array<Sv, 4> kFloorAbsent{"noise gate", "denoising", "editing in digital silence", "fades to zero"};
constexpr std::array<Sv, 2> kBandAbsent{"low-pass of a lossy codec (e.g. about 16 kHz for MP3 at 128 kbit/s)",
                                        "upsampling from a lower rate"};
// "close-miking" also stands in the reverberation list. An absent reverberation finding inherits
// both lists and names it once, but only because the two spellings are identical.
constexpr std::array<Sv, 2> kEnvAbsent{"close-miking", "heavy filtering"};
constexpr std::array<Sv, 1> kTonalAbsent{"notch or high-pass filtering"};
constexpr std::array<Sv, 2> kHumAbsent{"battery-powered equipment away from mains", "hum removal"};
constexpr std::array<Sv, 2> kStereoAbsent{"mono recording copied to two channels", "panning of mono sources"};
constexpr std::array<Sv, 3> kReverbAbsent{"close-miking", "dereverberation", "added artificial reverb"};
constexpr std::array<Sv, 2> kFlickerAbsent{"DC or high-frequency lighting", "daylight only"};

// Fields are filled by position, in the order ImprintElement declares them. Ids must be unique,
// since a lookup stops at the first match. Empty braces mean the row adds nothing of its own, not
// that nothing applies: "bandwidth" lists no place, yet its findings carry the converter inherited
// from "chain_imprint".
const ImprintElement kElements[] = {
    {"imprint", "Imprint", "A recording carries traces of the chain that made it and the place it was made in.",
     "Every physical transducer, converter and space adds structure that is not part of the source.", {}, {},
     "audio", std::nullopt, false},
    {"chain_imprint", "Chain imprint", "Traces of the microphone, preamplifier and converter.",
     "Thermal and electronic noise, anti-alias filtering, quantisation.", kConverter, kChainAbsent, "audio",
     "imprint", false},
    {"noise_floor", "Noise floor",
     "Between and under sounds there is a continuous floor of self-noise and room tone; a converter fed by a live "
     "microphone never outputs runs of exact zeros.",
     "Microphone self-noise, preamplifier thermal noise, dither, the ambient sound of the space.", kMicrophone,
     kFloorAbsent, "audio", "chain_imprint", true},
    {"bandwidth", "Bandwidth",
     "A converter at rate fs passes content up to its anti-alias filter just below fs/2, with a roll-off set by "
     "that filter and by the microphone.",
     "The anti-alias filter of the converter; the microphone's high-frequency response.", {}, kBandAbsent, "audio",
     "chain_imprint", true},
    {"environment_imprint", "Environment imprint", "Traces of the place: its power grid, its acoustics, its other sources.",
     "Sources and surfaces around the microphone.", kMicrophone, kEnvAbsent, "audio", "imprint", false},
    {"periodic_tonal", "Periodic tonal", "Steady tones from machinery, at frequencies the machinery fixes.",
     "Rotating or alternating-current equipment.", {}, kTonalAbsent, "audio", "environment_imprint", false},
    {"mains_hum", "Mains hum",
     "Hum at the grid frequency and its harmonics, whose frequency wanders by millihertz as load and generation "
     "shift; every harmonic wanders together, by k times the fundamental's wander.",
     "Magnetic and ground-loop coupling of mains-powered equipment into the signal path; transformer "
     "magnetostriction heard acoustically.",
     kMains, kHumAbsent, "audio", "periodic_tonal", true},
    {"blade_passing", "Blade passing",
     "Tones at blade count times shaft rate from fans, propellers and turbines; Doppler-shifted when the source "
     "moves.",
     "Pressure pulses from rotating blades.", {}, {}, "audio", "periodic_tonal", false},
    {"tonal_doppler", "Tonal Doppler",
     "A passing aircraft's engine tones sweep down along a curve fixed by its track, speed and the speed of sound.",
     "Relative motion of a tonal source.", {}, {}, "audio", "blade_passing", false},
    {"spatial_field", "Stereo field",
     "Two spaced or angled microphones receive the diffuse sound of a room with coherence that falls with "
     "frequency; their channels are never sample-identical.",
     "Different paths from each source and reflection to each capsule.", kRoom, kStereoAbsent, "audio",
     "environment_imprint", true},
    {"reverberation", "Reverberation",
     "After an impulsive sound the level decays at a rate the room's volume and absorption set, the same for every "
     "impulse in that room.",
     "Reflections from the room's surfaces.", kRoom, kReverbAbsent, "audio", "environment_imprint", false},
    {"propagated_impulse", "Propagated impulse",
     "A distant impulse (a start signal, a clap) arrives later than its image by distance over the speed of sound.",
     "Finite speed of sound, set by air temperature.", {}, {}, "audio", "environment_imprint", false},
    {"known_recording_content", "Known recording content",
     "Music or announcements played over a public address system are copies of a published recording; one "
     "released after the claimed date cannot be in the audio.",
     "Playback of an existing recording in the space.", {}, {}, "audio", "environment_imprint", false},
    {"enf_flicker", "Mains flicker",
     "Lights on mains flicker at twice the grid frequency; on a rolling shutter this shows as bands that move with "
     "the grid's wander, in step with the hum in the audio.",
     "Alternating current through lamps and their ballasts.", kMains, kFlickerAbsent, "image",
     "environment_imprint", false},
};

}  // namespace

std::span<const ImprintElement> imprint_elements() { return kElements; }

// The pointer leads into the static table, so it never needs freeing and stays valid; an unknown
// id gives null, which callers must test.
const ImprintElement* imprint_element_by_id(std::string_view id) {
  for (const ImprintElement& e : kElements)
    if (e.id == id) return &e;
  return nullptr;
}

// Climbs by parent id and leaves out the starting element: "tonal_doppler" gives "blade_passing",
// "periodic_tonal", "environment_imprint", "imprint".
std::vector<std::string> element_ancestry(std::string_view id) {
  std::vector<std::string> out;
  const ImprintElement* e = imprint_element_by_id(id);
  // Bounded by the table's size, so a cycle could never hang the walk.
  for (size_t step = 0; e && e->parent && step < std::size(kElements); ++step) {
    // The parent's id is stored before its row is looked up, so a parent without a row would still
    // be listed and would then end the walk.
    out.emplace_back(*e->parent);
    e = imprint_element_by_id(*e->parent);
  }
  return out;
}

}  // namespace orv::imprints
