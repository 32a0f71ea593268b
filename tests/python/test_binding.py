"""Argument binding, scalar and list conversions, and naming of failures."""
import collections.abc

import pytest

from tavrolink._core import (
    Body,
    GrpcInteraction,
    GrpcRequest,
    GrpcResponse,
    HttpInteraction,
    HttpRequest,
    HttpResponse,
    WsFrame,
    WsInteraction,
)

REQ = HttpRequest("GET", "/")
RESP = HttpResponse(200)
NONE_BODY = Body("none")
FRAME = WsFrame("send", "text", NONE_BODY)


class Index:
    """An object with __index__ only."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class TextSequence:
    """A sequence that is neither list nor tuple."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


# (call, message)
BINDING_ERRORS = [
    (lambda: HttpRequest(),
     "HttpRequest.__new__() missing 2 required positional arguments: 'method' and 'uri'"),
    (lambda: HttpRequest("GET"),
     "HttpRequest.__new__() missing 1 required positional argument: 'uri'"),
    (lambda: HttpResponse(),
     "HttpResponse.__new__() missing 1 required positional argument: 'status'"),
    (lambda: HttpInteraction(REQ),
     "HttpInteraction.__new__() missing 2 required positional arguments: "
     "'response' and 'recorded_at'"),
    (lambda: HttpInteraction(),
     "HttpInteraction.__new__() missing 3 required positional arguments: "
     "'request', 'response', and 'recorded_at'"),
    (lambda: HttpInteraction(response=RESP),
     "HttpInteraction.__new__() missing 2 required positional arguments: "
     "'request' and 'recorded_at'"),
    (lambda: Body(), "Body.__new__() missing 1 required positional argument: 'body_type'"),
    (lambda: WsFrame("send", "text"),
     "WsFrame.__new__() missing 1 required positional argument: 'body'"),
    (lambda: HttpRequest("GET", "/", method="PUT"),
     "HttpRequest.__new__() got multiple values for argument 'method'"),
    (lambda: GrpcResponse(0, status_code=1),
     "GrpcResponse.__new__() got multiple values for argument 'status_code'"),
    (lambda: HttpRequest("GET", "/", extra=1),
     "HttpRequest.__new__() got an unexpected keyword argument 'extra'"),
    (lambda: HttpRequest(extra=1),
     "HttpRequest.__new__() got an unexpected keyword argument 'extra'"),
    (lambda: HttpRequest(1, 2, extra=1),
     "HttpRequest.__new__() got an unexpected keyword argument 'extra'"),
    (lambda: Body("none", **{"\udc80": 1}),
     "Body.__new__() got an unexpected keyword argument '\udc80'"),
    (lambda: HttpRequest("a", "b", None, None, 5),
     "HttpRequest.__new__() takes from 2 to 4 positional arguments but 5 were given"),
    (lambda: Body("none", None, 3),
     "Body.__new__() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: HttpInteraction(REQ, RESP, "", 4),
     "HttpInteraction.__new__() takes 3 positional arguments but 4 were given"),
    (lambda: REQ.replace(1),
     "HttpRequest.replace() takes 0 positional arguments but 1 was given"),
    (lambda: RESP.replace(1, 2),
     "HttpResponse.replace() takes 0 positional arguments but 2 were given"),
    (lambda: REQ.replace(status=1),
     "HttpRequest.replace() got an unexpected keyword argument 'status'"),
    (lambda: FRAME.replace(body=None, bogus=None),
     "WsFrame.replace() got an unexpected keyword argument 'bogus'"),
]


@pytest.mark.parametrize("call,message", BINDING_ERRORS)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as excinfo:
        call()
    assert str(excinfo.value) == message
    assert excinfo.value.args == (message,)
    assert not getattr(excinfo.value, "__notes__", None)


