# The estimates from Python: a run's history and fits as the batch runner
# reports them, and dimension() on pictures of one's own.
import csv
import json
import math

import numpy as np
import pytest

import sorvanel


def read_history(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["developed", "step", "max_radius_px", "radius_of_gyration"]
    return rows[1:]


@pytest.mark.parametrize("kwargs", [dict(seed=9, steps=2500, grid=151, noise="2"),
                                    dict(seed=4, steps=600, aging=True, death="40", noise="2.5")],
                         ids=["growth", "ageing"])
def test_history_and_fits_are_the_batch_runs(kwargs, batch, tmp_path):
    path = tmp_path / "history.csv"
    options = ["--seed", str(kwargs["seed"]), "--steps", str(kwargs["steps"]), "--noise", kwargs["noise"],
               "--grid", str(kwargs.get("grid", 101)), "--history", str(path), "--json"]
    if kwargs.get("aging"):
        options += ["--aging", "--death", kwargs["death"]]
    expected = json.loads(batch(*options).stdout)
    result = sorvanel.run(**kwargs)

    history = result.history
    assert history.dtype.names == ("developed", "step", "max_radius_px", "radius_of_gyration")
    rows = read_history(path)
    assert len(history) == len(rows)
    for mine, theirs in zip(history, rows):
        assert [int(mine["developed"]), int(mine["step"]), int(mine["max_radius_px"])] == [int(v) for v in theirs[:3]]
        assert mine["radius_of_gyration"] == float(theirs[3])
    assert history["step"][-1] == result.steps

    assert set(result.dimensions) == {"mass_radius", "growth", "sandbox", "box"}
    for method, key in [("mass_radius", "fractal_dimension"), ("growth", "dimension_growth"),
                        ("sandbox", "dimension_sandbox"), ("box", "dimension_box")]:
        fit = result.dimensions[method]
        if expected[key] is None:
            assert fit is None, method
            continue
        assert fit.value == expected[key], method
        assert fit.se == expected[key + "_se"], method
        assert fit.points.shape[1] == 2 and len(fit.points) >= 3
        assert fit.fit_min == pytest.approx(math.exp(fit.points[0, 0]))
        assert fit.fit_max == pytest.approx(math.exp(fit.points[-1, 0]))
        # The slope of the points is the estimate (minus it for boxes).
        slope = np.polyfit(fit.points[:, 0], fit.points[:, 1], 1)[0]
        assert abs(slope) == pytest.approx(fit.value, abs=1e-9)


def carpet(level):
    keep = np.ones((1, 1), dtype=bool)
    for _ in range(level):
        block = np.ones((3, 3), dtype=bool)
        block[1, 1] = False
        keep = np.kron(block, keep)
    return keep


@pytest.mark.parametrize("method", ["box", "sandbox"])
def test_dimension_of_a_carpet_wherever_it_lies(method):
    exact = math.log(8) / math.log(3)
    values = set()
    for top, left, dtype in [(0, 0, bool), (13, 200, np.uint8), (1, 2, np.float64)]:
        picture = np.zeros((729 + top + 5, 729 + left), dtype=dtype)
        picture[top:top + 729, left:left + 729] = carpet(6)
        fit = sorvanel.dimension(picture, method=method)
        assert fit.value == pytest.approx(exact, abs=0.04)
        values.add(fit.value)
    assert len(values) == 1


def test_dimension_about_a_centre_and_by_seed():
    y, x = np.mgrid[-40:41, -40:41]
    disc = x * x + y * y <= 40 * 40
    about_middle = sorvanel.dimension(disc, method="mass_radius")
    assert about_middle.value == pytest.approx(2, abs=0.03)
    # By default about the centroid's cell; from the disc's edge the shells
    # are half discs out to twice the radius.
    assert sorvanel.dimension(disc, method="mass_radius", centre=(40, 40)).value == about_middle.value
    from_edge = sorvanel.dimension(disc, method="mass_radius", centre=(40, 0))
    assert from_edge.fit_max == 40.5 and about_middle.fit_max == 20.5
    a = sorvanel.dimension(carpet(4), method="sandbox", seed=3)
    assert sorvanel.dimension(carpet(4), method="sandbox", seed=3).value == a.value
    assert sorvanel.dimension(carpet(4), method="sandbox", seed=4).value != a.value
    # Too small to fit a line: no estimate, and no error either.
    assert sorvanel.dimension(np.ones((6, 6)), method="box") is None


@pytest.mark.parametrize("mask, words", [
    (np.zeros((20, 20)), "no cell is set"),
    (np.eye(1), "one cell alone"),
    (np.pad(np.ones((1, 1)), 30), "one cell alone"),
    (np.ones(50), "a 2-D array is needed, not one of 1 dimension"),
    (np.ones((4, 4, 3)), "a 2-D array is needed, not one of 3 dimensions"),
    (np.float64(1), "a 2-D array is needed, not one of 0 dimensions"),
], ids=["empty", "one-cell", "one-cell-padded", "1-D", "3-D", "scalar"])
@pytest.mark.parametrize("method", ["box", "sandbox", "mass_radius"])
def test_dimension_refuses_what_is_no_cluster(mask, words, method):
    with pytest.raises(ValueError, match=words):
        sorvanel.dimension(mask, method=method)


def test_dimension_refuses_an_unknown_method_and_a_centre_outside():
    with pytest.raises(ValueError, match="'boxes' is not"):
        sorvanel.dimension(carpet(3), method="boxes")
    with pytest.raises(ValueError, match="lies outside the 27 x 27 mask"):
        sorvanel.dimension(carpet(3), method="mass_radius", centre=(27, 0))
