#pragma once
// The tunable numbers of the audio imprint analysis. The imprints reader uses the
// defaults; the claim test run embeds a copy with the same values.
#include <cstdint>

namespace orv::imprints {

struct ImprintsConfig {
  // Mains-hum tracker.
  double window_s = 4.0;           // length of one hum frame
  double hop_s = 1.0;              // step between hum frames
  double tolerance_hz = 0.3;       // half-width of the peak search at the fundamental
  double min_snr_median_db = 10.0; // peak against the median of its band
  double min_isolation_db = 6.0;   // peak against the strongest offset 0.5 Hz or more away
  uint64_t min_points = 4;         // least kept frames of a track (and shared frames of two tracks)
  double min_fraction = 0.5;       // least share of frames kept
  double max_step_hz = 0.02;       // largest step between frames still counted as continuous
  double min_continuity = 0.6;     // least continuity of a qualified track
  // Mains-hum test and grid areas.
  double frame_half_width_hz = 0.003;  // frequency uncertainty of one frame
  double constant_hz = 0.001;          // a span below this is too constant for a grid
  double wander_span_s = 30.0;         // least track duration for the wander test
  double agree_rms_hz = 0.01;          // two harmonic tracks agree within this RMS difference
  double min_slope = 0.5;              // least slope for two harmonic tracks to move together
  double steadier_hz = 0.005;          // below this variation the agreement is untested
  uint32_t harmonics = 4;              // harmonics searched per nominal frequency (0 reads as 1)
  // Noise floor.
  double floor_block_s = 0.02;     // block length of the floor levels
  double floor_quantile = 0.1;     // quantile of the block levels taken as the floor
  double self_noise_dbfs = -120.0; // below any converter's self-noise
  double zero_run_s = 0.005;       // least interior run of exact zeros that counts
  double quiet_dbfs = -50.0;       // a floor above this has no quiet passage
  // Bandwidth.
  uint64_t welch_segment = 4096;     // Welch segment length, samples
  double smoothing_hz = 150.0;       // moving average over the spectrum in dB
  double edge_depth_db = 30.0;       // least drop across the edge window for a brick-wall edge
  double edge_window_hz = 1000.0;    // width across which an edge's drop is measured
  double half_rate_tolerance = 0.02; // relative distance from half a standard rate
  // Stereo field.
  uint64_t coherence_segment = 2048;  // Welch segment length, samples
  double dual_mono_coherence = 0.995; // one source in both channels at or above this
  double low_band_coherence = 0.1;    // below this the channels share no low sound

  bool operator==(const ImprintsConfig&) const = default;
};

}  // namespace orv::imprints
