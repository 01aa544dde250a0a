#!/usr/bin/env python3
"""Writes welch_golden.json and floor_golden.json, the oracle figures of the imprint tests.

Welch: scipy.signal.welch / csd / coherence with the symmetric Hann window, a hop of N // 2 and
no detrending. scipy scales a one-sided density by 1 / (fs * sum(w^2)) and doubles every bin
but DC (and Nyquist for an even length); our spectra are plain means of |X|^2, so the figures
here are scipy's multiplied back by fs * sum(w^2) and halved where scipy doubled. scipy's csd
is conj(X) * Y; ours is X * conj(Y), its conjugate.

Noise floor: the 10 % quantile of 20 ms block levels of Gaussian noise at -60 dBFS RMS, by the
same index rule (nearest(q * (n - 1)) over the sorted levels), from numpy's own noise.

Run from anywhere: python3 tests/imprints/data/make_golden.py
"""
import json
import os

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))


def welch_case(n, length, rate, seed):
    rng = np.random.default_rng(seed)
    common = rng.standard_normal(length)
    x = (0.3 * common + 0.1 * rng.standard_normal(length)).astype(np.float32)
    y = (0.2 * common + 0.2 * rng.standard_normal(length)).astype(np.float32)
    w = signal.windows.hann(n, sym=True)
    kw = dict(fs=rate, window=w, nperseg=n, noverlap=n - n // 2, detrend=False, return_onesided=True,
              scaling="density", average="mean")
    xd, yd = x.astype(np.float64), y.astype(np.float64)
    _, pxx = signal.welch(xd, **kw)
    _, pyy = signal.welch(yd, **kw)
    _, pxy = signal.csd(xd, yd, **kw)
    _, coh = signal.coherence(xd, yd, fs=rate, window=w, nperseg=n, noverlap=n - n // 2, detrend=False)
    undo = rate * np.sum(w * w) * np.full(n // 2 + 1, 0.5)
    undo[0] = rate * np.sum(w * w)
    if n % 2 == 0:
        undo[-1] = rate * np.sum(w * w)
    pxy = np.conj(pxy) * undo
    return {
        "n": n, "rate": rate,
        "x": [float(v) for v in x], "y": [float(v) for v in y],
        "segments": (length - n) // (n // 2) + 1,
        "pxx": list(pxx * undo), "pyy": list(pyy * undo),
        "pxy_re": list(pxy.real), "pxy_im": list(pxy.imag),
        "coherence": list(coh),
    }


def floor_case():
    rate, block_s, seconds, q = 44100, 0.02, 10, 0.1
    sigma = 10 ** (-60 / 20)
    rng = np.random.default_rng(7)
    block = int(round(block_s * rate))
    x = (sigma * rng.standard_normal(rate * seconds)).astype(np.float32).astype(np.float64)
    blocks = len(x) // block
    ms = np.mean(x[: blocks * block].reshape(blocks, block) ** 2, axis=1)
    levels = np.sort(10 * np.log10(ms))
    idx = int(np.floor(q * (len(levels) - 1) + 0.5))
    return {"rate": rate, "seconds": seconds, "dbfs_rms": -60, "floor": float(levels[idx]),
            "median": float(np.median(levels))}


def main():
    cases = [welch_case(64, 600, 8000.0, 1), welch_case(63, 500, 1000.0, 2), welch_case(128, 1100, 48000.0, 3)]
    with open(os.path.join(HERE, "welch_golden.json"), "w") as f:
        json.dump({"cases": cases}, f)
    with open(os.path.join(HERE, "floor_golden.json"), "w") as f:
        json.dump(floor_case(), f, indent=1)


if __name__ == "__main__":
    main()