# (call, exception type, message or None for the interpreter's own, note or None)
CONVERSION_ERRORS = [
    (lambda: HttpRequest(1, "/"), TypeError, "'int' object is not an instance of 'str'", "method"),
    (lambda: HttpRequest("GET", None), TypeError, "'None' is not an instance of 'str'", "uri"),
    (lambda: HttpRequest("GET", "/", headers=[("A", ["a"])]), TypeError,
     "'list' object is not an instance of 'dict'", "headers"),
    (lambda: HttpRequest("GET", "/", headers={"A": "a"}), TypeError,
     "Can't extract `str` to `Vec`", "headers"),
    (lambda: HttpRequest("GET", "/", headers={1: ["a"]}), TypeError,
     "'int' object is not an instance of 'str'", "headers"),
    (lambda: HttpRequest("GET", "/", headers={"A": 5}), TypeError,
     "'int' object is not an instance of 'Sequence'", "headers"),
    (lambda: HttpRequest("GET", "/", headers={"A": None}), TypeError,
     "'None' is not an instance of 'Sequence'", "headers"),
    (lambda: HttpRequest("GET", "/", headers={"A": {"a"}}), TypeError,
     "'set' object is not an instance of 'Sequence'", "headers"),
    (lambda: HttpRequest("GET", "/", headers={"A": {"a": 1}}), TypeError,
     "'dict' object is not an instance of 'Sequence'", "headers"),
    (lambda: HttpRequest("GET", "/", headers={"A": ["a", 1]}), TypeError,
     "'int' object is not an instance of 'str'", "headers"),
    (lambda: HttpRequest("GET", "/", body=b"x"), TypeError,
     "'bytes' object is not an instance of 'Body'", "body"),
    (lambda: HttpRequest("GET", "/", body="x"), TypeError,
     "'str' object is not an instance of 'Body'", "body"),
    (lambda: HttpRequest("\ud800", "/"), UnicodeEncodeError, None, "method"),
    (lambda: REQ.replace(method=1), TypeError, "'int' object is not an instance of 'str'",
     "method"),
    (lambda: HttpResponse(70000), OverflowError,
     "out of range integral type conversion attempted", "status"),
    (lambda: HttpResponse(-1), OverflowError,
     "out of range integral type conversion attempted", "status"),
    (lambda: HttpResponse(2 ** 70), OverflowError, None, "status"),
    (lambda: HttpResponse(None), TypeError, None, "status"),
    (lambda: HttpResponse(2.0), TypeError, None, "status"),
    (lambda: HttpResponse("200"), TypeError, None, "status"),
    (lambda: RESP.replace(status=70000), OverflowError,
     "out of range integral type conversion attempted", "status"),
    (lambda: HttpInteraction(RESP, RESP, ""), TypeError,
     "'HttpResponse' object is not an instance of 'HttpRequest'", "request"),
    (lambda: HttpInteraction(None, RESP, ""), TypeError,
     "'None' is not an instance of 'HttpRequest'", "request"),
    (lambda: HttpInteraction(REQ, {}, ""), TypeError,
     "'dict' object is not an instance of 'HttpResponse'", "response"),
    (lambda: HttpInteraction(REQ, RESP, None), TypeError,
     "'None' is not an instance of 'str'", "recorded_at"),
    (lambda: GrpcRequest("m", metadata={"a": "b"}), TypeError,
     "Can't extract `str` to `Vec`", "metadata"),
    (lambda: GrpcResponse(2 ** 32), OverflowError,
     "out of range integral type conversion attempted", "status_code"),
    (lambda: GrpcResponse(-1), OverflowError,
     "out of range integral type conversion attempted", "status_code"),
    (lambda: GrpcResponse(None), TypeError, None, "status_code"),
    (lambda: GrpcResponse(0, status_message=3), TypeError,
     "'int' object is not an instance of 'str'", "status_message"),
    (lambda: GrpcInteraction(REQ, GrpcResponse(0), ""), TypeError,
     "'HttpRequest' object is not an instance of 'GrpcRequest'", "request"),
    (lambda: GrpcInteraction(GrpcRequest("m"), GrpcResponse(0), None), TypeError,
     "'None' is not an instance of 'str'", "recorded_at"),
    (lambda: WsFrame(1, "text", NONE_BODY), TypeError,
     "'int' object is not an instance of 'str'", "direction"),
    (lambda: WsFrame("send", None, NONE_BODY), TypeError,
     "'None' is not an instance of 'str'", "frame_type"),
    (lambda: WsFrame("send", "text", None), TypeError,
     "'None' is not an instance of 'Body'", "body"),
    (lambda: WsFrame("send", "text", NONE_BODY, None), TypeError, None, "offset_ms"),
    (lambda: WsFrame("send", "text", NONE_BODY, -1), OverflowError, None, "offset_ms"),
    (lambda: WsFrame("send", "text", NONE_BODY, 2 ** 64), OverflowError, None, "offset_ms"),
    (lambda: WsFrame("send", "text", NONE_BODY, 1.0), TypeError, None, "offset_ms"),
    (lambda: WsInteraction(None), TypeError, "'None' is not an instance of 'str'", "uri"),
    (lambda: WsInteraction("u", frames="abc"), TypeError, "Can't extract `str` to `Vec`",
     "frames"),
    (lambda: WsInteraction("u", frames=[FRAME, 1]), TypeError,
     "'int' object is not an instance of 'WsFrame'", "frames"),
    (lambda: WsInteraction("u", frames=range(2)), TypeError,
     "'int' object is not an instance of 'WsFrame'", "frames"),
    (lambda: WsInteraction("u", frames=(f for f in [FRAME])), TypeError,
     "'generator' object is not an instance of 'Sequence'", "frames"),
    (lambda: WsInteraction("u", headers=3), TypeError,
     "'int' object is not an instance of 'dict'", "headers"),
    (lambda: WsInteraction("u", recorded_at=b""), TypeError,
     "'bytes' object is not an instance of 'str'", "recorded_at"),
    # Body: only body_type is named.
    (lambda: Body(1), TypeError, "'int' object is not an instance of 'str'", "body_type"),
    (lambda: Body(None), TypeError, "'None' is not an instance of 'str'", "body_type"),
    (lambda: Body("text", 1), TypeError, "'int' object is not an instance of 'str'", None),
    (lambda: Body("binary", "abc"), TypeError, "Can't extract `str` to `Vec`", None),
    (lambda: Body("binary", [1, 2, 300]), OverflowError,
     "out of range integral type conversion attempted", None),
    (lambda: Body("binary", [-1]), OverflowError,
     "out of range integral type conversion attempted", None),
    (lambda: Body("binary", [2 ** 70]), OverflowError, None, None),
    (lambda: Body("binary", 7), TypeError, "'int' object is not an instance of 'Sequence'", None),
    (lambda: Body("binary", {1, 2}), TypeError,
     "'set' object is not an instance of 'Sequence'", None),
    (lambda: Body("binary", [1.5]), TypeError, None, None),
    (lambda: Body("json", b"x"), Exception,
     "invalid type: byte array, expected any valid JSON value", None),
    (lambda: GrpcInteraction(GrpcRequest("m"), GrpcResponse(0), "", json_debug=object()),
     TypeError, "unsupported type object", None),
]


