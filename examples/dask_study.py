"""Whole runs on a Dask cluster: the dimension's spread over many seeds,
every run to its edge on a 201 x 201 grid. Each worker runs sorvanel.run
and sends the whole RunResult back (its arrays and figures travel by
pickle), so the pictures of any run are at hand afterwards.

Without --scheduler a LocalCluster on this machine does the work; with
--scheduler tcp://HOST:8786 the cluster there (dask-scheduler and
dask-worker, or dask-jobqueue on Slurm) does, each worker with the package
installed."""
import argparse
import logging

import pandas as pd
from distributed import Client, LocalCluster, wait

import sorvanel

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scheduler", help="the address of a running Dask scheduler (default: a LocalCluster)")
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the LocalCluster (default 2)")
    parser.add_argument("--seeds", type=int, default=32, help="seeds per noise (default 32)")
    parser.add_argument("--noise", type=float, nargs="+", default=[1, 5], help="noise amplitudes (default 1 5)")
    parser.add_argument("--timeout", type=float, default=600, help="seconds to wait for the runs (default 600)")
    args = parser.parse_args()

    if args.scheduler:
        cluster = None
        client = Client(args.scheduler, timeout=60)
    else:
        # Loopback only, no dashboard: a cluster of this script's own.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, host="127.0.0.1",
                               dashboard_address=None, silence_logs=logging.ERROR)
        client = Client(cluster, timeout=60)
    try:
        futures = []
        for noise in args.noise:
            seeds = range(1, args.seeds + 1)
            futures += client.map(sorvanel.run, seeds, noise=noise, grid=201, steps=100000, stop_at_edge=True,
                                  pure=False)
        wait(futures, timeout=args.timeout)
        runs = client.gather(futures)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    table = pd.DataFrame({"noise": [r.noise for r in runs], "seed": [r.seed for r in runs],
                          "dimension": [r.fractal_dimension for r in runs], "edge_step": [r.edge_step for r in runs]})
    print(table.groupby("noise")[["dimension", "edge_step"]].agg(["mean", "std"]).to_string())
    largest = max(runs, key=lambda r: r.developed)
    print(f"largest cluster: seed {largest.seed}, noise {largest.noise:g}, {largest.developed} cells, "
          f"picture {largest.picture.shape[1]} x {largest.picture.shape[0]}")


# The workers are processes started afresh, which import this file again.
if __name__ == "__main__":
    main()
