# run() against the batch runner: the same run, tick for tick and pixel for
# pixel, and refused for the same texts with the same words.
import csv
import json
import threading

import matplotlib.image
import numpy as np
import pytest

import sorvanel
from conftest import refusal

# Keyword arguments of run(), and the batch runner's options for them.
RUNS = [
    pytest.param(dict(seed=42, steps=400), id="growth"),
    pytest.param(dict(seed=7, steps=600, aging=True, death="150"), id="ageing"),
    pytest.param(dict(seed=3, steps=300, noise="0"), id="noise-0"),
    pytest.param(dict(seed=5, steps=4000, grid=201, stop_at_edge=True, sphere="12"), id="grid-201-to-the-edge"),
    pytest.param(dict(seed=6, grid="auto", until_cells=900, cell_pixels=2), id="auto-until-cells"),
    pytest.param(dict(seed=8, grid="auto", until_radius=30, aging=True, death="80", cell_pixels=1),
                 id="auto-ageing-until-radius"),
    pytest.param(dict(seed=9, model="eden", grid="auto", until_cells=3000, cell_pixels=1), id="eden-auto"),
    pytest.param(dict(seed=10, model="eden", grid=51, steps=3000), id="eden-filling-its-grid"),
    pytest.param(dict(seed=11, model="dla", grid="auto", until_cells=3000, cell_pixels=1), id="dla-auto"),
    pytest.param(dict(seed=12, model="dla", grid=101, stick="0.5", steps=2500), id="dla-wrapping-its-grid"),
    pytest.param(dict(seed=13, model="dbm", eta="1", sphere_scale="2", grid="auto", until_cells=150, cell_pixels=1),
                 id="dbm-scaled-sphere"),
]


def batch_options(kwargs):
    options = ["--seed", str(kwargs["seed"])]
    for key in ("model", "steps", "noise", "sphere", "death", "stick", "eta", "sphere_scale", "grid", "until_cells",
                "until_radius", "cell_pixels"):
        if key in kwargs:
            options += ["--" + key.replace("_", "-"), str(kwargs[key])]
    if kwargs.get("aging"):
        options.append("--aging")
    if kwargs.get("stop_at_edge"):
        options.append("--stop-at-edge")
    return options


def read_log(path):
    """step, x, y, developed, parent_x, parent_y a tick; -1 for an empty field."""
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["step", "x", "y", "developed", "parent_x", "parent_y"]
    return np.array([[int(v) if v else -1 for v in row] for row in rows[1:]], dtype=np.int32).reshape(-1, 6)


def read_png_rgb(path):
    """The PNG as height x width x 3 bytes; a grey picture gives grey pixels."""
    image = matplotlib.image.imread(path)
    assert image.dtype == np.float32  # 8 bits a sample, scaled to 0..1
    image = np.rint(image * 255).astype(np.uint8)
    if image.ndim == 2:
        image = np.repeat(image[:, :, None], 3, axis=2)
    return image[:, :, :3]


@pytest.mark.parametrize("kwargs", RUNS)
def test_run_is_the_batch_run(kwargs, batch, tmp_path):
    log, png, svg = tmp_path / "log.csv", tmp_path / "picture.png", tmp_path / "tree.svg"
    done = batch(*batch_options(kwargs), "--log", str(log), "--png", str(png), "--svg", str(svg),
                 "--svg-colour", "time", "--json")
    expected = json.loads(done.stdout)

    mine = tmp_path / "mine.svg"
    result = sorvanel.run(**kwargs, svg=mine, svg_colour="time")

    assert result.log.dtype == np.int32
    np.testing.assert_array_equal(result.log, read_log(log)[:, :4])
    # The tree drawn, written and kept is the batch runner's.
    assert mine.read_text() == svg.read_text() == result.svg(colour="time")
    assert result.svg() != result.svg(width="uniform")
    tree = result.tree
    assert tree.dtype == np.int64 and tree.shape == (result.developed, 4)
    if not kwargs.get("aging"):
        # The log's parents, by the place they name, are the tree's.
        with open(log, newline="") as f:
            grown = np.array([[int(v) for v in row] for row in list(csv.reader(f))[1:] if row[1]]).reshape(-1, 6)
        # The seed: the grid's middle, half a cell rounded to even (Python's round).
        offset = 0 if kwargs.get("grid") == "auto" else round(kwargs.get("grid", 101) / 2)
        parents = tree[tree[:, 2] >= 0]
        np.testing.assert_array_equal(parents[:, :2] + offset, grown[:, 1:3])
        np.testing.assert_array_equal(tree[parents[:, 2], :2] + offset, grown[:, 4:6])
    np.testing.assert_array_equal(result.curve, result.log[:, [0, 3]])
    assert result.picture.dtype == np.uint8
    np.testing.assert_array_equal(result.picture, read_png_rgb(png))
    grid = kwargs.get("grid", 101)
    assert result.grid == grid
    side = result.domain if grid == "auto" else grid
    field = (0, 0) if kwargs.get("model") in ("eden", "dla") else (side, side)
    assert result.potential.shape == field and result.potential.dtype == np.float64
    assert result.model == kwargs.get("model", "sorvanel")
    assert result.picture.shape == (side * kwargs.get("cell_pixels", 4),) * 2 + (3,)
    assert result.stopped_by == expected["stopped_by"]

    del expected["steps_per_second"]
    summary = dict(result.summary)
    del summary["steps_per_second"]
    assert summary == expected
    for key in ("steps", "developed", "max_radius_px", "radius_of_gyration", "fractal_dimension",
                "fractal_dimension_se", "edge_step"):
        assert getattr(result, key) == expected[key], key
    if kwargs.get("stop_at_edge"):
        assert result.edge_step is not None and result.steps == result.edge_step < kwargs["steps"]


