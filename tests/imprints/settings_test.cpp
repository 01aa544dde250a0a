/*
 * Pins the defaults of the settings the imprint tests run with, and the value behaviour of the
 * type that holds them. The figures are compared exactly, since both sides should come from the
 * same literals and no arithmetic lies between, so even a small retuning fails here.
 */
#include "imprints/settings.hpp"

#include <gtest/gtest.h>

namespace orv::imprints {
namespace {

TEST(ImprintsConfig, DefaultsAreThoseOfTheImprintsReader) {
  ImprintsConfig c;
  EXPECT_EQ(c.window_s, 4.0);
  EXPECT_EQ(c.hop_s, 1.0);
  EXPECT_EQ(c.tolerance_hz, 0.3);
  EXPECT_EQ(c.min_snr_median_db, 10.0);
  EXPECT_EQ(c.min_isolation_db, 6.0);
  EXPECT_EQ(c.min_points, 4u);
  EXPECT_EQ(c.min_fraction, 0.5);
  EXPECT_EQ(c.max_step_hz, 0.02);
  EXPECT_EQ(c.min_continuity, 0.6);
  EXPECT_EQ(c.frame_half_width_hz, 0.003);
  EXPECT_EQ(c.constant_hz, 0.001);
  EXPECT_EQ(c.wander_span_s, 30.0);
  EXPECT_EQ(c.agree_rms_hz, 0.01);
  EXPECT_EQ(c.min_slope, 0.5);
  EXPECT_EQ(c.steadier_hz, 0.005);
  EXPECT_EQ(c.harmonics, 4u);
  EXPECT_EQ(c.floor_block_s, 0.02);
  EXPECT_EQ(c.floor_quantile, 0.1);
  EXPECT_EQ(c.self_noise_dbfs, -120.0);
  EXPECT_EQ(c.zero_run_s, 0.005);
  EXPECT_EQ(c.quiet_dbfs, -50.0);
  EXPECT_EQ(c.welch_segment, 4096u);
  EXPECT_EQ(c.smoothing_hz, 150.0);
  EXPECT_EQ(c.edge_depth_db, 30.0);
  EXPECT_EQ(c.edge_window_hz, 1000.0);
  EXPECT_EQ(c.half_rate_tolerance, 0.02);
  EXPECT_EQ(c.coherence_segment, 2048u);
  EXPECT_EQ(c.dual_mono_coherence, 0.995);
  EXPECT_EQ(c.low_band_coherence, 0.1);
  // A plain value: a copy compares equal and is independent.
  ImprintsConfig copy = c;
  EXPECT_EQ(copy, c);
  // Changed on the copy alone: c keeps its 4, so the inequality below also proves that the
  // comparison looks at this field.
  copy.harmonics = 0;
  EXPECT_NE(copy, c);
}

}  // namespace
}  // namespace orv::imprints
