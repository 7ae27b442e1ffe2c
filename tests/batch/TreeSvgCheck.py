#!/usr/bin/python3
"""The cluster drawn as a tree (--svg) against the log's parent columns.

    TreeSvgCheck.py SORVANEL_BATCH WORK_FOLDER

A 10 000-cell run: the drawing renders with rsvg-convert, has exactly
developed - 1 joints, each between two cells that are neighbours on the
lattice, and the tree rebuilt from the log is the one drawn. A run under
ageing: only the cells alive at the end, joined where both ends live.
Exit 77 (skipped) without rsvg-convert.
"""

import csv
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"


def fail(message):
    print("TreeSvgCheck: " + message, file=sys.stderr)
    sys.exit(1)


def run(batch, folder, name, options):
    svg, log = os.path.join(folder, name + ".svg"), os.path.join(folder, name + ".csv")
    done = subprocess.run([batch, "--quiet", "--seed", "7", "--grid", "auto", "--svg", svg, "--log", log] + options,
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        fail(name + ": sorvanel-batch failed: " + done.stderr.strip())
    summary = dict(line.split(": ", 1) for line in done.stdout.splitlines() if ": " in line)
    return svg, log, int(summary["developed cells"]), int(summary["steps run"])


def joints_drawn(svg):
    """The joints as (parent, child) cell pairs, each path one joint."""
    root = ET.parse(svg).getroot()
    group = root.find(SVG + "g[@id='joints']")
    joints = []
    for path in group.findall(SVG + "path"):
        numbers = [int(v) for v in re.findall(r"-?[0-9]+(?:\.[0-9]+)?", path.get("d"))]
        if not re.fullmatch(r"M-?\d+ -?\d+L-?\d+ -?\d+", path.get("d")):
            fail("a joint that is not one straight segment between two cells: " + path.get("d"))
        joints.append(((numbers[0], numbers[1]), (numbers[2], numbers[3]), float(path.get("stroke-width"))))
    return joints, len(root.find(SVG + "g[@id='roots']").findall(SVG + "circle"))


def log_events(log):
    """The cells in the order they grew: (step, cell, parent), the seed first."""
    with open(log, newline="") as f:
        rows = list(csv.DictReader(f))
    if not rows or list(rows[0].keys()) != ["step", "x", "y", "developed", "parent_x", "parent_y"]:
        fail("the log's columns are " + (",".join(rows[0].keys()) if rows else "missing"))
    events = [(0, (0, 0), None)]
    for r in rows:
        if r["x"] == "":
            if r["parent_x"] or r["parent_y"]:
                fail("a parent on a tick with no growth: step " + r["step"])
            continue
        events.append((int(r["step"]), (int(r["x"]), int(r["y"])), (int(r["parent_x"]), int(r["parent_y"]))))
    return events


def tree_of(events, alive):
    """(parent, child) pairs whose ends both live; a parent is the cell last grown at its place."""
    at, joints = {}, []
    for index, (step, cell, parent) in enumerate(events):
        if parent is not None:
            p = at.get(parent)
            if p is None:
                fail("the log's parent of the cell grown at step %d was never grown" % step)
            if alive(index) and alive(p):
                joints.append((parent, cell))
        at[cell] = index
    return joints


def main():
    batch, folder = sys.argv[1], sys.argv[2]
    if shutil.which("rsvg-convert") is None:
        print("TreeSvgCheck: rsvg-convert (librsvg2-bin) is not installed; skipped", file=sys.stderr)
        sys.exit(77)
    os.makedirs(folder, exist_ok=True)

    svg, log, developed, _ = run(batch, folder, "tree", ["--until-cells", "10000"])
    png = os.path.join(folder, "tree.png")
    rendered = subprocess.run(["rsvg-convert", "-o", png, svg], capture_output=True, text=True, timeout=300)
    if rendered.returncode != 0 or os.path.getsize(png) < 1000:
        fail("rsvg-convert cannot render the drawing: " + rendered.stderr.strip())
    joints, roots = joints_drawn(svg)
    if developed != 10000 or len(joints) != developed - 1 or roots != 1:
        fail("%d joints and %d roots for %d cells" % (len(joints), roots, developed))
    for parent, child, _ in joints:
        if abs(parent[0] - child[0]) + abs(parent[1] - child[1]) != 1:
            fail("a joint between cells that are no neighbours: %s %s" % (parent, child))
    from_log = tree_of(log_events(log), lambda i: True)
    if from_log != [(p, c) for p, c, _ in joints]:
        fail("the tree from the log's parent columns is not the one drawn")
    # Under the seed runs the widest joint, the whole cluster beyond it.
    widest = max(w for _, _, w in joints)
    if not any(p == (0, 0) and w == widest for p, _, w in joints):
        fail("the widest joint does not leave the seed")

    # Under ageing every cell dies at the same age, so those alive at the
    # end are the ones grown in its last death age of steps.
    death = 150
    svg, log, developed, steps = run(batch, folder, "ageing", ["--aging", "--death", str(death), "--steps", "1500"])
    events = log_events(log)
    alive = lambda i: steps - 1 - max(events[i][0] - 1, 0) <= death
    expected = tree_of(events, alive)
    joints, roots = joints_drawn(svg)
    if [(p, c) for p, c, _ in joints] != expected:
        fail("under ageing the joints drawn are not those between the living cells of the log")
    if sum(1 for i in range(len(events)) if alive(i)) != developed or len(joints) + roots != developed:
        fail("under ageing %d joints and %d roots for %d living cells" % (len(joints), roots, developed))
    if roots < 2:
        fail("under ageing no cell lost its parent, so the case shows nothing")


if __name__ == "__main__":
    main()