def test_auto_grid_holds_the_middle_of_a_large_grid():
    kwargs = dict(seed=4, steps=1200, aging=True, death="90", noise="2")
    grown = sorvanel.run(grid="auto", **kwargs)
    fixed = sorvanel.run(grid=301, **kwargs)
    assert fixed.edge_step is None and grown.domain < 301
    at = 150 - grown.domain // 2
    np.testing.assert_array_equal(grown.potential, fixed.potential[at:at + grown.domain, at:at + grown.domain])
    np.testing.assert_array_equal(grown.log[:, [0, 3]], fixed.log[:, [0, 3]])
    grew = fixed.log[:, 1] >= 0
    np.testing.assert_array_equal(grown.log[grew, 1:3], fixed.log[grew, 1:3] - 150)
    assert grown.stopped_by == "steps" and grown.summary["grid"] == "auto"
    with pytest.raises(ValueError, match="keeps its grid"):
        sorvanel.Model(1, grid="auto")
    with pytest.raises(ValueError, match="until_cells: '0' is not a cell count"):
        sorvanel.run(1, until_cells=0)
    with pytest.raises(ValueError, match="cell_pixels: '3' is not 1, 2 or 4"):
        sorvanel.run(1, cell_pixels=3)


# Texts the model refuses, each for a different reason.
BAD_TEXTS = [("noise", "abc"), ("noise", "1e99999"), ("sphere", "2.5"), ("death", ""), ("death", "99999999999")]


@pytest.mark.parametrize("name,text", BAD_TEXTS)
def test_bad_text_raises_the_models_message(name, text, batch):
    message = refusal(batch(f"--{name}", text, "--seed", "1", "--steps", "1", check=False), "sorvanel-batch")
    assert message.startswith(f"--{name}: ")
    expected = message[2:]  # the keyword's name in place of the option's
    with pytest.raises(ValueError) as run_error:
        sorvanel.run(1, steps=1, **{name: text})
    assert str(run_error.value) == expected
    with pytest.raises(ValueError) as model_error:
        sorvanel.Model(1, **{name: text})
    assert str(model_error.value) == expected


@pytest.mark.parametrize("kwargs,message", [
    (dict(seed=-1), "seed: '-1' is not a seed from 0 to 4294967295"),
    (dict(seed=2**32), "seed: '4294967296' is not a seed from 0 to 4294967295"),
    (dict(seed=1, grid=50), "grid: '50' is not a grid size from 51 to 46340 or auto"),
    (dict(seed=1, steps=-1), "steps: '-1' is not a step count from 0 to 2147483647"),
    (dict(seed=1, death="-5"), "a death age of -5 never pauses the run, so there is no default step count: give steps"),
    (dict(seed=1, model="eden", noise=3), "noise: the model eden has no such parameter"),
    (dict(seed=1, model="dla", stick="0"), "stick: '0' is not a chance above 0 and at most 1"),
    (dict(seed=1, model="dla", stick="1.5"), "stick: '1.5' is not a chance above 0 and at most 1"),
    (dict(seed=1, model="dla", noise=3), "noise: the model dla has no such parameter"),
    (dict(seed=1, model="ising"), "model: 'ising' is not a model (sorvanel, eden, dla, dbm)"),
    (dict(seed=1, svg_width="wide"), 'svg_width: \'wide\' is not "subtree" or "uniform"'),
    (dict(seed=1, svg_colour="red"), 'svg_colour: \'red\' is not "black" or "time"'),
    (dict(seed=1, grid=51, until_cells=100000), "until_cells: a grid of 51 x 51 holds 2601 cells, so 100000 is never reached"),
    (dict(seed=1, until_radius=500), "until_radius: on a grid of 101 x 101 no cell lies farther "
                                     "than 70 cells from the seed, so 500 is never reached"),
    (dict(seed=1, until_cells=20000, aging=True, death="10"),
     "until_cells: at most 12 cells of this run live at once, so 20000 is never reached"),
])
def test_bad_numbers_are_refused(kwargs, message):
    with pytest.raises(ValueError) as error:
        sorvanel.run(**kwargs)
    assert str(error.value) == message


def test_two_threads_run_at_once_and_agree_with_serial_runs():
    settings = [dict(seed=11, steps=1500, grid=151), dict(seed=12, steps=1500, grid=151, aging=True, death="300")]
    results = [None, None]
    errors = []

    def work(i):
        try:
            results[i] = sorvanel.run(**settings[i])
        except BaseException as e:  # reported below, in the test's thread
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=300)
    assert not any(t.is_alive() for t in threads) and not errors
    for i, kwargs in enumerate(settings):
        serial = sorvanel.run(**kwargs)
        np.testing.assert_array_equal(results[i].log, serial.log)
        np.testing.assert_array_equal(results[i].potential, serial.potential)
        np.testing.assert_array_equal(results[i].picture, serial.picture)


@pytest.mark.parametrize("kwargs,steps,developed", [
    (dict(grid=101, aging=True, death="-1", until_radius=3), 1, 0),
    (dict(grid="auto", aging=True, death="0", until_radius=5), 2, 0),
])
def test_a_run_no_cell_can_grow_in_any_more_stops_as_stalled(kwargs, steps, developed):
    run = sorvanel.run(3, **kwargs)
    assert (run.stopped_by, run.steps, run.developed) == ("stalled", steps, developed)
    assert run.summary["stopped_by"] == "stalled" and len(run.log) == steps
