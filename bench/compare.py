#!/usr/bin/python3
"""Runs dctlab's benchmarks and the NumPy/SciPy peer side by side and prints the table of ratios.

Called by bench/run.sh, which builds the programs and makes the work file first.
Every ratio compares figures measured in this one run, so a slower or busier machine moves both
sides alike.
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys

CELLS = [(block, target) for target in (50, 35, 15) for block in (16, 256, 4096)]
HERE = os.path.dirname(os.path.abspath(__file__))


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.startswith("{")]


def stage_comparison(args):
    """Median seconds of the coding stage per cell: the peers and dctlab, cell by cell."""
    peer = {cell: [] for cell in CELLS}
    tuned = {cell: [] for cell in CELLS}
    ours = {cell: [] for cell in CELLS}
    steps = {}
    for _ in range(args.rounds):
        for block, target in CELLS:
            cell = (block, target)
            for r in json_lines(run([os.path.join(args.bin, "stage_bench"), args.work,
                                     "--repeat", str(args.repeat), str(block), str(target)])):
                ours[cell].append(r["seconds"])
                steps.setdefault(cell, {})["dctlab"] = r["step"]
                steps[cell]["passes"] = r["passes"]
            for search, into in (("plain", peer), ("buffered", tuned)):
                if search == "buffered" and not args.tuned:
                    continue
                for r in json_lines(run([sys.executable, os.path.join(HERE, "peer_stage.py"),
                                         "--search", search, args.work, str(block),
                                         str(target)])):
                    into[cell].append(r["seconds"])
                    steps[cell][search] = r["step"]
            print(f"  stage {block:>4} / {target} dB: peer {peer[cell][-1]:.2f} s"
                  + (f", tuned peer {tuned[cell][-1]:.2f} s" if tuned[cell] else "")
                  + f", dctlab {ours[cell][-1]:.3f} s", file=sys.stderr, flush=True)
    median = lambda d: {c: statistics.median(v) if v else None for c, v in d.items()}
    return median(peer), median(tuned), median(ours), steps


def limits(args):
    """Google Benchmark figures of the transform passes, FFTW's DCT plans, the sweeps."""
    out = run([os.path.join(args.bin, "core_bench"), f"--work={args.work}",
               "--benchmark_format=json", f"--benchmark_repetitions={min(args.repeat, 3)}",
               "--benchmark_report_aggregates_only=true"])
    times = {}
    for b in json.loads(out)["benchmarks"]:
        name = re.sub(r"/real_time$", "", b["run_name"])
        # With one repetition Google Benchmark reports the run itself and no aggregates.
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                times[name] = b["real_time"]
        else:
            times.setdefault(name, b["real_time"])
    return times


def whole_runs(args, cells):
    """Median wall seconds and peak resident kilobytes of dctlab-cli run, per cell."""
    result = {}
    for block, target in cells:
        walls, peaks = [], []
        for _ in range(min(args.repeat, 3)):
            text = subprocess.run(
                ["/usr/bin/time", "-v", os.path.join(args.bin, "dctlab-cli"), "run", args.work,
                 "--block", str(block), "--psnr", str(target), "--no-archivers"],
                check=True, capture_output=True, text=True).stderr
            wall = re.search(r"Elapsed \(wall clock\) time.*: (?:(\d+):)?(\d+):([\d.]+)", text)
            walls.append(int(wall.group(1) or 0) * 3600 + int(wall.group(2)) * 60
                         + float(wall.group(3)))
            peaks.append(int(re.search(r"Maximum resident set size \(kbytes\): (\d+)",
                                       text).group(1)))
        result[(block, target)] = (statistics.median(walls), max(peaks))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--no-tuned", dest="tuned", action="store_false",
                        help="leave out the hand-tuned peer")
    args = parser.parse_args()

    samples = (os.path.getsize(args.work) - 44) // 2
    print(f"Work file: {samples} samples ({samples / 44100:.0f} s at 44.1 kHz); "
          f"{args.rounds} round(s), {args.repeat} repetition(s) each", file=sys.stderr)
    peer, tuned, ours, steps = stage_comparison(args)
    bench = limits(args)
    runs = whole_runs(args, CELLS)

    # Arrays of a run: the sample store (16-bit words and 32-bit samples), the coefficients,
    # the 32-bit and 16-bit indices, the dequantized coefficients, the restored samples.
    arrays_kib = samples * (2 + 4 + 8 + 4 + 2 + 8 + 2) / 1024

    print("\n### Coding stage against the NumPy/SciPy peer (target: at least 20x)\n")
    print("| block | target | step | passes | peer s | dctlab s | speed-up | tuned peer s "
          "| speed-up over tuned |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for cell in CELLS:
        s = steps[cell]
        same = all(s.get(k, s["dctlab"]) == s["dctlab"] for k in ("plain", "buffered"))
        mark = "" if same else " (a peer's step differs)"
        extra = (f"{tuned[cell]:.2f} | {tuned[cell] / ours[cell]:.1f}x" if tuned[cell]
                 else "- | -")
        print(f"| {cell[0]} | {cell[1]} dB | {s['dctlab']:.0f}{mark} | {s['passes']} | "
              f"{peer[cell]:.2f} | {ours[cell]:.3f} | {peer[cell] / ours[cell]:.1f}x | {extra} |")

    print("\n### Limits\n")
    print("| measure | dctlab ms | yardstick ms | ratio | target |")
    print("|---|---:|---:|---:|---:|")
    for n in (16, 256, 4096):
        mine = bench[f"TransformPassesDctlab/{n}/0"]
        fftw = min(bench[f"TransformPassesFftw/estimate/{n}"],
                   bench[f"TransformPassesFftw/measure/{n}"])
        print(f"| forward + inverse passes, block {n} (FFTW REDFT10 + REDFT01, faster planner) | "
              f"{mine:.1f} | {fftw:.1f} | {mine / fftw:.2f} | <= 2 |")
    stream = bench["StreamingRead"]
    one = bench["StepSweep/1"]
    sixteen = bench["StepSweep/16"] / 16
    print(f"| one step evaluation (plain read of the coefficients) | {one:.2f} | {stream:.2f} | "
          f"{one / stream:.2f} | <= 3 |")
    print(f"| one step within a 16-step sweep (plain read) | {sixteen:.2f} | {stream:.2f} | "
          f"{sixteen / stream:.2f} | <= 3 |")
    for cell in CELLS:
        wall, _ = runs[cell]
        print(f"| whole dctlab-cli run, block {cell[0]}, {cell[1]} dB (stage) | {wall * 1000:.0f} "
              f"| {ours[cell] * 1000:.0f} | {wall / ours[cell]:.2f} | <= 2 |")
    peak = max(p for _, p in runs.values())
    print(f"| peak resident size, largest of all cells (sum of the run's arrays), MiB | "
          f"{peak / 1024:.0f} | {arrays_kib / 1024:.0f} | {peak / arrays_kib:.2f} | <= 1.25 |")


if __name__ == "__main__":
    main()
