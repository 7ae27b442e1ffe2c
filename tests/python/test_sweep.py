# sweep() and read_runs() against sorvanel-sweep: the same rows.
import csv

import pytest

import sorvanel
from conftest import refusal

INTEGERS = ("index", "sphere", "death", "passes", "grid", "seed", "steps", "developed", "max_radius_px", "edge_step")
REALS = ("noise", "radius_of_gyration", "fractal_dimension", "fractal_dimension_se", "dimension_growth",
         "dimension_growth_se", "dimension_sandbox", "dimension_sandbox_se", "dimension_box", "dimension_box_se")


def read_csv_rows(path):
    """runs.csv read with nothing of the module's."""
    rows = []
    with open(path, newline="") as f:
        for row in csv.DictReader(f):
            typed = {}
            for key, value in row.items():
                if key == "model":
                    typed[key] = value
                elif key == "grid" and value == "auto":
                    typed[key] = value
                elif key in INTEGERS:
                    typed[key] = int(value) if value else None
                elif key in REALS:
                    typed[key] = float(value) if value else None
                elif key == "aging":
                    typed[key] = value == "1"
                else:
                    raise AssertionError(f"unknown column {key}")
            rows.append(typed)
    return rows


def test_sweep_rows_are_the_sweep_programs_rows(sweep_program, tmp_path):
    program_folder = tmp_path / "program"
    sweep_program("run", "--out", str(program_folder), "--noise", "0,2.5", "--sphere", "10,20", "--aging", "both",
                  "--seeds", "2", "--seed", "4", "--steps", "150", "--quiet")
    expected = read_csv_rows(program_folder / "runs.csv")
    assert len(expected) == 16

    arguments = dict(noise=["0", 2.5], sphere=[10, "20"], aging="both", seeds=2, seed=4, steps=150)
    assert sorvanel.sweep(**arguments) == expected
    assert sorvanel.sweep(**arguments, jobs=1) == expected
    assert sorvanel.read_runs(program_folder) == expected

    folder = tmp_path / "module"
    assert sorvanel.sweep(out=folder, quiet=True, **arguments) == expected
    assert (folder / "runs.csv").read_text() == (program_folder / "runs.csv").read_text()
    assert (folder / "dimension.png").is_file()
    assert sorvanel.read_runs(str(folder)) == expected


def test_sweep_on_grids_that_grow(sweep_program, tmp_path):
    folder = tmp_path / "program"
    sweep_program("run", "--out", str(folder), "--grid", "auto,81", "--until-cells", "250", "--seeds", "2",
                  "--no-stop-at-edge", "--quiet")
    expected = read_csv_rows(folder / "runs.csv")
    assert [row["grid"] for row in expected] == ["auto", "auto", 81, 81]
    assert all(row["developed"] == 250 for row in expected)
    assert sorvanel.sweep(grid=("auto", 81), until_cells=250, seeds=2, stop_at_edge=False) == expected


def test_sweep_parts_make_up_the_whole():
    whole = sorvanel.sweep(noise=[1, 3], seeds=3, steps=80)
    parts = sorvanel.sweep(noise=[1, 3], seeds=3, steps=80, shard="1/2") + \
        sorvanel.sweep(noise=[1, 3], seeds=3, steps=80, shard=(2, 2))
    assert sorted(parts, key=lambda r: r["index"]) == whole


@pytest.mark.parametrize("kwargs,options", [
    (dict(noise=["1", "x"]), ["--noise", "1,x"]),
    (dict(sphere=[5, 5]), ["--sphere", "5,5"]),
    (dict(death=["0"]), ["--death", "0"]),
    (dict(aging="sometimes"), ["--aging", "sometimes"]),
    (dict(seeds=0), ["--seeds", "0"]),
    (dict(shard="3/2"), ["--shard", "3/2"]),
])
def test_sweep_refuses_what_the_sweep_program_refuses(kwargs, options, sweep_program, tmp_path):
    message = refusal(sweep_program("run", "--out", str(tmp_path / "x"), *options, check=False), "sorvanel-sweep")
    with pytest.raises(ValueError) as error:
        sorvanel.sweep(**kwargs)
    assert str(error.value) == message.replace("--", "", 1).replace("give --steps", "give steps")
    assert not (tmp_path / "x").exists()


def test_an_entry_with_a_comma_stays_one_entry():
    with pytest.raises(ValueError) as error:
        sorvanel.sweep(noise=["1,5"])
    assert str(error.value) == "noise: '1,5' is not a valid floating point value"


def test_sweep_refuses_a_stop_rule_one_of_its_runs_could_never_meet(sweep_program, tmp_path):
    options = ["--grid", "51", "--until-cells", "5000", "--aging", "on", "--no-stop-at-edge"]
    message = refusal(sweep_program("run", "--out", str(tmp_path / "x"), *options, check=False), "sorvanel-sweep")
    assert message == "--until-cells: at most 502 cells of this run live at once, so 5000 is never reached"
    with pytest.raises(ValueError) as error:
        sorvanel.sweep(grid=[51], until_cells=5000, aging="on", stop_at_edge=False)
    # The parameters join the definition after its other options are read,
    # so the bound named may be the grid's rather than the ageing's.
    assert str(error.value).startswith("until_cells: ") and str(error.value).endswith("so 5000 is never reached")
    assert not (tmp_path / "x").exists()
