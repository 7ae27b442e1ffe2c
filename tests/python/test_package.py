# The module as a package: its version, pickled results, the progress bar,
# and the type stub and docstrings checked against the module itself.
import ast
import inspect
import io
import os
import pickle
import re

import numpy as np
import pytest

import sorvanel

SOURCE = os.path.join(os.path.dirname(__file__), "..", "..")


def test_version_is_the_programs_and_the_citations(batch, sweep_program):
    assert re.fullmatch(r"\d+(\.\d+)+", sorvanel.__version__)
    assert batch("--version").stdout.splitlines()[0] == f"sorvanel-batch {sorvanel.__version__}"
    assert sweep_program("--version").stdout.splitlines()[0] == f"sorvanel-sweep {sorvanel.__version__}"
    with open(os.path.join(SOURCE, "CITATION.cff")) as f:
        assert f'version: "{sorvanel.__version__}"' in f.read().splitlines()


def properties(cls):
    return sorted(name for name, value in vars(cls).items() if isinstance(value, property))


@pytest.mark.parametrize("arguments", [
    dict(seed=42, steps=300),
    dict(seed=7, steps=700, aging=True, death=300, grid=151, stop_at_edge=True),
    dict(seed=5, grid="auto", until_cells=800, cell_pixels=1),
    dict(seed=1, steps=0),
])
def test_run_result_survives_pickle_whole(arguments):
    run = sorvanel.run(**arguments)
    for protocol in (2, pickle.HIGHEST_PROTOCOL):
        copy = pickle.loads(pickle.dumps(run, protocol=protocol))
        assert type(copy) is sorvanel.RunResult and repr(copy) == repr(run)
        for name in properties(sorvanel.RunResult):
            assert_same(getattr(copy, name), getattr(run, name), name)
    fits = [f for f in run.dimensions.values() if f is not None]
    for fit in fits:
        assert_same(pickle.loads(pickle.dumps(fit)), fit, "DimensionFit")


def assert_same(mine, theirs, where):
    """Equal to the bit: arrays (NaN included) and objects property by property."""
    assert type(mine) is type(theirs), where
    if isinstance(theirs, np.ndarray):
        assert mine.dtype == theirs.dtype and mine.shape == theirs.shape, where
        assert mine.tobytes() == theirs.tobytes(), where
    elif isinstance(theirs, dict):
        assert mine.keys() == theirs.keys(), where
        for key in theirs:
            assert_same(mine[key], theirs[key], f"{where}[{key!r}]")
    elif type(theirs).__module__ == "sorvanel":
        assert mine is not theirs, where
        for name in properties(type(theirs)):
            assert_same(getattr(mine, name), getattr(theirs, name), f"{where}.{name}")
    else:
        assert mine == theirs, where


def test_a_broken_pickle_is_refused():
    state = sorvanel.run(3, steps=10).__getstate__()
    del state["picture"]
    copy = sorvanel.RunResult.__new__(sorvanel.RunResult)
    with pytest.raises(ValueError, match="picture"):
        copy.__setstate__(state)


class FakeBar:
    """Stands in for tqdm.auto.tqdm and keeps what it was told."""
    made = []

    def __init__(self, total=None, **options):
        self.total, self.options, self.updates, self.closed = total, options, [], False
        FakeBar.made.append(self)

    def update(self, n):
        self.updates.append(n)

    def close(self):
        self.closed = True


@pytest.mark.parametrize("in_folder", [False, True])
def test_sweep_progress_goes_through_tqdm_auto(monkeypatch, tmp_path, in_folder):
    tqdm_auto = pytest.importorskip("tqdm.auto")
    arguments = dict(noise=[1, 5], seeds=3, steps=150)
    if in_folder:
        arguments["out"] = tmp_path / "study"
    expected = sorvanel.sweep(**dict(arguments, out=tmp_path / "plain") if in_folder else arguments)
    FakeBar.made = []
    monkeypatch.setattr(tqdm_auto, "tqdm", FakeBar)
    assert sorvanel.sweep(**arguments) == expected
    assert FakeBar.made == []
    assert sorvanel.sweep(**arguments, progress=True) == expected
    [bar] = FakeBar.made
    assert bar.total == 6 and bar.closed
    # A resumed folder starts the bar at the runs it already has.
    assert sum(bar.updates) == 6 and all(n > 0 for n in bar.updates)


def test_sweep_progress_bar_shows_on_standard_error(capsys):
    pytest.importorskip("tqdm")
    rows = sorvanel.sweep(seeds=4, steps=100, progress=True)
    assert len(rows) == 4
    err = capsys.readouterr().err
    assert "4/4" in err and "run" in err, err


def test_a_failing_progress_bar_does_not_stop_the_sweep(monkeypatch):
    tqdm_auto = pytest.importorskip("tqdm.auto")

    class Broken(FakeBar):
        def update(self, n):
            raise RuntimeError("no screen")

    monkeypatch.setattr(tqdm_auto, "tqdm", Broken)
    assert len(sorvanel.sweep(seeds=3, steps=100, progress=True)) == 3