@pytest.mark.parametrize("call,exc_type,message,note", CONVERSION_ERRORS)
def test_conversion_errors(call, exc_type, message, note):
    with pytest.raises(exc_type) as excinfo:
        call()
    error = excinfo.value
    assert type(error) is exc_type or exc_type is not Exception
    if message is not None:
        assert str(error) == message
        assert error.args == (message,)
    notes = getattr(error, "__notes__", None)
    if note is None:
        assert not notes
    else:
        assert notes == [f"while processing '{note}'"]


def test_json_errors_are_the_base_exception_class():
    with pytest.raises(Exception) as excinfo:
        Body("json", b"x")
    assert type(excinfo.value) is Exception


def test_binding_fails_before_conversion():
    # An unconvertible method does not hide the unexpected keyword.
    with pytest.raises(TypeError, match="unexpected keyword argument 'x'"):
        HttpRequest(1, None, x=1)
    # A missing argument is reported even when another one is unconvertible.
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'uri'"):
        HttpRequest(1)


def test_first_failure_in_signature_order():
    with pytest.raises(TypeError) as excinfo:
        HttpRequest(1, 2, headers=3, body=4)
    assert excinfo.value.__notes__ == ["while processing 'method'"]
    with pytest.raises(TypeError) as excinfo:
        REQ.replace(body=4, headers=3)
    assert excinfo.value.__notes__ == ["while processing 'headers'"]


# (build, read, expected)
INTEGER_WIDTHS = [
    (lambda: HttpResponse(0), lambda o: o.status, 0),
    (lambda: HttpResponse(65535), lambda o: o.status, 65535),
    (lambda: HttpResponse(True), lambda o: o.status, 1),
    (lambda: HttpResponse(Index(404)), lambda o: o.status, 404),
    (lambda: GrpcResponse(4294967295), lambda o: o.status_code, 4294967295),
    (lambda: GrpcResponse(Index(13)), lambda o: o.status_code, 13),
    (lambda: WsFrame("send", "text", NONE_BODY, 2 ** 64 - 1), lambda o: o.offset_ms, 2 ** 64 - 1),
    (lambda: WsFrame("send", "text", NONE_BODY, Index(7)), lambda o: o.offset_ms, 7),
    (lambda: WsFrame("send", "text", NONE_BODY, False), lambda o: o.offset_ms, 0),
    (lambda: WsFrame("send", "text", NONE_BODY), lambda o: o.offset_ms, 0),
]


