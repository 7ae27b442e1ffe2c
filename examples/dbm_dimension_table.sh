#!/bin/sh
# The dielectric breakdown model's dimensions against eta: clusters of CELLS
# cells (default 10 000) on a grid that grows, SEEDS seeds each (default 4),
# the runs side by side with GNU parallel (JOBS at a time, default 4). SIZES
# gives some etas clusters of their own size ("3:3000 6:2000"): at large eta
# the arms are nearly straight, the far field's disc grows with the cell
# count itself and so does each step's solve. Writes one JSON line a run to
# dbm_table.jsonl, then the table of means and standard errors over the
# seeds. Extra arguments go to every run (for example --sphere-scale 1 for a
# far field that keeps its distance).
#   SIZES="3:3000 4:3000 6:2000" examples/dbm_dimension_table.sh [extra sorvanel-batch options]
set -eu
batch=${SORVANEL_BATCH:-sorvanel-batch}
cells=${CELLS:-10000}
seeds=${SEEDS:-4}
jobs=${JOBS:-4}
sizes=${SIZES:-}
out=${OUT:-dbm_table.jsonl}
: > "$out"
for eta in 0 0.5 1 2 3 4 6; do
    n=$cells
    for pair in $sizes; do
        [ "${pair%%:*}" = "$eta" ] && n=${pair#*:}
    done
    for seed in $(seq 1 "$seeds"); do
        echo "$eta $n $seed"
    done
done | parallel -j "$jobs" --colsep ' ' --line-buffer "$batch" --model dbm --eta {1} --until-cells {2} --seed {3} \
    --grid auto --quiet --json "$@" >> "$out"
${PYTHON:-python3} - "$out" <<'PY'
import json, math, sys
from collections import defaultdict
runs = defaultdict(list)
for line in open(sys.argv[1]):
    r = json.loads(line)
    runs[r["eta"]].append(r)
# Eden's 2, about 1.89 at eta 0.5 (Niemeyer, Pietronero and Wiesmann 1984),
# the class of diffusion-limited aggregation about 1.71, and no longer
# fractal from eta about 4 (Hastings 2001; Mathiesen and Jensen 2002:
# eta_c = 4.0 +- 0.3).
known = {0: "2 (Eden)", 0.5: "about 1.9", 1: "about 1.71 (DLA)", 2: "about 1.43", 3: "about 1.3",
         4: "1.0 to 1.1 (eta_c = 4.0 +- 0.3)", 6: "1 (straight arms)"}
def mean_se(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    m = sum(values) / len(values)
    se = math.sqrt(sum((v - m) ** 2 for v in values) / (len(values) - 1) / len(values)) if len(values) > 1 else float("nan")
    return f"{m:.3f} +- {se:.3f}"
print("| eta | cells | seeds | growth history | sandbox | mass-radius | literature |")
print("|---|---|---|---|---|---|---|")
for eta in sorted(runs):
    rs = runs[eta]
    print(f"| {eta:g} | {rs[0]['developed']} | {len(rs)} | {mean_se([r['dimension_growth'] for r in rs])} | "
          f"{mean_se([r['dimension_sandbox'] for r in rs])} | {mean_se([r['fractal_dimension'] for r in rs])} | "
          f"{known.get(eta, '')} |")
PY
