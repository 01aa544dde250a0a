#!/usr/bin/env python3
"""Second, independent mains-hum tracker in Python and numpy, written apart from the
C++ code, for the golden file the C++ tracker is compared with.

Run by hand: python3 tests/imprints/data/make_hum_golden.py > tests/imprints/data/hum_golden.json

The signal is made from exact operations only (rotation recurrences whose steps are
stored as hex floats, and an integer noise generator), so both sides build the very
same float32 samples.
"""
import json
import math
import sys

import numpy as np

FS = 1000.0
SECONDS = 24
SEG = 2000  # samples per segment of constant frequency
# Fundamentals per segment: a slow wander around 50 Hz.
FUND = [50.012, 50.018, 50.021, 50.015, 50.006, 49.998, 49.991, 49.994, 50.003, 50.010, 50.017, 50.020]
AMPS = [0.05, 0.02, 0.01]  # harmonics 1, 2, 3
NOISE = 0.004


def steps():
    out = []
    for f in FUND:
        row = []
        for h in range(1, len(AMPS) + 1):
            w = 2.0 * math.pi * f * h / FS
            row.append([math.cos(w), math.sin(w)])
        out.append(row)
    return out


def signal(step_table):
    n = int(FS * SECONDS)
    x = np.zeros(n, dtype=np.float32)
    c = [1.0] * len(AMPS)
    s = [0.0] * len(AMPS)
    seed = 12345
    for m in range(n):
        seg = m // SEG
        v = 0.0
        for k in range(len(AMPS)):
            v = v + AMPS[k] * s[k]
        seed = (seed * 1664525 + 1013904223) % 4294967296
        v = v + ((seed >> 8) / 16777216.0 - 0.5) * NOISE
        x[m] = np.float32(v)
        for k in range(len(AMPS)):
            cs, sn = step_table[seg][k]
            c[k], s[k] = c[k] * cs - s[k] * sn, c[k] * sn + s[k] * cs
    return x


def rnd(v):
    """Nearest integer, halves away from zero, saturated at 0 below."""
    if v != v:
        return 0
    r = math.floor(abs(v) + 0.5)
    r = r if v >= 0 else -r
    return max(0, int(r))


