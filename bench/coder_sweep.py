#!/usr/bin/env python3
"""dctlab's coder of the indices against the archivers and the memoryless entropy H0, per recording.

Runs `dctlab-cli sweep FILE --format csv` (every block length and target the sweep offers, the
three archivers) on each file and prints one Markdown row per recording: the cells where the
coder's file is smaller than the best archive, the median over the cells of the coder's size
against H0's ideal file and against the best archive; on stderr, the cells where the coder lost.
Sizes are compared through the ratios (the same source size divides each).

Usage: bench/coder_sweep.py [--cli build/bin/dctlab-cli] [--keep-csv DIR] [--archivers LIST] FILE.wav...
       bench/coder_sweep.py --from-csv FILE.csv...   (a sweep's CSV made before)
"""
import argparse
import csv
import os
import statistics
import subprocess
import sys


def sweep(cli, wav, keep, archivers):
    out = subprocess.run([cli, "sweep", wav, "--format", "csv", "--quiet", "--archivers", archivers], check=True,
                         capture_output=True, text=True).stdout
    if keep:
        base = os.path.splitext(os.path.basename(wav))[0]
        with open(os.path.join(keep, base + ".csv"), "w") as f:
            f.write(out)
    return list(csv.DictReader(out.splitlines()))


def summary(rows):
    wins, vs_h0, vs_best, lost = 0, [], [], []
    for r in rows:
        coder = float(r["ratio_coder"])
        best, winner = max((float(r[f"ratio_{a}"]), a) for a in ("rar", "rk", "bzip") if r[f"ratio_{a}"])
        wins += coder > best
        if coder <= best:
            lost.append(f'{r["block"]}/{r["target_psnr"]} (ratio {coder}, {winner} {best})')
        vs_h0.append(float(r["ratio_entropy"]) / coder)  # coder size / H0 size
        vs_best.append(best / coder)  # coder size / best archive size
    return wins, statistics.median(vs_h0), statistics.median(vs_best), lost


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", default="build/bin/dctlab-cli")
    parser.add_argument("--keep-csv")
    parser.add_argument("--archivers", default="rar,rk,bzip", help="as the sweep takes them")
    parser.add_argument("--from-csv", action="store_true", help="the files are sweeps' CSV output")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    print("| recording | cells | coder < best archiver | median coder / H0 | median coder / best archiver |")
    print("|---|---:|---:|---:|---:|")
    for wav in args.files:
        rows = list(csv.DictReader(open(wav))) if args.from_csv else sweep(args.cli, wav, args.keep_csv, args.archivers)
        wins, h0, best, lost = summary(rows)
        print(f"| {os.path.basename(wav)} | {len(rows)} | {wins} | {h0:.3f} ({(1 - h0) * 100:.0f} % below) "
              f"| {best:.3f} ({(1 - best) * 100:.0f} % below) |", flush=True)
        for cell in lost:
            print(f"  coder not smaller at {cell}", file=sys.stderr)


if __name__ == "__main__":
    main()
