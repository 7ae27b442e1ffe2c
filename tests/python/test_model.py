# A model stepped by hand: the same run as run(), and views of its arrays
# that follow it without copying and never outlive it.
import gc
import subprocess
import sys
import weakref

import numpy as np
import pytest

import sorvanel


@pytest.mark.parametrize("kwargs", [dict(seed=42), dict(seed=9, aging=True, death="120", grid=121)], ids=["growth", "ageing"])
def test_500_steps_by_hand_are_run_with_500_steps(kwargs):
    model = sorvanel.Model(**kwargs)
    log = []
    for _ in range(500):
        model.step()
        x, y = model.grown if model.grown else (-1, -1)
        log.append((model.steps, x, y, model.developed))
    result = sorvanel.run(steps=500, **kwargs)

    np.testing.assert_array_equal(np.array(log, dtype=np.int32), result.log)
    np.testing.assert_array_equal(model.potential, result.potential)
    np.testing.assert_array_equal(model.picture(), result.picture)
    assert (model.developed, model.max_radius_px, model.edge_step) == (
        result.developed, result.max_radius_px, result.edge_step)

    at_once = sorvanel.Model(**kwargs)
    at_once.step(500)
    np.testing.assert_array_equal(at_once.potential, result.potential)


def test_views_follow_the_model_without_copying():
    settings = dict(aging=True, death="1000")  # cells age only under ageing
    model = sorvanel.Model(3, **settings)
    potential, state, age = model.potential, model.state, model.age
    assert (potential.dtype, state.dtype, age.dtype) == (np.float64, np.uint8, np.int32)
    assert potential.shape == state.shape == age.shape == (101, 101)
    before = potential.copy()
    picture = model.picture()

    model.step(200)

    assert not np.array_equal(potential, before)
    assert np.shares_memory(potential, model.potential)
    np.testing.assert_array_equal(potential, sorvanel.run(3, steps=200, **settings).potential)
    assert int(state.sum()) == model.developed
    assert 0 < age[state == 1].max() <= 200
    assert not np.array_equal(model.picture(), picture)  # a picture is a copy of its moment

    for view in (potential, state, age):
        assert not view.flags.writeable
        with pytest.raises(ValueError):
            view[0, 0] = 1
        with pytest.raises(ValueError):
            view.flags.writeable = True


def test_views_keep_the_model_alive_and_then_let_it_go():
    model = sorvanel.Model(5)
    model.step(100)
    gone = weakref.ref(model)
    potential, rows = model.potential, model.state[40:60]
    expected = potential.copy()
    del model
    gc.collect()

    assert gone() is not None
    np.testing.assert_array_equal(potential, expected)
    assert rows.sum() > 0
    del potential
    gc.collect()
    assert gone() is not None  # the slice still holds it
    del rows
    gc.collect()
    assert gone() is None


def test_views_of_a_dropped_model_in_a_fresh_interpreter_do_not_crash():
    # A process of its own, so that a crash fails this test alone.
    script = (
        "import gc, numpy as np, sorvanel\n"
        "views = []\n"
        "for seed in range(20):\n"
        "    m = sorvanel.Model(seed)\n"
        "    m.step(50)\n"
        "    views.append((m.potential, m.state, m.age))\n"
        "    del m\n"
        "gc.collect()\n"
        "junk = [np.ones(10**5) for _ in range(200)]\n"
        "print(sum(float(p.sum()) + int(s.sum()) + int(a.sum()) for p, s, a in views) > 0)\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "True"


def test_a_model_without_its_constructor_is_refused_not_used():
    hollow = sorvanel.Model.__new__(sorvanel.Model)
    for use in (lambda: hollow.step(), lambda: hollow.potential, lambda: hollow.picture(),
                lambda: sorvanel.Model.step(42), lambda: sorvanel.RunResult.__new__(sorvanel.RunResult).log):
        with pytest.raises(TypeError):
            use()
