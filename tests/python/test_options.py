# Each program's --help, its manual page and help() of the matching Python
# function name the same options: one table of options per program makes
# all three, and a model's parameters join it from the registry.
import os
import pydoc
import re
import subprocess

import pytest

import sorvanel

# Options of the programs that a call of the Python function has no use for.
BATCH_ONLY = {
    "--runs": "a call is one run; sweep() or a pool of calls runs many",
    "--png": "the result holds the picture as an array",
    "--curve": "the result holds the curve as an array",
    "--log": "the result holds the log as an array",
    "--history": "the result holds the history as an array",
    "--json": "the result is an object with the summary's fields",
    "--checkpoint": "Model's state keeps a run between calls",
    "--checkpoint-every": "Model's state keeps a run between calls",
    "--resume": "Model's state keeps a run between calls",
    "--quiet": "run() shows no progress",
    "--help": "help() itself",
    "--version": "sorvanel.__version__",
}
SWEEP_ONLY = {
    "--dimension": "sweep() returns the rows; the report in out= shows its default",
    "--checkpoint-every": "a sweep in out= resumes from its rows",
    "--help": "help() itself",
}
# Keywords of the functions that no option matches.
PYTHON_ONLY = {"sweep": {"progress": "a tqdm bar in place of the program's progress line"}}
# An option whose keyword is not its name.
RENAMED = {"--no-stop-at-edge": "stop_at_edge"}


def help_options(program, *command):
    text = subprocess.run([program, *command, "--help"], capture_output=True, text=True, check=True).stdout
    return {line.split()[0] for line in text.splitlines() if line.startswith("  --")}


def manual_options(name):
    page = os.path.join(os.environ["SORVANEL_MAN"], name + ".1")
    with open(page) as f:
        roff = f.read()
    # .TP then .B \-\-flag or .BI "\-\-option " "ARG"
    found = re.findall(r'^\.BI? "?((?:\\-){2}[a-z][a-z\\-]*)', roff, re.M)
    return {option.replace("\\-", "-") for option in found}


def keywords(function):
    text = pydoc.render_doc(function, renderer=pydoc.plaintext)
    return set(re.findall(r"^\s*(\w+): ", text, re.M))


def keyword_of(option):
    return RENAMED.get(option, option[2:].replace("-", "_"))


@pytest.mark.parametrize("program,command,function,only,manual", [
    ("SORVANEL_BATCH", (), sorvanel.run, BATCH_ONLY, "sorvanel-batch"),
    ("SORVANEL_SWEEP", ("run",), sorvanel.sweep, SWEEP_ONLY, "sorvanel-sweep"),
])
def test_help_manual_and_python_name_the_same_options(program, command, function, only, manual):
    options = help_options(os.environ[program], *command)
    # Every model's parameters are there, from the registry.
    assert {"--model", "--noise", "--sphere", "--death", "--aging"} <= options
    assert options - manual_options(manual) == set(), "options the manual page lacks"
    assert set(only) <= options, "an option listed here as the program's own that the program lacks"
    expected = {keyword_of(o) for o in options - set(only)}
    given = keywords(function) - set(PYTHON_ONLY.get(function.__name__, {}))
    if function is sorvanel.run:
        given -= {"params"}
    assert given == expected


def test_a_parameter_of_another_model_is_refused_everywhere(batch, sweep_program, tmp_path):
    process = batch("--model", "eden", "--noise", "3", check=False)
    assert process.returncode == 2
    assert process.stderr == "sorvanel-batch: --noise: the model eden has no such parameter\n"
    process = sweep_program("run", "--out", str(tmp_path / "s"), "--model", "eden", "--aging", "on", check=False)
    assert process.stderr == "sorvanel-sweep: --aging: the model eden has no such parameter\n"
    assert not (tmp_path / "s").exists()
    with pytest.raises(ValueError, match="^noise: the model eden has no such parameter$"):
        sorvanel.run(1, model="eden", noise=3, steps=5)
    with pytest.raises(TypeError, match="unexpected keyword argument 'nois'"):
        sorvanel.run(1, nois=3, steps=5)
    with pytest.raises(TypeError, match="unexpected keyword argument 'nois'"):
        sorvanel.sweep(nois=[3], steps=5)


def test_a_sweep_over_models_runs_each_over_its_own_parameters(sweep_program, tmp_path):
    folder = tmp_path / "s"
    sweep_program("run", "--out", str(folder), "--model", "sorvanel,eden", "--noise", "1,2", "--seeds", "2",
                  "--steps", "60", "--quiet")
    with open(folder / "runs.csv") as f:
        lines = f.read().splitlines()
    assert lines[0].startswith("index,model,noise,sphere,death,aging,passes,grid,seed,steps,")
    # Two noises of the window's model, then Eden once, not once a noise.
    assert [line.split(",")[1:3] for line in lines[1:]] == \
        [["sorvanel", "1"], ["sorvanel", "1"], ["sorvanel", "2"], ["sorvanel", "2"], ["eden", ""], ["eden", ""]]
    rows = sorvanel.sweep(model=["sorvanel", "eden"], noise=[1, 2], seeds=2, steps=60)
    assert rows == sorvanel.read_runs(folder)
    assert [r["model"] for r in rows] == ["sorvanel"] * 4 + ["eden"] * 2
    assert rows[4]["noise"] is None and rows[4]["aging"] is None and rows[4]["developed"] == 61
    # The same folder with another list of models is another sweep.
    process = sweep_program("run", "--out", str(folder), "--model", "eden", "--seeds", "2", "--steps", "60",
                            check=False)
    assert process.returncode == 2
    assert "--model is sorvanel,eden there and eden here" in process.stderr
