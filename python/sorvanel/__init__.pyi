# Types of the package sorvanel for editors and type checkers. Each name and
# argument here is the compiled module's; tests/python/test_package.py
# compares the two, so an argument added to the module is added here too.
import os
from typing import Any, Literal, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Text = Union[str, int, float]
"""A parameter as the model converts it: a str ("." as separator) or a number."""
_Grid = Union[int, Literal["auto"]]

class DimensionFit:
    """An estimate of a cluster's dimension and the line it comes from. Pickles whole."""
    def __init__(self, *args: Any, **kwargs: Any) -> None:
        """None to call: raises TypeError; dimension() and the results make them."""
    @property
    def value(self) -> float:
        """The dimension."""
    @property
    def se(self) -> float:
        """Standard error of the slope."""
    @property
    def fit_min(self) -> float: ...
    @property
    def fit_max(self) -> float: ...
    @property
    def points(self) -> npt.NDArray[np.float64]:
        """n x 2: natural logs of scale and of mass (or count)."""

class RunResult:
    """One finished run: its arrays, the settings it ran with and its figures. Pickles whole."""
    def __init__(self, *args: Any, **kwargs: Any) -> None:
        """None to call: raises TypeError; run() makes them."""
    @property
    def log(self) -> npt.NDArray[np.int32]:
        """A row per tick: step, x, y, developed (x and y -1 when no cell developed)."""
    @property
    def curve(self) -> npt.NDArray[np.int32]:
        """A row per tick: step, developed."""
    @property
    def picture(self) -> npt.NDArray[np.uint8]:
        """The canvas after the run, height x width x 3."""
    @property
    def potential(self) -> npt.NDArray[np.float64]:
        """The final field, rows x cols."""
    @property
    def seed(self) -> int: ...
    @property
    def model(self) -> str:
        """The growth model's name."""
    @property
    def parameters(self) -> dict[str, Union[float, int, bool]]:
        """The model's parameters by name, as it converted them."""
    @property
    def noise(self) -> Optional[float]: ...
    @property
    def sphere(self) -> Optional[int]: ...
    @property
    def death_age(self) -> Optional[int]: ...
    @property
    def aging(self) -> Optional[bool]: ...
    @property
    def grid(self) -> _Grid: ...
    @property
    def domain(self) -> int:
        """The side of the grid the run ended on."""
    @property
    def stopped_by(self) -> Literal["steps", "edge", "cells", "radius", "stalled"]: ...
    @property
    def steps(self) -> int: ...
    @property
    def developed(self) -> int: ...
    @property
    def max_radius_px(self) -> int: ...
    @property
    def radius_of_gyration(self) -> Optional[float]: ...
    @property
    def fractal_dimension(self) -> Optional[float]: ...
    @property
    def fractal_dimension_se(self) -> Optional[float]: ...
    @property
    def edge_step(self) -> Optional[int]: ...
    @property
    def summary(self) -> dict[str, Any]:
        """The summary as sorvanel-batch --json writes it."""
    @property
    def history(self) -> npt.NDArray[np.void]:
        """Structured: developed, step, max_radius_px, radius_of_gyration."""
    @property
    def dimensions(self) -> dict[str, Optional[DimensionFit]]:
        """mass_radius, growth, sandbox, box: each fit, or None."""
    @property
    def tree(self) -> npt.NDArray[np.int64]:
        """A row per cell alive at the end, in the order they grew: x, y from the seed,
        the row of the cell it grew from (-1 for none), the step it grew at."""
    def svg(
        self, width: Literal["subtree", "uniform"] = "subtree", colour: Literal["black", "time"] = "black"
    ) -> str:
        """The cluster as a tree of SVG paths, as sorvanel-batch --svg draws it."""
    def __getstate__(self) -> dict[str, Any]: ...
    def __setstate__(self, state: dict[str, Any]) -> None: ...

def run(
    seed: int,
    *,
    steps: Optional[int] = None,
    model: str = "sorvanel",
    grid: _Grid = 101,
    stop_at_edge: bool = False,
    until_cells: Optional[int] = None,
    until_radius: Optional[int] = None,
    cell_pixels: Literal[1, 2, 4] = 4,
    threads: Optional[int] = None,
    svg: Union[str, "os.PathLike[str]", None] = None,
    svg_width: Literal["subtree", "uniform"] = "subtree",
    svg_colour: Literal["black", "time"] = "black",
    **params: Union[_Text, bool, None],
) -> RunResult:
    """Runs a model as sorvanel-batch does and returns the RunResult; the
    model's parameters (noise, sphere, death, aging, ...) as keywords."""

class Model:
    """A model to step by hand, with read-only views of its arrays that follow it."""
    def __init__(
        self,
        seed: int,
        *,
        grid: int = 101,
        **params: Union[_Text, bool, None],
    ) -> None: ...
    def step(self, n: int = 1) -> None:
        """Runs n ticks."""
    def picture(self) -> npt.NDArray[np.uint8]:
        """The canvas now, height x width x 3, an array of its own."""
    def save(self, path: Union[str, "os.PathLike[str]"]) -> None:
        """Writes the model to path, as sorvanel-batch writes a checkpoint."""
    @staticmethod
    def load(path: Union[str, "os.PathLike[str]"]) -> "Model":
        """The model save wrote to path; ValueError for a file it cannot use."""
    @property
    def potential(self) -> npt.NDArray[np.float64]: ...
    @property
    def state(self) -> npt.NDArray[np.uint8]: ...
    @property
    def age(self) -> npt.NDArray[np.int32]: ...
    @property
    def steps(self) -> int: ...
    @property
    def developed(self) -> int: ...
    @property
    def max_radius_px(self) -> int: ...
    @property
    def grown(self) -> Optional[Tuple[int, int]]: ...
    @property
    def edge_step(self) -> Optional[int]: ...
    @property
    def seed(self) -> int: ...
    @property
    def grid(self) -> int: ...
    @property
    def noise(self) -> float: ...
    @property
    def sphere(self) -> int: ...
    @property
    def death_age(self) -> int: ...
    @property
    def aging(self) -> bool: ...

def sweep(
    *,
    out: Union[str, os.PathLike[str], None] = None,
    model: Union[str, Sequence[str]] = ("sorvanel",),
    grid: Union[_Grid, Sequence[_Grid]] = (101,),
    seeds: int = 1,
    seed: int = 1,
    steps: Optional[int] = None,
    stop_at_edge: bool = True,
    until_cells: Optional[int] = None,
    until_radius: Optional[int] = None,
    jobs: Optional[int] = None,
    shard: Union[Tuple[int, int], str, None] = None,
    pictures: bool = False,
    quiet: bool = False,
    progress: bool = False,
    **params: Union[_Text, Sequence[_Text], Literal["off", "on", "both"], None],
) -> list[dict[str, Any]]:
    """Runs a sweep as sorvanel-sweep run does and returns its rows as dicts;
    the models' parameters (noise, sphere, death, aging, ...) as keywords."""

def dimension(
    mask: npt.ArrayLike,
    method: Literal["box", "sandbox", "mass_radius"] = "box",
    centre: Optional[Tuple[int, int]] = None,
    seed: int = 1,
) -> Optional[DimensionFit]:
    """The dimension of the nonzero cells of a 2-D array."""

def read_runs(folder: Union[str, os.PathLike[str]]) -> list[dict[str, Any]]:
    """The rows of a sweep's folder, finished or not."""