def median_of_finite(values):
    vals = sorted(v for v in values if math.isfinite(v))
    if not vals:
        return math.nan
    n = len(vals)
    if n % 2:
        return vals[n // 2]
    return (vals[n // 2 - 1] + vals[n // 2]) * 0.5


def q(u, b):
    if u < b / 2:
        return (3 * b * b + 1) / 4 - u * u
    if u < 3 * b / 2:
        v = 3 * b / 2 - u
        return (v * v - 0.25) / 2
    return 0.0


def demodulate(x, fs, f_h, B, K):
    """Block values by the triple moving average: z_k = (1/B^3) sum q(|m - c_k|) y_m,
    each sum taken in sample order, y_m = x[m] e^(-i w m) with the phase set directly
    at each block start and advanced by the recurrence within it."""
    w = 2.0 * math.pi * f_h / fs
    er, ei = math.cos(w), -math.sin(w)
    b = float(B)
    acc_re = [0.0] * K
    acc_im = [0.0] * K
    for k in range(K):
        theta = float(k * B) * w
        rr, ri = math.cos(theta), -math.sin(theta)
        for p in range(B):
            m = k * B + p
            xv = float(x[m])
            yr, yi = xv * rr, xv * ri
            for kk in (k - 1, k, k + 1):
                if 0 <= kk < K:
                    c = float(kk * B) + (b - 1) / 2
                    wt = q(abs(float(m) - c), b)
                    acc_re[kk] += wt * yr
                    acc_im[kk] += wt * yi
            rr, ri = rr * er - ri * ei, rr * ei + ri * er
    cube = b * b * b
    return np.array(acc_re) / cube, np.array(acc_im) / cube


def track(x, fs, cfg):
    n = len(x)
    B = max(1, rnd(fs / 20.0))
    r = fs / B
    K = n // B
    N = rnd(cfg["window_s"] * r)
    if N < 5:
        N = 4
    H = max(1, rnd(cfg["hop_s"] * r))
    nh = cfg["harmonics"] or 1
    tol = cfg["tolerance_hz"]
    cands = []
    for f0 in (50.0, 60.0):
        for h in range(1, nh + 1):
            if (f0 + tol) * h + 1 + 1 >= fs / 2:
                continue
            fh = f0 * h
            points = []
            if K >= N:
                zr, zi = demodulate(x, fs, fh, B, K)
                win = [0.5 * (1.0 - math.cos(2.0 * math.pi * j / (N - 1))) for j in range(N)]
                S = tol * h + 1
                M = rnd(2 * S / 0.005)
                d = np.array([i * 0.005 - S for i in range(M + 1)])
                phis = [2.0 * math.pi * di / r for di in d]
                e_re = np.array([math.cos(p) for p in phis])
                e_im = np.array([-math.sin(p) for p in phis])
                Q = 0
                while Q + N <= K:
                    acc_re = np.zeros(M + 1)
                    acc_im = np.zeros(M + 1)
                    rot_re = np.ones(M + 1)
                    rot_im = np.zeros(M + 1)
                    for j in range(N):
                        wr = win[j] * zr[Q + j]
                        wi = win[j] * zi[Q + j]
                        acc_re = acc_re + (wr * rot_re - wi * rot_im)
                        acc_im = acc_im + (wr * rot_im + wi * rot_re)
                        rot_re, rot_im = rot_re * e_re - rot_im * e_im, rot_re * e_im + rot_im * e_re
                    P = acc_re * acc_re + acc_im * acc_im
                    inside = [i for i in range(M + 1) if abs(d[i]) <= tol * h]
                    if not inside:
                        break
                    u = inside[0]
                    for i in inside:
                        if P[i] >= P[u]:
                            u = i
                    dstar = d[u]
                    if 0 < u < M and P[u - 1] > 0 and P[u] > 0 and P[u + 1] > 0:
                        a, bb, c = math.log(P[u - 1]), math.log(P[u]), math.log(P[u + 1])
                        D = a - 2 * bb + c
                        if D < 0:
                            dstar = d[u] + 0.5 * (a - c) / D * 0.005
                    bg = [P[i] for i in range(M + 1) if abs(d[i] - dstar) >= 0.5]
                    med = median_of_finite(bg)
                    L = max([0.0] + [v for v in bg if v == v])
                    pu = P[u]
                    snr_peak = 10 * math.log10(pu / L) if L > 0 else math.inf
                    if med > 0:
                        snr_med = 10 * math.log10(pu / med)
                    else:
                        snr_med = math.inf if pu > 0 else -math.inf
                    t = ((Q + (N - 1) / 2) * B + (B - 1) / 2) / fs
                    points.append(dict(time_s=t, frequency_hz=(fh + dstar) / h, snr_median_db=snr_med,
                                       snr_peak_db=snr_peak, power=float(pu)))
                    Q += H
            frames = len(points)
            kept = [p for p in points
                    if p["snr_median_db"] >= cfg["min_snr_median_db"] and p["snr_peak_db"] >= cfg["min_isolation_db"]]
            pairs = steady = 0
            for p1, p2 in zip(kept, kept[1:]):
                if abs(p2["time_s"] - p1["time_s"] - cfg["hop_s"]) < cfg["hop_s"] / 2:
                    pairs += 1
                    if abs(p2["frequency_hz"] - p1["frequency_hz"]) <= cfg["max_step_hz"]:
                        steady += 1
            cont = steady / pairs if pairs >= 2 else 0.0
            mlp = median_of_finite([math.log(p["power"]) for p in kept])
            cands.append(dict(points=kept, nominal_hz=f0, frames=frames, continuity=cont, mlp=mlp, harmonic=h))
    if not cands:
        return dict(best=None, others=[], best_points=0, frames=0)

    def qual(c):
        return (len(c["points"]) >= cfg["min_points"] and len(c["points"]) >= c["frames"] * cfg["min_fraction"]
                and c["continuity"] >= cfg["min_continuity"])

    def key(c):
        m = c["mlp"]
        return (qual(c), len(c["points"]), (1, 0.0) if m != m else (0, m))  # total order: NaN above +inf

    best = cands[0]
    for c in cands[1:]:
        if key(c) >= key(best):
            best = c

    def tr(c):
        return dict(points=c["points"], nominal_hz=c["nominal_hz"], continuity=c["continuity"], harmonic=c["harmonic"])

    out = dict(best=None, others=[], best_points=len(best["points"]), frames=max(c["frames"] for c in cands))
    if qual(best):
        out["best"] = tr(best)
        out["others"] = [tr(c) for c in cands
                         if c is not best and c["nominal_hz"] == best["nominal_hz"] and qual(c)]
    return out


DEFAULTS = dict(window_s=4.0, hop_s=1.0, tolerance_hz=0.3, min_snr_median_db=10.0, min_isolation_db=6.0,
                min_points=4, min_fraction=0.5, max_step_hz=0.02, min_continuity=0.6, harmonics=4)


def main():
    table = steps()
    x = signal(table)
    variant = dict(DEFAULTS, window_s=3.0, hop_s=0.5, tolerance_hz=0.5, harmonics=3)
    cases = [dict(config=DEFAULTS, result=track(x, FS, DEFAULTS)),
             dict(config=variant, result=track(x, FS, variant))]
    golden = dict(sample_rate=FS, samples=len(x), segment_samples=SEG, amplitudes=AMPS, noise=NOISE, seed=12345,
                  steps=[[[c.hex(), s.hex()] for c, s in row] for row in table], cases=cases)
    json.dump(golden, sys.stdout, indent=1)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
