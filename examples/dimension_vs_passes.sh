#!/bin/sh
# The window's model at noise 5 with 1, 2, 4, ... diffusion passes a step and
# with the field solved outright: SEEDS seeds each (default 4) on a GRID x
# GRID grid (default 201) to the step at which the far field reaches its
# edge, side by side with GNU parallel (JOBS at a time, default 2). Writes a
# JSON line a run to passes.jsonl, the table of means and standard errors,
# and the plot dimension_vs_passes.png.
#   examples/dimension_vs_passes.sh
set -eu
batch=${SORVANEL_BATCH:-sorvanel-batch}
seeds=${SEEDS:-4}
grid=${GRID:-201}
jobs=${JOBS:-2}
out=${OUT:-passes.jsonl}
: > "$out"
parallel -j "$jobs" --line-buffer "$batch" --passes {1} --seed {2} --grid "$grid" --stop-at-edge --steps 1000000 \
    --quiet --json ::: 1 2 4 8 16 32 converged ::: $(seq 1 "$seeds") >> "$out"
${PYTHON:-python3} - "$out" <<'PY'
import json, math, sys
from collections import defaultdict
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
runs = defaultdict(list)
for line in open(sys.argv[1]):
    r = json.loads(line)
    runs[r["passes"]].append(r)
# converged is passes 0; it is drawn at the right-hand end.
order = sorted(runs, key=lambda p: (p == 0, p))
def stats(values):
    values = [v for v in values if v is not None]
    m = sum(values) / len(values)
    se = math.sqrt(sum((v - m) ** 2 for v in values) / (len(values) - 1) / len(values)) if len(values) > 1 else 0.0
    return m, se
print("| passes | seeds | cells | growth history | sandbox | mass-radius |")
print("|---|---|---|---|---|---|")
columns = {"dimension_growth": "growth history", "dimension_sandbox": "sandbox", "fractal_dimension": "mass-radius"}
points = defaultdict(list)
for k, p in enumerate(order):
    rs = runs[p]
    cells = sum(r["developed"] for r in rs) / len(rs)
    shown = []
    for key, name in columns.items():
        m, se = stats([r[key] for r in rs])
        points[name].append((k, m, se))
        shown.append(f"{m:.3f} +- {se:.3f}")
    print(f"| {p if p else 'converged'} | {len(rs)} | {cells:.0f} | " + " | ".join(shown) + " |")
for name, values in points.items():
    plt.errorbar([v[0] for v in values], [v[1] for v in values], yerr=[v[2] for v in values], marker="o",
                 capsize=3, label=name)
plt.xticks(range(len(order)), [str(p) if p else "converged" for p in order])
plt.xlabel("diffusion passes a step")
plt.ylabel("dimension")
plt.title("the window's model at noise 5, to the edge")
plt.legend()
plt.savefig("dimension_vs_passes.png", dpi=100)
print("wrote dimension_vs_passes.png")
PY
