# Runs on a Dask cluster of this test's own: client.map(sorvanel.run, ...)
# sends each run to a worker process and its whole result back.
import logging

import numpy as np
import pytest

import sorvanel

distributed = pytest.importorskip("distributed", reason="Dask's distributed (python3-distributed) is missing")


def test_client_map_returns_whole_runs(tmp_path):
    seeds = [3, 4, 5, 6]
    # Loopback only, two worker processes, no dashboard; every wait bounded.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=logging.ERROR,
                                  local_directory=str(tmp_path)) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        futures = client.map(sorvanel.run, seeds, steps=400, noise="2.5", aging=True, death=300, pure=False)
        distributed.wait(futures, timeout=240)
        runs = client.gather(futures)
    for seed, run in zip(seeds, runs):
        here = sorvanel.run(seed, steps=400, noise="2.5", aging=True, death=300)
        assert type(run) is sorvanel.RunResult and run.seed == seed
        for array in ("log", "curve", "picture", "potential"):
            assert np.array_equal(getattr(run, array), getattr(here, array)), array
        timed = ("steps_per_second",)
        assert {k: v for k, v in run.summary.items() if k not in timed} == \
            {k: v for k, v in here.summary.items() if k not in timed}
        assert (run.developed, run.edge_step, run.fractal_dimension) == (here.developed, here.edge_step,
                                                                          here.fractal_dimension)
