# A model saved (pickled, or to a file in the checkpoint format) steps on
# exactly as the original, and a damaged or foreign file is refused.
import os
import pickle
import signal
import subprocess
import time

import numpy as np
import pytest

import sorvanel


def _same(a, b):
    np.testing.assert_array_equal(a.potential, b.potential)
    np.testing.assert_array_equal(a.state, b.state)
    np.testing.assert_array_equal(a.age, b.age)
    np.testing.assert_array_equal(a.picture(), b.picture())
    assert (a.steps, a.developed, a.max_radius_px, a.grown, a.edge_step) == (
        b.steps, b.developed, b.max_radius_px, b.grown, b.edge_step)
    assert (a.seed, a.grid, a.noise, a.sphere, a.death_age, a.aging) == (
        b.seed, b.grid, b.noise, b.sphere, b.death_age, b.aging)


@pytest.mark.parametrize("kwargs", [dict(seed=42), dict(seed=9, aging=True, death="120", grid=121),
                                    dict(seed=4, grid=61, sphere="3")], ids=["growth", "ageing", "small grid"])
@pytest.mark.parametrize("through", ["pickle", "file"])
def test_a_saved_model_steps_on_as_the_original(kwargs, through, tmp_path):
    original = sorvanel.Model(**kwargs)
    original.step(300)
    if through == "pickle":
        copy = pickle.loads(pickle.dumps(original))
    else:
        original.save(tmp_path / "model.ckpt")
        copy = sorvanel.Model.load(tmp_path / "model.ckpt")
    _same(copy, original)
    for _ in range(10):
        original.step(100)
        copy.step(100)
        assert (copy.steps, copy.developed, copy.grown) == (original.steps, original.developed, original.grown)
    _same(copy, original)
    assert original.steps == 1300


def test_a_damaged_or_foreign_file_is_refused(tmp_path):
    model = sorvanel.Model(5)
    model.step(50)
    path = tmp_path / "model.ckpt"
    model.save(path)
    saved = path.read_bytes()
    flipped = bytearray(saved)
    flipped[len(saved) // 2] ^= 0x04
    version = bytearray(saved)
    version[8] = 9
    for name, content, says in [("truncated", saved[: len(saved) // 2], "truncated"),
                                ("bit flipped", bytes(flipped), "checksum"),
                                ("other version", bytes(version), "version 9"),
                                ("not a checkpoint", b"developed,step\n", "not a checkpoint")]:
        path.write_bytes(content)
        with pytest.raises(ValueError, match=says):
            sorvanel.Model.load(path)
        assert path.read_bytes() == content, name
    unpickled = sorvanel.Model.__new__(sorvanel.Model)
    with pytest.raises(ValueError, match="truncated"):
        unpickled.__setstate__(model.__getstate__()[:-40])

    # A batch run's checkpoint, on a grid that grows, holds no model to step by hand.
    run = tmp_path / "run.ckpt"
    process = subprocess.Popen([os.environ["SORVANEL_BATCH"], "--quiet", "--seed", "3", "--steps", "100000",
                                "--grid", "auto", "--checkpoint", str(run)], stderr=subprocess.DEVNULL)
    time.sleep(0.3)
    process.send_signal(signal.SIGTERM)
    assert process.wait(timeout=60) == 3
    with pytest.raises(ValueError, match="grows"):
        sorvanel.Model.load(run)
    with pytest.raises(ValueError):
        sorvanel.Model.load(tmp_path / "missing.ckpt")


def _grown(seed):
    return sorvanel.run(seed, grid="auto", until_cells=300, threads=1)


def test_a_process_pool_returns_whole_runs():
    import concurrent.futures
    import multiprocessing

    seeds = [3, 4, 5]
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=2, mp_context=context) as pool:
        runs = list(pool.map(_grown, seeds, timeout=120))
    for seed, run in zip(seeds, runs):
        here = _grown(seed)
        for name in ("log", "curve", "picture", "potential", "history"):
            np.testing.assert_array_equal(getattr(run, name), getattr(here, name))
        assert run.summary == {**here.summary, "steps_per_second": run.summary["steps_per_second"]}
        assert {k: v and v.value for k, v in run.dimensions.items()} == \
            {k: v and v.value for k, v in here.dimensions.items()}
