"""Shared fixtures: the installed tavrolink._core module and small helpers."""
import pytest

import tavrolink._core as core_module


@pytest.fixture(scope="session")
def core():
    return core_module


def nested_list(depth, leaf=1):
    """`leaf` enclosed in `depth` lists."""
    value = leaf
    for _ in range(depth):
        value = [value]
    return value


def nested_dict(depth, leaf=1):
    """`leaf` enclosed in `depth` dicts, each holding the next under "k"."""
    value = leaf
    for _ in range(depth):
        value = {"k": value}
    return value


def raises_internal_error(excinfo_value):
    """True when the exception is the module's internal-error exception."""
    exc_type = type(excinfo_value)
    return (
        exc_type.__name__ == "InternalError"
        and exc_type.__module__ == "tavrolink._core"
        and not isinstance(excinfo_value, Exception)
    )


class IterCallsBack:
    """A sequence whose iteration first runs `action`: a conversion that
    iterates it calls back into the module at that moment."""

    def __init__(self, action, items):
        self.action, self.items = action, items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        self.action()
        return iter(self.items)
