"""The Sorvanel growth model: runs, a model to step by hand and parameter
sweeps, on the run code of sorvanel-batch and sorvanel-sweep, with numpy
arrays. The compiled module sorvanel._sorvanel does the work; everything it
offers is here."""

from ._sorvanel import *  # noqa: F401,F403
from ._sorvanel import __version__  # noqa: F401