@pytest.mark.parametrize("build,read,expected", INTEGER_WIDTHS)
def test_integer_widths(build, read, expected):
    value = read(build())
    assert value == expected
    assert type(value) is int


def test_index_errors_pass_through():
    class BadIndex:
        def __index__(self):
            raise KeyError("from __index__")

    with pytest.raises(KeyError) as excinfo:
        HttpResponse(BadIndex())
    assert excinfo.value.__notes__ == ["while processing 'status'"]


# (headers argument, expected headers)
HEADER_VALUES = [
    ({"A": ["a", "b"]}, {"A": ["a", "b"]}),
    ({"A": ("a",)}, {"A": ["a"]}),
    ({"A": []}, {"A": []}),
    ({"A": TextSequence("x", "y")}, {"A": ["x", "y"]}),
    ({"a": ["1"], "A": ["2"]}, {"A": ["2"], "a": ["1"]}),
    ({}, {}),
    (None, {}),
]


@pytest.mark.parametrize("headers,expected", HEADER_VALUES)
def test_header_list_conversion(headers, expected):
    assert HttpRequest("GET", "/", headers=headers).headers == expected


# (content, expected bytes)
BYTE_SOURCES = [
    (b"ab", b"ab"),
    (bytearray(b"ab"), b"ab"),
    ([97, 98], b"ab"),
    ((97, 98), b"ab"),
    (range(3), b"\x00\x01\x02"),
    ([Index(255)], b"\xff"),
    (TextSequence(1, 2), b"\x01\x02"),
    (b"", b""),
    ([], b""),
]


@pytest.mark.parametrize("content,expected", BYTE_SOURCES)
def test_bytes_conversion(content, expected):
    body = Body("binary", content)
    assert body.content == expected
    assert type(body.content) is bytes


# (frames argument) accepted sequences of frames
FRAME_SEQUENCES = [
    [FRAME, FRAME.replace(offset_ms=5)],
    (FRAME, FRAME.replace(offset_ms=5)),
    TextSequence(FRAME, FRAME.replace(offset_ms=5)),
]


@pytest.mark.parametrize("frames", FRAME_SEQUENCES, ids=["list", "tuple", "sequence"])
def test_frame_list_conversion(frames):
    interaction = WsInteraction("u", frames=frames)
    assert [f.offset_ms for f in interaction.frames] == [0, 5]


def test_list_changed_by_element_conversion():
    # Converting an element runs __index__, which empties the list: the walk
    # reads the list's current state and never a freed item.
    items = []

    class Shrinking:
        def __index__(self):
            items.clear()
            return 1

    items.extend([Shrinking(), 2, 3])
    assert Body("binary", items).content == b"\x01"


class LyingLength(collections.abc.Sequence):
    """Reports a huge length; holds only its real items."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return 2 ** 60

    def __getitem__(self, index):
        return self.items[index]


def test_reported_length_is_only_a_hint():
    assert Body("binary", LyingLength(1, 2)).content == b"\x01\x02"
    assert HttpRequest("GET", "/", headers={"A": LyingLength("x")}).headers == {"A": ["x"]}
    with pytest.raises(IndexError):
        Body("json", LyingLength(1))  # items up to the reported length


def _fake_numpy_bool(name):
    """A stand-in for NumPy's boolean scalar type, found by name and module."""
    cls = type(name, (), {"__bool__": lambda self: self.value, "__module__": "numpy"})

    def make(value):
        obj = cls()
        obj.value = value
        return obj

    return make


# (flag, accepted)
BOOL_FLAGS = [
    (True, True),
    (False, True),
    (_fake_numpy_bool("bool_")(True), True),
    (_fake_numpy_bool("bool")(False), True),
    (1, False),
    (0, False),
    (None, False),
    (1.0, False),
    ("True", False),
    (type("bool_", (), {"__module__": "notnumpy"})(), False),
]


@pytest.mark.parametrize("flag,accepted", BOOL_FLAGS, ids=repr)
def test_bool_rule(core, flag, accepted):
    find_ws_match = getattr(core, "find_ws_match", None)
    if find_ws_match is None:
        pytest.skip("module functions not built")
    interactions = [WsInteraction("ws://h/")]
    if accepted:
        index, found = find_ws_match("ws://h/", interactions, [flag])
        assert index == 0 and found == interactions[0]
    else:
        with pytest.raises(TypeError) as excinfo:
            find_ws_match("ws://h/", interactions, [flag])
        assert str(excinfo.value).endswith("is not an instance of 'bool'")
        assert excinfo.value.__notes__ == ["while processing 'played'"]
