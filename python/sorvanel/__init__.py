"""The Sorvanel growth model: runs, a model to step by hand and parameter
sweeps, on the run code of sorvanel-batch and sorvanel-sweep, with numpy
arrays. The compiled module sorvanel._sorvanel does the work; everything it
offers is here."""

import functools as _functools
import types as _types

from . import _sorvanel
from ._sorvanel import *  # noqa: F401,F403
from ._sorvanel import __version__  # noqa: F401


def _by_name(function):
    # A compiled function cannot be pickled, so neither Dask nor
    # multiprocessing could send it to a worker; a Python function of this
    # module's is pickled by its name, and the worker imports it.
    @_functools.wraps(function)
    def call(*args, **kwargs):
        return function(*args, **kwargs)

    call.__module__ = __name__
    call.__qualname__ = function.__name__
    return call


for _name, _value in vars(_sorvanel).items():
    if _name.startswith("_"):
        continue
    if isinstance(_value, _types.BuiltinFunctionType):
        globals()[_name] = _by_name(_value)
    elif isinstance(_value, type):
        # Pickles and reprs name the class where users find it.
        _value.__module__ = __name__
del _name, _value
