#!/usr/bin/python3
"""The coding stage written the way a NumPy/SciPy user would, as the peer of dctlab's benchmark.

Blocks are reshaped and transformed with scipy.fft.dct(norm='ortho'); the step search is
vectorised over all coefficients, one step at a time; the inverse uses scipy.fft.idct. File
reading is outside the timed stage.

--search plain (the default) writes each pass as the formula reads: q = rint(x / step),
e = x - q * step, mean(e ** 2). --search buffered is the hand-tuned variant a user chasing speed
would write: the same operations into one preallocated buffer, and a dot product.

Usage: peer_stage.py [--search plain|buffered] SOURCE.wav BLOCK TARGET [BLOCK TARGET ...]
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


def stage(samples, block, target, search="plain"):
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

    def plain_psnr(step):
        q = np.rint(coefficients / step)
        e = coefficients - q * step
        with np.errstate(divide="ignore"):
            return 10 * np.log10(1e8 / np.mean(e ** 2))

    buf = np.empty_like(coefficients) if search == "buffered" else None

    def buffered_psnr(step):
        np.divide(coefficients, step, out=buf)
        np.rint(buf, out=buf)
        np.multiply(buf, step, out=buf)
        np.subtract(coefficients, buf, out=buf)
        mean_square = np.dot(buf, buf) / count
        with np.errstate(divide="ignore"):
            return 10 * np.log10(1e8 / mean_square)

    psnr = buffered_psnr if search == "buffered" else plain_psnr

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
    args = sys.argv[1:]
    search = "plain"
    if len(args) >= 2 and args[0] == "--search":
        search, args = args[1], args[2:]
    if len(args) < 3 or len(args) % 2 == 0 or search not in ("plain", "buffered"):
        raise SystemExit(__doc__)
    samples = read_samples(args[0])
    cells = args[1:]
    for block, target in zip(cells[0::2], cells[1::2]):
        start = time.perf_counter()
        step, passes, _, _ = stage(samples, int(block), int(target), search)
        seconds = time.perf_counter() - start
        print(json.dumps({"block": int(block), "target": int(target), "step": step,
                          "passes": passes, "seconds": seconds}), flush=True)


if __name__ == "__main__":
    main()
