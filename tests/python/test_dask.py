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


def test_a_worker_killed_in_a_run_is_replaced_and_the_run_gives_the_same_result(tmp_path):
    import os
    import signal
    import time

    kwargs = dict(steps=40000, grid=151, noise="2")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, silence_logs=logging.CRITICAL,
                                  local_directory=str(tmp_path)) as cluster, \
            distributed.Client(cluster, timeout=60) as client:
        future = client.submit(sorvanel.run, 9, pure=False, **kwargs)
        # The worker that has the run, once it has it; then its process is
        # killed while the run goes on in it.
        deadline = time.monotonic() + 60
        worker = None
        while worker is None and time.monotonic() < deadline:
            worker = next((w for w, keys in client.processing().items() if future.key in keys), None)
            time.sleep(0.05)
        assert worker is not None, "no worker took the run"
        time.sleep(1)
        assert not future.done(), "the run ended before its worker could be killed"
        pid = client.run(os.getpid, workers=[worker])[worker]
        os.kill(pid, signal.SIGKILL)
        distributed.wait(future, timeout=240)
        run = future.result()
    here = sorvanel.run(9, **kwargs)
    for array in ("log", "curve", "picture", "potential"):
        assert np.array_equal(getattr(run, array), getattr(here, array)), array
    timed = ("steps_per_second",)
    assert {k: v for k, v in run.summary.items() if k not in timed} == \
        {k: v for k, v in here.summary.items() if k not in timed}
