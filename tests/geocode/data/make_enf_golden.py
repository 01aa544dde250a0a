#!/usr/bin/python3
"""Writes enf_golden.json: a small grid record with an outage, a hum track cut
from it, and what numpy computes for them by the matching rules (the Hann
reference track, the frame noise by whole hops, the lag sweep). The C++ tests
compare against it, so CI needs no Python. Run from this folder."""
import json

import numpy as np

rng = np.random.default_rng(20240501)

# A 1 s Ornstein-Uhlenbeck record around 50 Hz with a 6 s outage.
t_rec = 1000.0 + np.arange(900.0)
phi = np.exp(-1 / 30)
x = np.empty(900)
x[0] = 0.0
for i in range(1, 900):
    x[i] = phi * x[i - 1] + 0.02 * np.sqrt(1 - phi * phi) * rng.standard_normal()
f_rec = np.round(50 + x, 6)
keep = (t_rec < 1400) | (t_rec > 1405)
t_rec, f_rec = t_rec[keep], f_rec[keep]
MAX_GAP = 2.0


def value_at(t):
    if np.isnan(t) or t < t_rec[0] or t > t_rec[-1]:
        return None
    i = int(np.searchsorted(t_rec, t, side="right"))
    if i == len(t_rec):
        return f_rec[-1]
    if t_rec[i - 1] == t:
        return f_rec[i - 1]
    t0, t1 = t_rec[i - 1], t_rec[i]
    if t1 - t0 > MAX_GAP:
        return None
    v0, v1 = f_rec[i - 1], f_rec[i]
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0)


def reference(start, end, frame):
    n = max(int(np.floor(2 * frame + 0.5)), 2)
    if n < 3:
        n = 2
    k = np.arange(n + 1)
    w = (1 - np.cos(2 * np.pi * k / n)) / 2
    pts = []
    for j in range(int(np.ceil((end - start) / 0.1)) + 1):
        tj = start + 0.1 * j
        vals = [value_at(tj - frame / 2 + kk * frame / n) for kk in range(n + 1)]
        pts.append(None if any(v is None for v in vals) else float(np.dot(w, vals) / w.sum()))
    return pts


# The track: frames one second apart from 2 s, the record seen from 1300.4 s on.
true_start = 1300.4
t_trk = 2.0 + np.arange(90.0)
ref_true = reference(true_start + 2.0, true_start + 91.0, 4.0)
f_trk = np.array([ref_true[int(round((t - 2.0) * 10))] for t in t_trk]) + 0.002 * rng.standard_normal(90)
f_trk = np.round(f_trk, 7)


def mean_square_step(lag, tol):
    total, count = 0.0, 0
    for i in range(len(t_trk)):
        target = t_trk[i] + lag
        p = int(np.searchsorted(t_trk, target - tol, side="left"))
        if p < len(t_trk) and abs(t_trk[p] - target) < tol:
            total += (f_trk[p] - f_trk[i]) ** 2
            count += 1
    return count, (total / count if count else float("nan"))


def frame_noise(lag, hop):
    step = max(1.0, np.round(lag / hop)) * hop
    c1, m1 = mean_square_step(step, hop / 2)
    if c1 < 3:
        return False, 0.0
    c2, m2 = mean_square_step(2 * step, hop / 2)
    d = (2 * m1 - m2) / 2 if c2 > 2 else float("nan")
    return True, float(np.sqrt(d) if d > 0 else np.sqrt(m1 / 2))


G, H = 1100.0, 1560.0
CLAIM = (1290.0, 1310.0)
STEP = 0.5
TOL = dict(rms=0.004, frame=0.008, fraction=0.9, offset=0.004, band_margin=2e-7)
ref = reference(t_trk[0] + G, t_trk[-1] + H, 4.0)
ref_start = t_trk[0] + G


def residuals(lag):
    out = []
    for t, f in zip(t_trk, f_trk):
        xx = (t + lag - ref_start) / 0.1
        if xx < 0:
            return None
        j = int(np.floor(xx))
        if j >= len(ref) or ref[j] is None:
            return None
        v = ref[j]
        frac = xx - j
        if frac > 0:
            if j + 1 >= len(ref) or ref[j + 1] is None:
                return None
            v = v + (ref[j + 1] - v) * frac
        out.append(f - v)
    return np.array(out)


fits_bits, fitting = [], []
res = dict(fitting=0, runs=0, evaluated=0, uncovered_in_claim=0, scored_near_claim=0)
best = float("inf")
prev = False
for j in range(int(np.floor((H - G) / STEP)) + 1):
    lag = G + j * STEP
    near = CLAIM[0] - STEP <= lag <= CLAIM[1] + STEP
    r = residuals(lag)
    if r is None:
        res["uncovered_in_claim"] += near
        prev = False
        fits_bits.append("x")
        continue
    res["evaluated"] += 1
    res["scored_near_claim"] += near
    m = float(np.median(r))
    ms = float(np.mean((r - m) ** 2))
    best = min(best, np.sqrt(ms))
    within = int(np.sum(np.abs(r - m) <= TOL["frame"]))
    fits = np.sqrt(ms) <= TOL["rms"] and within >= TOL["fraction"] * len(r) and abs(m) <= TOL["offset"]
    if fits:
        fitting.append((lag, ms))
        res["fitting"] += 1
        res["runs"] += not prev
    prev = fits
    fits_bits.append("1" if fits else "0")
least = min(ms for _, ms in fitting)
chosen = [lag for lag, ms in fitting if ms <= least + TOL["band_margin"]]
res.update(found=True, indistinguishable=len(chosen), band=[min(chosen) - STEP / 2, max(chosen) + STEP / 2],
           best_rms=best)

measured, noise = frame_noise(4.0, 1.0)
golden = dict(
    record=[[float(a), float(b)] for a, b in zip(t_rec, f_rec)],
    max_gap_s=MAX_GAP,
    track=[[float(a), float(b)] for a, b in zip(t_trk, f_trk)],
    true_start=true_start,
    lag_from=G, lag_to=H, claim=list(CLAIM), step=STEP, tolerances=TOL,
    reference_start=ref_start,
    reference_count=len(ref),
    reference_every_37th=[ref[i] for i in range(0, len(ref), 37)],
    frame_noise=dict(measured=measured, noise_hz=noise),
    spread=float(np.std(f_trk)),
    search=res,
    lags=''.join(fits_bits),
)
with open("enf_golden.json", "w") as out:
    json.dump(golden, out, indent=0)
    out.write("\n")
print(res, measured, noise)