# The stub against the module: every public name, every argument, in the
# order and kind the module takes them, with the same defaults. pybind11
# writes each signature as the first line of the docstring.
def signature_arguments(doc):
    header = (doc or "").splitlines()[0] if doc else ""
    if not re.match(r"^\w+\(", header):
        return []  # a slot Python gives every class, such as object's __init__
    inside = header[header.index("(") + 1:header.rindex(")")]
    parts, depth, current = [], 0, ""
    for c in inside:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        parts.append(current.strip())
    arguments, keyword_only = [], False
    for part in parts:
        if part == "*":
            keyword_only = True
            continue
        if part.startswith("**"):
            continue  # a model's parameters, checked by the registry's options
        name = re.match(r"\w+", part).group(0)
        default = part.split(" = ", 1)[1] if " = " in part else None
        arguments.append((name, keyword_only, default))
    return arguments


def stub_arguments(function):
    a = function.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    out = [(arg.arg, False, d) for arg, d in zip(positional, defaults)]
    out += [(arg.arg, True, d) for arg, d in zip(a.kwonlyargs, a.kw_defaults)]
    return out


def same_default(real, stub):
    if real is None or stub is None:
        return real is None and stub is None
    try:
        value = ast.literal_eval(real)
    except (ValueError, SyntaxError):
        return True  # a default the signature cannot write as a literal
    if isinstance(stub, ast.Constant) and stub.value is Ellipsis:
        return True
    return ast.literal_eval(stub) == value


def check_arguments(real, stub, where):
    wanted = signature_arguments(real.__doc__)
    given = stub_arguments(stub)
    if wanted and wanted[0][0] == "self":
        wanted = wanted[1:]
    if given and given[0][0] in ("self", "cls"):
        given = given[1:]
    assert [(n, k) for n, k, _ in given] == [(n, k) for n, k, _ in wanted], \
        f"{where}: the stub has {[n for n, _, _ in given]}, the module {[n for n, _, _ in wanted]} " \
        "(keyword-only after the *)"
    for (name, _, real_default), (_, _, stub_default) in zip(wanted, given):
        assert same_default(real_default, stub_default), f"{where}({name}): default {real_default} in the module"


@pytest.fixture(scope="module")
def stub():
    path = os.path.join(os.path.dirname(sorvanel.__file__), "__init__.pyi")
    with open(path) as f:
        tree = ast.parse(f.read(), path)
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names[node.target.id] = node
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                names[target.id] = node
    return names


def public(namespace):
    return sorted(n for n in namespace if not n.startswith("_"))


def test_stub_names_every_public_name_and_argument_of_the_module(stub):
    assert "__version__" in stub
    module_names = [n for n in public(vars(sorvanel)) if not inspect.ismodule(getattr(sorvanel, n))]
    assert sorted(set(module_names) - set(stub)) == [], "names the stub lacks"
    assert sorted(set(public(stub)) - set(module_names)) == [], "names the module lacks"
    for name in module_names:
        value, node = getattr(sorvanel, name), stub[name]
        if inspect.isclass(value):
            assert isinstance(node, ast.ClassDef), name
            members = {m.name: m for m in node.body if isinstance(m, ast.FunctionDef)}
            members.update({m.target.id: m for m in node.body if isinstance(m, ast.AnnAssign)})
            # A static method as the class gives it, not its wrapper.
            real = {n: getattr(value, n) if isinstance(v, staticmethod) else v
                    for n, v in vars(value).items() if not n.startswith("_") or n == "__init__"}
            if not signature_arguments(getattr(real.get("__init__"), "__doc__", None)):
                real.pop("__init__", None)  # made by the module only
            for member, attribute in real.items():
                assert member in members, f"the stub's {name} lacks {member}"
                if not isinstance(attribute, property):
                    check_arguments(attribute, members[member], f"{name}.{member}")
        else:
            assert isinstance(node, ast.FunctionDef), name
            check_arguments(value, node, name)


def documented(value):
    doc = inspect.getdoc(value) or ""
    lines = [line for line in doc.splitlines() if line.strip()]
    # pybind11's own signature line says nothing of what an argument means.
    if lines and re.match(r"^\w+\(.*\)( -> .*)?$", lines[0]):
        lines = lines[1:]
    return "\n".join(lines)


def test_every_function_class_and_property_says_what_it_and_its_arguments_mean():
    for name in public(vars(sorvanel)):
        value = getattr(sorvanel, name)
        if inspect.ismodule(value):
            continue
        text = documented(value)
        assert text, f"{name} has no docstring"
        if inspect.isclass(value):
            members = {n: v for n, v in vars(value).items() if not n.startswith("_") or n == "__init__"}
            if not signature_arguments(getattr(members.get("__init__"), "__doc__", None)):
                members.pop("__init__", None)
            for member, attribute in members.items():
                what = attribute.fget if isinstance(attribute, property) else attribute
                member_text = documented(what)
                if member == "__init__":
                    member_text += "\n" + text
                assert member_text, f"{name}.{member} has no docstring"
                if not isinstance(attribute, property):
                    for argument, _, _ in signature_arguments(what.__doc__):
                        if argument != "self":
                            assert re.search(rf"\b{argument}\b", member_text), f"{name}.{member} does not say what {argument} is"
        else:
            for argument, _, _ in signature_arguments(value.__doc__):
                assert re.search(rf"\b{argument}\b", text), f"{name} does not say what {argument} is"
