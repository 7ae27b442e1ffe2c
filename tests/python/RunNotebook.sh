#!/bin/sh
# Executes the tutorial notebook with Jupyter on the built module and looks
# for the sweep's progress bar in what it shows.
#   RunNotebook.sh PYTHON NOTEBOOK OUTPUT_FOLDER
# Exit 77 (skipped) without jupyter-nbconvert or python3-ipykernel.
python=$1 notebook=$2 out=$3
if ! "$python" -c "import nbconvert, ipykernel" 2>/dev/null; then
  echo "RunNotebook: jupyter-nbconvert or python3-ipykernel is missing (scripts/setup installs them); skipped" >&2
  exit 77
fi
mkdir -p "$out" && rm -f "$out/tutorial.ipynb" || exit 1
# The kernel is a child of this process and finds the module as we do.
export PYDEVD_DISABLE_FILE_VALIDATION=1
"$python" -m nbconvert --to notebook --execute --ExecutePreprocessor.timeout=120 \
  --output-dir "$out" --output tutorial "$notebook" || exit 1
"$python" - "$out/tutorial.ipynb" <<'PY' || exit 1
import sys
import nbformat

nb = nbformat.read(sys.argv[1], as_version=4)
shown = [o for c in nb.cells if c.cell_type == "code" for o in c.outputs]
errors = [o for o in shown if o.output_type == "error"]
if errors:
    sys.exit("RunNotebook: a cell failed: " + errors[0].ename)
if not any(o.output_type == "stream" and "sweep: 100%" in o.text for o in shown):
    sys.exit("RunNotebook: the sweep's progress bar is not in the notebook")
for kind in ("image/png", "image/svg+xml"):
    if not any(kind in o.get("data", {}) for o in shown):
        sys.exit("RunNotebook: no " + kind + " in the notebook")
PY
