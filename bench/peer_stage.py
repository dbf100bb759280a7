#!/usr/bin/python3
"""The coding stage written the way a NumPy/SciPy user would, as the peer of dctlab's benchmark.

Blocks are reshaped and transformed with scipy.fft.dct(norm='ortho'); the step search is
vectorised with preallocated buffers (x / step, rint, x - q * step, dot); the inverse uses
scipy.fft.idct. File reading is outside the timed stage.

Usage: peer_stage.py SOURCE.wav BLOCK TARGET [BLOCK TARGET ...]
Prints one JSON object per cell: block, target, step, passes, seconds.
"""
import json
import sys
import time
import wave

import numpy as np
import scipy.fft

# target: (increment, gauge maximum)
TABLE = {50: 20, 45: 40, 40: 60, 35: 80, 30: 120, 25: 180, 20: 280, 15: 320}


def read_samples(path):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise SystemExit("need a mono 16-bit file")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")


def stage(samples, block, target):
    count = samples.size
    blocks = int(np.rint(count / block))
    padded = np.zeros(blocks * block)
    used = min(count, blocks * block)
    padded[:used] = samples[:used]
    coefficients = np.zeros(count)
    coefficients[:used] = scipy.fft.dct(
        padded.reshape(blocks, block), type=2, norm="ortho", axis=1
    ).ravel()[:used]

    increment = TABLE[target]
    buf = np.empty_like(coefficients)

    def psnr(step):
        np.divide(coefficients, step, out=buf)
        np.rint(buf, out=buf)
        np.multiply(buf, step, out=buf)
        np.subtract(coefficients, buf, out=buf)
        mean_square = np.dot(buf, buf) / count
        with np.errstate(divide="ignore"):
            return 10 * np.log10(1e8 / mean_square)

    # The same search: steps 1, 1 + d, ...; a signal too quiet for the target stops once every
    # index is 0.
    hopeless = 2 * np.max(np.abs(coefficients))
    step = 1.0
    value = psnr(step)
    passes = 0
    while target < value:
        evaluated = step
        value = psnr(step)
        step += increment
        passes += 1
        if target < value and evaluated > hopeless:
            break
    step -= increment
    indices = np.rint(coefficients / step).astype(np.int32)

    dequantized = np.zeros(blocks * block)
    dequantized[:used] = indices[:used] * step
    rebuilt = scipy.fft.idct(dequantized.reshape(blocks, block), type=2, norm="ortho", axis=1)
    restored = np.zeros(count, dtype=np.int16)
    restored[:used] = np.clip(np.rint(rebuilt.ravel()[:used]), -32768, 32767)
    return step, passes, indices.astype(np.int16), restored


def main():
    if len(sys.argv) < 4 or len(sys.argv) % 2:
        raise SystemExit(__doc__)
    samples = read_samples(sys.argv[1])
    cells = sys.argv[2:]
    for block, target in zip(cells[0::2], cells[1::2]):
        start = time.perf_counter()
        step, passes, _, _ = stage(samples, int(block), int(target))
        seconds = time.perf_counter() - start
        print(json.dumps({"block": int(block), "target": int(target), "step": step,
                          "passes": passes, "seconds": seconds}), flush=True)


if __name__ == "__main__":
    main()
