"""JSON values between Python and records: kinds, errors, depth, mutation."""
import collections
import dataclasses
import math
import types
from collections.abc import Mapping, Sequence

import pytest

from conftest import nested_dict, nested_list, raises_internal_error
from tavrolink._core import Body, GrpcInteraction, GrpcRequest, GrpcResponse


@dataclasses.dataclass
class Point:
    x: int
    y: object


class Seq(Sequence):
    def __init__(self, *items):
        self.items = list(items)

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


class Map(Mapping):
    def __init__(self, **members):
        self.members = dict(members)

    def __getitem__(self, key):
        return self.members[key]

    def __iter__(self):
        return iter(self.members)

    def __len__(self):
        return len(self.members)


class StrSub(str):
    pass


class IntSub(int):
    def bit_length(self):
        return 0


class FloatSub(float):
    pass


# (Python value, expected content, expected types along a path or None)
ROUND_TRIPS = [
    (True, True),
    (False, False),
    (0, 0),
    (2 ** 64 - 1, 2 ** 64 - 1),
    (-1, -1),
    (-(2 ** 63), -(2 ** 63)),
    (1.0, 1.0),
    (-0.0, -0.0),
    (1e300, 1e300),
    (float("nan"), None),
    (float("inf"), None),
    ({"a": float("-inf")}, {"a": None}),
    ("", ""),
    ("é\u0301😀", "é\u0301😀"),
    ([1, "a", None, [True]], [1, "a", None, [True]]),
    ((1, (2,)), [1, [2]]),
    ({"b": 1, "a": 2}, {"b": 1, "a": 2}),
    ({}, {}),
    ([], []),
    (frozenset({7}), [7]),
    ({3}, [3]),
    (range(3), [0, 1, 2]),
    (Seq(1, Seq(2)), [1, [2]]),
    (Map(z=1, a=Map(b=2)), {"z": 1, "a": {"b": 2}}),
    (types.MappingProxyType({"k": [1]}), {"k": [1]}),
    (collections.OrderedDict([("b", 1), ("a", 2)]), {"b": 1, "a": 2}),
    (collections.UserDict({"u": 1}), {"u": 1}),
    (Point(1, [2, {"z": None}]), {"x": 1, "y": [2, {"z": None}]}),
    (StrSub("s"), "s"),
    (IntSub(2 ** 64 - 1), 2 ** 64 - 1),
    (FloatSub(2.5), 2.5),
    ({StrSub("k"): 1}, {"k": 1}),
]


@pytest.mark.parametrize("value,expected", ROUND_TRIPS, ids=repr)
def test_json_round_trip(value, expected):
    content = Body("json", value).content
    assert content == expected
    assert type(content) is type(expected)
    if isinstance(expected, float) and expected == 0:
        assert math.copysign(1, content) == math.copysign(1, expected)


def test_json_keeps_number_kinds_and_order():
    content = Body("json", {"i": 1, "f": 1.0, "b": True, "n": -5}).content
    assert [type(v) for v in content.values()] == [int, float, bool, int]
    assert list(content) == ["i", "f", "b", "n"]


def test_dict_subclass_converts_in_the_order_of_its_keys():
    # An OrderedDict's own order differs from its storage after move_to_end;
    # a subclass's keys() and values() are what it shows as its members.
    ordered = collections.OrderedDict([("a", 1), ("b", 2), ("c", 3)])
    ordered.move_to_end("a")
    content = Body("json", ordered).content
    assert list(content.items()) == [("b", 2), ("c", 3), ("a", 1)]

    class Hiding(dict):
        def keys(self):
            return ["b"]

        def values(self):
            return [2]

    assert Body("json", Hiding(a=1, b=2)).content == {"b": 2}


def test_repeated_mapping_key_keeps_first_position_and_last_value():
    class Twice(Mapping):
        def __getitem__(self, key):
            raise KeyError(key)

        def __iter__(self):
            return iter(())

        def __len__(self):
            return 3

        def keys(self):
            return ["a", "b", "a"]

        def values(self):
            return [1, 2, 3]

    assert Body("json", Twice()).content == {"a": 3, "b": 2}


# (value, exception type, message)
JSON_ERRORS = [
    (2 ** 64, Exception, "JSON number out of range"),
    (-(2 ** 63) - 1, Exception, "JSON number out of range"),
    (2 ** 128 - 1, Exception, "JSON number out of range"),
    (-(2 ** 127), Exception, "JSON number out of range"),
    (2 ** 128, OverflowError, "Python int larger than 128 bits"),
    (-(2 ** 127) - 1, OverflowError, "Python int larger than 128 bits"),
    (2 ** 200, OverflowError, "Python int larger than 128 bits"),
    (IntSub(2 ** 200), OverflowError, "Python int larger than 128 bits"),
    (b"x", Exception, "invalid type: byte array, expected any valid JSON value"),
    ([1, b"x"], Exception, "invalid type: byte array, expected any valid JSON value"),
    (bytearray(b"x"), TypeError,
     "unexpected type: 'bytearray' object is not an instance of 'bytes'"),
    (object(), TypeError, "unsupported type object"),
    (1j, TypeError, "unsupported type complex"),
    ({"a": int}, TypeError, "unsupported type type"),
    ({1: "a"}, TypeError, "unexpected type: 'int' object is not an instance of 'str'"),
    ({None: "a"}, TypeError, "unexpected type: 'None' is not an instance of 'str'"),
    (Map(**{"a": {2: 1}}), TypeError,
     "unexpected type: 'int' object is not an instance of 'str'"),
    ("\ud800", UnicodeEncodeError, None),
]


