"""How does the dimension depend on the noise and the sphere of influence?
Eight seeds each, every run to its edge on a 201 x 201 grid; writes the plot."""
import argparse

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import pandas as pd
import sorvanel

parser = argparse.ArgumentParser(description=__doc__)
parser.add_argument("png", nargs="?", default="dimension_vs_noise.png", help="the plot to write")
parser.add_argument("--seeds", type=int, default=8, help="seeds per setting (default 8)")
args = parser.parse_args()

rows = sorvanel.sweep(noise=[0.5, 1, 2, 3, 5, 8], sphere=[10, 20, 30], seeds=args.seeds, grid=[201], steps=100000)
table = pd.DataFrame(rows).groupby(["sphere", "noise"])["fractal_dimension"].agg(["mean", "std"]).reset_index()
for sphere, series in table.groupby("sphere"):
    plt.errorbar(series["noise"], series["mean"], yerr=series["std"], marker="o", capsize=3, label=f"sphere {sphere}")
plt.xlabel("noise amplitude")
plt.ylabel("mass-radius dimension")
plt.title(f"{args.seeds} seeds each, 201 x 201 grid, to the edge")
plt.legend()
plt.savefig(args.png, dpi=100)
print(f"wrote {args.png}")
