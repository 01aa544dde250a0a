#!/usr/bin/env python3
"""A second implementation of the noise-floor, bandwidth and stereo-field tests, in Python and
numpy, written apart from the C++ code and sharing none of it; it writes spectra_golden.json, which the C++ tests
are compared with measure by measure.

Run by hand: python3 tests/imprints/data/make_spectra_golden.py > tests/imprints/data/spectra_golden.json

Both sides build the very same float32 samples from the recipes in the file, with exact
operations only:
- a source is uniform noise from a 32-bit linear congruential generator,
  seed = (seed * 1664525 + 1013904223) mod 2^32, u = (seed >> 8) / 2^24 - 0.5, one value per
  step; a source with a filter is y[t] = sum over k = 0 .. K-1, in that order, of
  h[k] * u[t + K - 1 - k] (K - 1 more values are drawn), the coefficients h stored in the file;
- a channel is v = 0.0, then v = v + g * y[t] for each of its terms in order, where g is the
  gain of the span [start, end) holding t (0 outside every span), rounded once to float32.
Only the analyses differ: FFTW against numpy's FFT, sums in other orders. The generator checks
that no decision of a test lies so close to its threshold that such differences could flip it.
"""
import json
import math
import sys

import numpy as np
from scipy import signal

# The defaults of the settings the three tests read.
CFG = dict(floor_block_s=0.02, floor_quantile=0.1, self_noise_dbfs=-120.0, zero_run_s=0.005, quiet_dbfs=-50.0,
           welch_segment=4096, smoothing_hz=150.0, edge_depth_db=30.0, edge_window_hz=1000.0,
           half_rate_tolerance=0.02, coherence_segment=2048, dual_mono_coherence=0.995, low_band_coherence=0.1)
STANDARD_RATES = [8000, 11025, 12000, 16000, 22050, 24000]
BANDS = [("100\u2013500 Hz", 100.0, 500.0), ("500\u20132000 Hz", 500.0, 2000.0), ("2\u20138 kHz", 2000.0, 8000.0)]
MARGIN = 1e-6  # least distance of a decision from its threshold, relative


class Tie(Exception):
    pass


def check(a, b, what):
    """a and b are compared by a decision: they must not be nearly equal."""
    if abs(a - b) <= MARGIN * max(1.0, abs(a), abs(b)):
        raise Tie(f"{what}: {a!r} against {b!r}")


def nearest(v):
    """The nearest integer, halves away from zero, as a count (0 for a negative value or NaN)."""
    if v != v or v < 0:
        return 0
    return int(math.floor(v + 0.5))


def fixed(v, d):
    if v != v:
        return "NaN"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    return f"{v:.{d}f}"


def shortest(v):
    return str(int(v)) if float(v).is_integer() else repr(float(v))


