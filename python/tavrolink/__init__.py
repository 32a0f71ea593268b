"""Recorded network interactions for record-and-replay tests.

The record classes and functions live in the native module
``tavrolink._core`` and are re-exported here under the same names.
"""
from tavrolink import _core
from tavrolink._core import *  # noqa: F401,F403

__all__ = list(_core.__all__)
