"""How does a DLA cluster on the square lattice turn toward its axes as it grows?

For each seed, one run of sorvanel-batch --model dla --grid auto to the given
size, its log read in the order the particles joined. At sizes spread evenly
on a log scale the script takes the cluster's extent along the axes (the mean
of its farthest reach to +x, -x, +y and -y from the seed) and along the
diagonals (the same along the four directions (+-1, +-1) / sqrt 2), and plots
their ratio against the number of particles, mean and spread over the seeds.
A round cluster has ratio 1; arms drawn out along the axes raise it.

    /usr/bin/python3 examples/dla_anisotropy.py build/batch/sorvanel-batch \\
        docs/dla-anisotropy.png --particles 1000000 --seeds 4
"""
import argparse
import os
import subprocess
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np


def ratios(batch, seed, particles, sizes):
    """The axis-to-diagonal extent ratio of one cluster at each size."""
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "log.csv")
        subprocess.run([batch, "--model", "dla", "--grid", "auto", "--seed", str(seed), "--until-cells",
                        str(particles), "--log", log, "--quiet"], check=True, stdout=subprocess.DEVNULL)
        # step,x,y,developed: the seed is cell 0 at (0, 0), before the log's first row.
        x, y = np.loadtxt(log, delimiter=",", skiprows=1, usecols=(1, 2), unpack=True)
    x = np.concatenate(([0.0], x))
    y = np.concatenate(([0.0], y))
    axes = [np.maximum.accumulate(v) for v in (x, -x, y, -y)]
    diagonals = [np.maximum.accumulate(v) / np.sqrt(2) for v in (x + y, x - y, -x + y, -x - y)]
    along = np.mean([a[sizes - 1] for a in axes], axis=0)
    across = np.mean([d[sizes - 1] for d in diagonals], axis=0)
    return along / across


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("batch", help="the sorvanel-batch program")
    parser.add_argument("png", help="the plot to write")
    parser.add_argument("--particles", type=int, default=1000000, help="particles each cluster grows to")
    parser.add_argument("--seeds", type=int, default=4, help="clusters, seeds 1, 2, ...")
    args = parser.parse_args()

    sizes = np.unique(np.round(np.logspace(2, np.log10(args.particles), 25)).astype(int))
    table = np.array([ratios(args.batch, seed, args.particles, sizes) for seed in range(1, args.seeds + 1)])
    mean, spread = table.mean(axis=0), table.std(axis=0, ddof=1) if args.seeds > 1 else np.zeros(len(sizes))
    print("particles  axes/diagonals  spread over seeds")
    for n, m, s in zip(sizes, mean, spread):
        print(f"{n:9d}  {m:14.3f}  {s:17.3f}")

    plt.figure(figsize=(7, 4.5))
    plt.errorbar(sizes, mean, yerr=spread, marker="o", capsize=3, label=f"mean of {args.seeds} seeds, bars one standard deviation")
    for row in table:
        plt.plot(sizes, row, color="grey", alpha=0.35, linewidth=0.8)
    plt.axhline(1.0, color="black", linewidth=0.6, linestyle=":")
    plt.xscale("log")
    plt.xlabel("particles in the cluster")
    plt.ylabel("extent along the axes / along the diagonals")
    plt.title("DLA on the square lattice: arms drawn out along the axes")
    plt.legend()
    plt.tight_layout()
    plt.savefig(args.png, dpi=100)
    print(f"wrote {args.png}")


if __name__ == "__main__":
    main()