@pytest.mark.parametrize("value,exc_type,message", JSON_ERRORS, ids=repr)
def test_json_errors(value, exc_type, message):
    with pytest.raises(exc_type) as excinfo:
        Body("json", value)
    assert type(excinfo.value) is exc_type
    if message is not None:
        assert excinfo.value.args == (message,)
    assert not getattr(excinfo.value, "__notes__", None)


def test_errors_of_python_code_pass_through():
    class Broken(Seq):
        def __getitem__(self, index):
            raise LookupError("broken item")

    with pytest.raises(LookupError, match="broken item"):
        Body("json", Broken(1))


def test_json_debug_errors_are_not_named():
    with pytest.raises(Exception) as excinfo:
        GrpcInteraction(GrpcRequest("m"), GrpcResponse(0), "", json_debug=2 ** 64)
    assert excinfo.value.args == ("JSON number out of range",)
    assert not getattr(excinfo.value, "__notes__", None)


TOO_DEEP = "JSON value nested deeper than 256 levels"


def nest_with(make, depth, leaf=1):
    value = leaf
    for _ in range(depth):
        value = make(value)
    return value


# (container builder): every kind of container counts towards the limit
CONTAINERS = {
    "list": lambda v: [v],
    "tuple": lambda v: (v,),
    "dict": lambda v: {"k": v},
    "frozenset": lambda v: frozenset([v]),
    "sequence": lambda v: Seq(v),
    "mapping": lambda v: Map(k=v),
    "dataclass": lambda v: Point(0, v),
}


def nest_mixed(depth, leaf=1):
    makers = [make for kind, make in CONTAINERS.items() if kind != "frozenset"]
    value = leaf
    for level in range(depth):
        value = makers[level % len(makers)](value)
    return value


@pytest.mark.parametrize("kind", CONTAINERS)
def test_depth_limit_boundary(kind):
    make = CONTAINERS[kind]
    leaf = frozenset() if kind == "frozenset" else 1
    Body("json", nest_with(make, 256, leaf))
    with pytest.raises(RecursionError) as excinfo:
        Body("json", nest_with(make, 257, leaf))
    assert excinfo.value.args == (TOO_DEEP,)


def test_depth_limit_through_mixed_containers():
    Body("json", nest_mixed(256))
    with pytest.raises(RecursionError, match=TOO_DEEP):
        Body("json", nest_mixed(257))


def test_depth_counts_the_innermost_container_as_a_value():
    Body("json", nested_list(256, []))  # an empty list inside 256 lists
    with pytest.raises(RecursionError):
        Body("json", nested_list(257, []))


@pytest.mark.parametrize("depth", [1000, 100000])
@pytest.mark.parametrize("kind", ["list", "dict", "sequence", "mapping"])
def test_very_deep_values_are_refused_without_exhausting_the_stack(kind, depth):
    value = nest_with(CONTAINERS[kind], depth)
    with pytest.raises(RecursionError, match=TOO_DEEP):
        Body("json", value)


def test_depth_is_checked_before_other_errors():
    with pytest.raises(RecursionError):
        Body("json", [b"x", nested_list(257)])
    with pytest.raises(RecursionError):
        Body("json", {1: nested_dict(257)})


def test_depth_walk_does_not_run_python_code_before_refusing():
    calls = []

    class Watched(Seq):
        def __getitem__(self, index):
            calls.append(index)
            return super().__getitem__(index)

    with pytest.raises(RecursionError):
        Body("json", [Watched(1), nested_list(257)])
    assert calls == []


def test_json_debug_depth_limit():
    with pytest.raises(RecursionError, match=TOO_DEEP):
        GrpcInteraction(GrpcRequest("m"), GrpcResponse(0), "", json_debug=nested_dict(257))


def test_dict_changed_by_conversion_is_refused_safely():
    outer = {}

    class Mutating(Map):
        def keys(self):
            outer.clear()
            return []

    outer["a"] = Mutating()
    outer["b"] = [1, 2, 3]
    with pytest.raises(BaseException) as excinfo:
        Body("json", outer)
    assert raises_internal_error(excinfo.value)
    assert excinfo.value.args == ("dictionary changed size during iteration",)


def test_dict_keys_changed_by_conversion_is_refused_safely():
    outer = {}

    class Swapping(Map):
        def keys(self):
            del outer["a"]
            outer["c"] = 3
            return []

    outer["a"] = Swapping()
    outer["b"] = 2
    with pytest.raises(BaseException) as excinfo:
        Body("json", outer)
    assert raises_internal_error(excinfo.value)
    assert excinfo.value.args == ("dictionary keys changed during iteration",)


def test_list_changed_by_conversion_is_read_in_its_current_state():
    outer = []

    class Clearing(Map):
        def keys(self):
            outer.clear()
            return []

    outer.extend([Clearing(), 2, 3])
    assert Body("json", outer).content == [{}]


def test_mapping_whose_keys_and_values_disagree_is_refused():
    class Inconsistent(Map):
        def values(self):
            return [1, 2]

    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        Body("json", Inconsistent(a=1))


def test_set_changed_by_conversion_is_refused_by_the_interpreter():
    items = set()

    class Growing(Map):
        __hash__ = object.__hash__

        def keys(self):
            items.add(object())
            return []

    items.add(Growing())
    items.add(1)
    with pytest.raises(RuntimeError, match="Set changed size during iteration"):
        Body("json", items)


def test_content_is_a_new_object_every_time():
    body = Body("json", {"a": [1]})
    first = body.content
    first["a"].append(2)
    first["b"] = 1
    assert body.content == {"a": [1]}
    assert body.content is not body.content
