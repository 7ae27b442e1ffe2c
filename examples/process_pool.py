"""Whole runs in a pool of processes, as multiprocessing, joblib and
concurrent.futures spread work: each process runs sorvanel.run and sends
the whole RunResult back (it pickles, arrays, figures and history), so the
picture and field of any run are at hand afterwards.

    ./run python examples/process_pool.py --seeds 8
"""
import argparse
import concurrent.futures
import multiprocessing

import sorvanel


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seeds", type=int, default=8, help="seeds to run (default 8)")
    parser.add_argument("--workers", type=int, default=2, help="processes (default 2)")
    parser.add_argument("--cells", type=int, default=2000, help="cells each run grows to (default 2000)")
    args = parser.parse_args()

    seeds = range(1, args.seeds + 1)
    # A process of its own for each worker, not a copy of this one: the
    # module's threads do not survive a fork.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.workers, mp_context=context) as pool:
        runs = list(pool.map(run_one, seeds, [args.cells] * len(seeds)))
    for run in runs:
        growth = run.dimensions["growth"]
        print(f"seed {run.seed}: {run.developed} cells on a {run.domain} x {run.domain} grid, "
              f"dimension by growth history {growth.value:.3f}" if growth else f"seed {run.seed}: no estimate")
    largest = max(runs, key=lambda r: r.max_radius_px)
    print(f"widest cluster: seed {largest.seed}, picture {largest.picture.shape[1]} x {largest.picture.shape[0]}")


def run_one(seed, cells):
    # One thread a run: the pool's processes share the cores already.
    return sorvanel.run(seed, grid="auto", until_cells=cells, threads=1)


if __name__ == "__main__":
    main()
