#!/usr/bin/python3
"""The sweep written the way a NumPy/SciPy user would, as the peer of dctlab's sweep benchmark.

For each block length the blocks are transformed once (scipy.fft.dct, norm='ortho'); for each
target the step is searched as peer_stage.py searches it, the indices quantized, the signal
rebuilt (scipy.fft.idct) and measured: PSNR of the step, SNR of the restored samples, zero-order
entropy of the 16-bit indices. File reading is outside the timed part.

Usage: peer_sweep.py SOURCE.wav
Prints one JSON object: cells, seconds.
"""
import json
import sys
import time

import numpy as np
import scipy.fft

from peer_stage import TABLE, read_samples

BLOCKS = (16, 64, 256, 1024, 4096)


def sweep(samples):
    count = samples.size
    source = samples.astype(np.float64)
    cells = 0
    for block in BLOCKS:
        blocks = int(np.rint(count / block))
        used = min(count, blocks * block)
        padded = np.zeros(blocks * block)
        padded[:used] = samples[:used]
        coefficients = np.zeros(count)
        coefficients[:used] = scipy.fft.dct(
            padded.reshape(blocks, block), type=2, norm="ortho", axis=1).ravel()[:used]
        hopeless = 2 * np.max(np.abs(coefficients))
        for target, increment in TABLE.items():
            def psnr(step):
                e = coefficients - np.rint(coefficients / step) * step
                with np.errstate(divide="ignore"):
                    return 10 * np.log10(1e8 / np.mean(e ** 2))
            step, value = 1.0, psnr(1.0)
            while target < value:
                evaluated = step
                value = psnr(step)
                step += increment
                if target < value and evaluated > hopeless:
                    break
            step -= increment
            indices = np.rint(coefficients / step).astype(np.int32)
            dequantized = np.zeros(blocks * block)
            dequantized[:used] = indices[:used] * step
            rebuilt = scipy.fft.idct(dequantized.reshape(blocks, block), type=2, norm="ortho", axis=1)
            restored = np.zeros(count)
            restored[:used] = np.clip(np.rint(rebuilt.ravel()[:used]), -32768, 32767)
            noise = np.sum((source - restored) ** 2)
            snr = 10 * np.log10(np.sum(source ** 2) / noise)
            counts = np.bincount(indices.astype(np.int16).view(np.uint16), minlength=65536)
            p = counts[counts > 0] / count
            entropy = -np.sum(p * np.log2(p))
            assert np.isfinite(snr) and entropy >= 0
            cells += 1
    return cells


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    samples = read_samples(sys.argv[1])
    start = time.perf_counter()
    cells = sweep(samples)
    print(json.dumps({"cells": cells, "seconds": time.perf_counter() - start}))


if __name__ == "__main__":
    main()