def median_of_finite(values):
    vals = sorted(v for v in values if math.isfinite(v))
    if not vals:
        return math.nan
    n = len(vals)
    return vals[n // 2] if n % 2 else (vals[n // 2 - 1] + vals[n // 2]) * 0.5


def measure(name, lower, upper, unit):
    return [name, float(lower), float(upper), unit]


def finding(outcome, reading, detail, measures=()):
    return dict(outcome=outcome, reading=reading, detail=detail, measures=list(measures))


# --- the samples --------------------------------------------------------------------------------

def lcg_noise(seed, count):
    out = np.empty(count)
    for i in range(count):
        seed = (seed * 1664525 + 1013904223) % 4294967296
        out[i] = (seed >> 8) / 16777216.0 - 0.5
    return out


def source_samples(src, length, filters):
    h = filters.get(src.get("filter") or "", None)
    if h is None:
        return lcg_noise(src["seed"], length)
    k = len(h)
    u = lcg_noise(src["seed"], length + k - 1)
    y = np.zeros(length)
    for j in range(k):
        y = y + h[j] * u[k - 1 - j: k - 1 - j + length]
    return y


def channel_samples(terms, sources, length):
    v = np.zeros(length)
    for term in terms:
        g = np.zeros(length)
        for start, end, gain in term["gains"]:
            g[start:end] = gain
        v = v + g * sources[term["source"]]
    return v.astype(np.float32)


def build(case, filters):
    sources = [source_samples(s, case["length"], filters) for s in case["sources"]]
    return [channel_samples(terms, sources, case["length"]) for terms in case["channels"]]


def mix_to_mono(channels):
    total = channels[0].copy()
    for ch in channels[1:]:
        total = (total + ch).astype(np.float32)
    return (total / np.float32(len(channels))).astype(np.float32)


# --- the three tests ----------------------------------------------------------------------------

def welch(x, y, n):
    w = np.array([0.5 * (1.0 - math.cos(2.0 * math.pi * i / (n - 1))) for i in range(n)])
    hop = n // 2
    bins = n // 2 + 1
    pxx, pyy, pxy = np.zeros(bins), np.zeros(bins), np.zeros(bins, dtype=complex)
    count = 0
    s = 0
    while s + n <= len(x):
        fx = np.fft.rfft(x[s:s + n].astype(np.float64) * w)
        pxx += np.abs(fx) ** 2
        if y is not None:
            fy = np.fft.rfft(y[s:s + n].astype(np.float64) * w)
            pyy += np.abs(fy) ** 2
            pxy += fx * np.conj(fy)
        count += 1
        s += hop
    return pxx / count, pyy / count, pxy / count


def noise_floor(channels, rate):
    b = max(1, nearest(CFG["floor_block_s"] * rate))
    length = len(channels[0]) if channels else 0
    if length < 10 * b:
        return finding("below_resolution", "open", "fewer than ten blocks of audio")
    blocks = length // b
    levels = []
    for i in range(blocks):
        total = sum(float(np.sum(ch[i * b:(i + 1) * b].astype(np.float64) ** 2)) for ch in channels)
        ms = total / (len(channels) * b)
        levels.append(10 * math.log10(ms) if ms > 0 else -300.0)
    finite = sorted(v for v in levels if math.isfinite(v))
    q = min(max(CFG["floor_quantile"], 0.0), 1.0)
    at = min(nearest(q * (len(finite) - 1)), len(finite) - 1)
    if 0 < at < len(finite) - 1:
        check(finite[at], finite[at - 1], "floor: level below")
        check(finite[at], finite[at + 1], "floor: level above")
    floor = finite[at]
    median = median_of_finite(levels)

    silent = np.all(np.stack([ch == 0.0 for ch in channels]), axis=0)
    loud = np.nonzero(~silent)[0]
    runs_at_least = total_run = longest = 0
    min_run = max(1, nearest(CFG["zero_run_s"] * rate))
    if len(loud):
        run = 0
        for i in range(loud[0], loud[-1] + 2):
            if i <= loud[-1] and silent[i]:
                run += 1
                continue
            if run:
                longest = max(longest, run)
                if run >= min_run:
                    runs_at_least += 1
                    total_run += run
            run = 0
    total_s, longest_s, half = total_run / rate, longest / rate, 0.5 / rate
    if runs_at_least > 0:
        reading, detail = "absent", (f"{runs_at_least} interior run(s) of exact digital silence, "
                                     f"{fixed(total_s, 3)} s in all, longest {fixed(longest_s, 3)} s")
    else:
        check(floor, CFG["self_noise_dbfs"], "floor against self-noise")
        check(floor, CFG["quiet_dbfs"], "floor against quiet")
        if floor < CFG["self_noise_dbfs"]:
            reading, detail = "absent", (f"floor at {fixed(floor, 1)} dBFS, below any converter's self-noise "
                                         f"({shortest(CFG['self_noise_dbfs'])} dBFS)")
        elif floor > CFG["quiet_dbfs"]:
            reading, detail = "open", (f"no quiet passage: the quietest blocks are at {fixed(floor, 1)} dBFS, "
                                       "so the floor lies under the programme")
        else:
            reading, detail = "present", f"continuous floor at {fixed(floor, 1)} dBFS (median level {fixed(median, 1)} dBFS)"
    return finding("reading", reading, detail, [
        measure("floor level", floor, floor, "dBFS"),
        measure("median level", median, median, "dBFS"),
        measure("interior digital silence", total_s - half, total_s + half, "s"),
        measure("longest interior zero run", longest_s - half, longest_s + half, "s"),
    ])


def bandwidth(mono, rate):
    seg = CFG["welch_segment"]
    if len(mono) // 2 < seg:
        return finding("below_resolution", "open", "shorter than two analysis segments")
    pxx, _, _ = welch(mono, None, seg)
    df = rate / seg
    n = len(pxx)
    nyq = rate / 2.0
    h = min(max(nearest(CFG["smoothing_hz"] / df * 0.5), 1), n)
    d = [10.0 * math.log10(max(p, 1e-30)) for p in pxx]
    s = []
    for k in range(n):
        lo, hi = max(k - h, 0), min(k + h, n - 1)
        s.append(sum(d[lo:hi + 1]) / (hi - lo + 1))
    reference = median_of_finite([s[k] for k in range(n) if 500 <= k * df <= 4000])
    if not math.isfinite(reference):
        return finding("below_resolution", "open", "the rate does not reach 4 kHz")
    measures = [measure("reference level 0.5\u20134 kHz", reference, reference, "dB")]

    def bin_of(f):
        return min(nearest(f / df), n - 1)

    half = CFG["edge_window_hz"] / 2.0
    depth, centre, drops = -math.inf, 0.0, []
    i = 0
    while i <= n:
        c = 3000.0 + i * df
        if not (c + half < nyq - df):
            break
        drop = s[bin_of(c - half)] - s[bin_of(c + half)]
        drops.append(drop)
        if drop > depth:
            depth, centre = drop, c
        i += 1
    if len(drops) > 1:
        rest = sorted(drops)
        check(rest[-1], rest[-2], "the greatest drop against the next")
    if drops:
        check(depth, CFG["edge_depth_db"], "edge depth against its threshold")
    if not depth >= CFG["edge_depth_db"]:
        extent = 0.0
        for k in range(n - 1, -1, -1):
            check(s[k], reference - 60.0, f"extent at bin {k}")
            if s[k] >= reference - 60.0:
                extent = k * df
                break
        measures.append(measure("extent (60 dB below reference)", extent - df, extent + df, "Hz"))
        return finding("reading", "present",
                       f"no brick-wall edge; content within 60 dB of the reference up to {fixed(extent, 0)} Hz", measures)
    lo, hi = centre - half, centre + half
    mid = (s[bin_of(lo)] + s[bin_of(hi)]) / 2.0
    edge = centre
    i = 0
    while i <= n:
        f = lo + i * df
        if not f <= hi:
            break
        check(s[bin_of(f)], mid, f"edge refinement at {f}")
        if s[bin_of(f)] < mid:
            edge = f
            break
        i += 1
    spread = df + CFG["smoothing_hz"] / 2.0
    measures.append(measure("edge", edge - spread, edge + spread, "Hz"))
    measures.append(measure("edge depth", depth, depth, "dB"))
    g = 0.9 * nyq
    for r in STANDARD_RATES:
        hr = r / 2.0
        check(abs(edge - hr) / hr, CFG["half_rate_tolerance"], f"distance from {hr}")
        if g > hr and abs(edge - hr) / hr <= CFG["half_rate_tolerance"]:
            return finding("reading", "absent",
                           f"brick-wall edge at {fixed(edge, 0)} Hz ({fixed(depth, 0)} dB deep), at half of {shortest(r)} Hz: "
                           f"nothing above it although the file runs at {shortest(rate)} Hz", measures)
    if g > edge:
        return finding("reading", "open",
                       f"edge at {fixed(edge, 0)} Hz ({fixed(depth, 0)} dB deep), within the range of codec low-pass filters",
                       measures)
    return finding("reading", "present",
                   f"the anti-alias edge at {fixed(edge, 0)} Hz sits just below fs/2 = {fixed(nyq, 0)} Hz", measures)


def stereo_field(channels, rate):
    if len(channels) < 2:
        return finding("precondition_unmet", "open", "one channel")
    left, right = channels[0], channels[1]
    if np.array_equal(left, right):
        return finding("reading", "absent", "the two channels are sample-identical (dual mono)")
    seg = CFG["coherence_segment"]
    if len(left) // 4 < seg:
        return finding("below_resolution", "open", "shorter than four analysis segments")
    pxx, pyy, pxy = welch(left, right, seg)
    df = rate / seg
    limit = 0.95 * rate / 2.0
    coherences, measures = [], []
    for name, bottom, top_hz in BANDS:
        top = min(top_hz, limit)
        if not bottom < top:
            continue
        ks = [k for k in range(len(pxx)) if bottom <= k * df < top and pxx[k] > 0 and pyy[k] > 0]
        if not ks:
            continue
        c = float(np.mean([abs(pxy[k]) ** 2 / (pxx[k] * pyy[k]) for k in ks]))
        coherences.append(c)
        measures.append(measure(f"coherence {name}", c, c, "1"))
    if not coherences:
        return finding("below_resolution", "open", "no band below Nyquist")
    text = " / ".join(fixed(c, 3) for c in coherences)
    for c in coherences:
        check(c, CFG["dual_mono_coherence"], "coherence against dual mono")
    check(coherences[0], CFG["low_band_coherence"], "low band against its threshold")
    if all(c >= CFG["dual_mono_coherence"] for c in coherences):
        return finding("reading", "absent",
                       f"coherence {text} in every band: one source copied or panned, no room between capsules", measures)
    if coherences[0] < CFG["low_band_coherence"]:
        return finding("reading", "incoherent",
                       f"coherence {text}: the channels share no sound below 500 Hz, which two microphones in one space do",
                       measures)
    return finding("reading", "present", f"coherence {text} (low / mid / high)", measures)


# --- the cases ----------------------------------------------------------------------------------

def db(x):
    return 10 ** (x / 20)


def lowpass(rate, cutoff, taps=255, beta=10.0):
    return [float(v) for v in signal.firwin(taps, cutoff, window=("kaiser", beta), fs=rate)]


def sloped(rate, taps=255):
    """Flat to 6 kHz, then down 10 dB a kilohertz to -100 dB at 16 kHz: no edge anywhere."""
    # firwin2 interpolates the gain linearly, so the slope is given every 250 Hz.
    freq = [0.0] + [6000.0 + 250.0 * i for i in range(41)] + [rate / 2]
    gain = [1.0] + [db(-2.5 * i) for i in range(41)] + [db(-100)]
    return [float(v) for v in signal.firwin2(taps, freq, gain, window=("kaiser", 10.0), fs=rate)]


def whole(length, gain):
    return [[0, length, gain]]


def term(source, gains):
    return dict(source=source, gains=gains)


def block_gains(b, dbs, tail=None):
    spans = [[i * b, (i + 1) * b, db(v)] for i, v in enumerate(dbs)]
    if tail:
        spans.append([len(dbs) * b, len(dbs) * b + tail[0], db(tail[1])])
    return spans


def floor_cases():
    b48, b44 = 960, 882
    # Fifteen whole blocks, so q * n and q * (n - 1) round to different levels; a part block at the end.
    quiet = [-20, -22, -24, -21, -60, -62, -61, -23, -25, -20.5, -22.5, -24.5, -21.5, -23.5, -25.5]
    loud = [-20, -22, -24, -21, -26, -28, -27, -23, -25, -20.5, -22.5, -24.5, -21.5, -23.5, -25.5]
    n48 = 15 * b48 + 500
    zeros = dict(source=0, gains=block_gains(b48, quiet, (500, -20)))
    cases = [
        dict(name="quiet passage, mono", rate=48000, length=n48, sources=[dict(seed=11)],
             channels=[[term(0, block_gains(b48, quiet, (500, -20)))]]),
        dict(name="quiet passage, stereo", rate=48000, length=n48, sources=[dict(seed=12), dict(seed=13)],
             channels=[[term(0, block_gains(b48, quiet, (500, -20)))],
                       [term(1, block_gains(b48, [v - 3 for v in quiet], (500, -20)))]]),
        dict(name="no quiet passage, stereo", rate=48000, length=n48, sources=[dict(seed=14), dict(seed=15)],
             channels=[[term(0, block_gains(b48, loud))], [term(1, block_gains(b48, loud[::-1]))]]),
        dict(name="below any converter's self-noise", rate=48000, length=n48, sources=[dict(seed=16)],
             channels=[[term(0, whole(n48, db(-125)))]]),
        dict(name="quiet passage, 44.1 kHz stereo, 25 blocks", rate=44100, length=25 * b44 + 100,
             sources=[dict(seed=17), dict(seed=18)],
             channels=[[term(0, block_gains(b44, quiet + quiet[:10]))],
                       [term(1, block_gains(b44, (quiet + quiet[:10])[::-1]))]]),
    ]
    # Interior zero runs of 300 and 500 samples (both at least 240) and 100 (only the longest
    # counts it), zeros in one channel only at 9000, and zeros at both ends.
    gaps = [[0, 200], [2000, 2300], [5000, 5100], [7000, 7500], [n48 - 150, n48]]
    left = zeros["gains"]
    cut = []
    for start, end, gain in left:
        pieces = [[start, end]]
        for g0, g1 in gaps:
            nxt = []
            for a, z in pieces:
                if g1 <= a or g0 >= z:
                    nxt.append([a, z])
                    continue
                if a < g0:
                    nxt.append([a, g0])
                if g1 < z:
                    nxt.append([g1, z])
            pieces = nxt
        cut += [[a, z, gain] for a, z in pieces]
    one_side = [[a, z, g] for a, z, g in cut if not (a <= 9000 < z)]
    for a, z, g in cut:
        if a <= 9000 < z:
            one_side += [[a, 9000, g], [9300, z, g]]
    cases.append(dict(name="interior zero runs, stereo", rate=48000, length=n48, sources=[dict(seed=19), dict(seed=20)],
                      channels=[[term(0, cut)], [term(1, one_side)]]))
    return cases


def bandwidth_cases(filters):
    n = 32768
    filters["lp 10550 at 48k"] = lowpass(48000, 10550)
    filters["lp 15500 at 44.1k"] = lowpass(44100, 15500)
    filters["lp 15000 at 48k"] = lowpass(48000, 15000)
    filters["lp 22300 at 48k"] = lowpass(48000, 22300, taps=511)
    filters["slope at 48k"] = sloped(48000)
    filters["lp 5800 at 16k"] = lowpass(16000, 5800)
    filters["lp 3200 at 8k"] = lowpass(8000, 3200)

    def case(name, rate, filt, floor_db, seed):
        return dict(name=name, rate=rate, length=n, sources=[dict(seed=seed, filter=filt), dict(seed=seed + 1)],
                    channels=[[term(0, whole(n, 0.5)), term(1, whole(n, 0.5 * db(floor_db)))]])

    return [
        case("half of 22050 Hz, 90 dB deep", 48000, "lp 10550 at 48k", -90, 31),
        case("codec low-pass, 35 dB deep", 44100, "lp 15500 at 44.1k", -35, 33),
        case("codec low-pass, 60 dB deep", 48000, "lp 15000 at 48k", -60, 35),
        case("an edge 25 dB deep is no edge", 48000, "lp 15000 at 48k", -25, 37),
        case("anti-alias edge below fs/2", 48000, "lp 22300 at 48k", -100, 39),
        case("a gentle slope, no edge", 48000, "slope at 48k", -110, 41),
        case("half of 12000 Hz at 16 kHz", 16000, "lp 5800 at 16k", -80, 43),
        case("codec low-pass at 8 kHz", 8000, "lp 3200 at 8k", -70, 45),
        dict(name="white noise", rate=48000, length=n, sources=[dict(seed=47)], channels=[[term(0, whole(n, 0.3))]]),
    ]


def stereo_cases(filters):
    n = 16384
    filters["lp 1500 at 48k"] = lowpass(48000, 1500, taps=127, beta=8.0)

    def pair(name, rate, common, indep, seeds, common_filter=None):
        return dict(name=name, rate=rate, length=n,
                    sources=[dict(seed=seeds, filter=common_filter), dict(seed=seeds + 1), dict(seed=seeds + 2)],
                    channels=[[term(0, whole(n, common)), term(1, whole(n, indep))],
                              [term(0, whole(n, common * 0.8)), term(2, whole(n, indep))]])

    return [
        pair("wide field at 48 kHz", 48000, 1.0, 1.2, 51),
        pair("no shared sound at 48 kHz", 48000, 0.05, 1.0, 54),
        pair("narrow field at 16 kHz", 16000, 1.0, 0.15, 57),
        pair("nearly one source at 8 kHz", 8000, 1.0, 0.02, 60),
        pair("shared low band only at 48 kHz", 48000, 4.0, 0.3, 63, "lp 1500 at 48k"),
        dict(name="mono", rate=48000, length=n, sources=[dict(seed=66)], channels=[[term(0, whole(n, 0.3))]]),
        dict(name="three channels, the first two read", rate=44100, length=n,
             sources=[dict(seed=67), dict(seed=68), dict(seed=69)],
             channels=[[term(0, whole(n, 0.5)), term(1, whole(n, 0.4))], [term(0, whole(n, 0.5)), term(2, whole(n, 0.4))],
                       [term(1, whole(n, 1.0))]]),
    ]


def main():
    filters = {}
    cases = []
    for c in floor_cases():
        c["test"] = "noise_floor"
        cases.append(c)
    for c in bandwidth_cases(filters):
        c["test"] = "bandwidth"
        cases.append(c)
    for c in stereo_cases(filters):
        c["test"] = "stereo_field"
        cases.append(c)
    # The three tests as the report runs them, on one stereo recording (bandwidth on the mix).
    n = 32768
    cases.append(dict(name="one stereo recording, all three", test="report", rate=48000, length=n,
                      sources=[dict(seed=71, filter="lp 15000 at 48k"), dict(seed=72), dict(seed=73)],
                      channels=[[term(0, whole(n, 0.4)), term(1, whole(n, 0.002))],
                                [term(0, whole(n, 0.3)), term(2, whole(n, 0.002))]]))
    for c in cases:
        channels = build(c, filters)
        rate = float(c["rate"])
        mono = channels[0] if len(channels) == 1 else mix_to_mono(channels)
        try:
            if c["test"] == "noise_floor":
                c["finding"] = noise_floor(channels, rate)
            elif c["test"] == "bandwidth":
                c["finding"] = bandwidth(mono, rate)
            elif c["test"] == "stereo_field":
                c["finding"] = stereo_field(channels, rate)
            else:
                c["findings"] = [noise_floor(channels, rate), bandwidth(mono, rate), stereo_field(channels, rate)]
        except Tie as e:
            sys.exit(f"{c['name']}: a decision lies too close to its threshold ({e})")
    json.dump(dict(settings=CFG, filters=filters, cases=cases), sys.stdout, indent=None, separators=(",", ":"))
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
