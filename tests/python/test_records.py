"""The nine record classes: construction, defaults, copies, replace(),
equality, reprs and the refusal of ordering, assignment and deletion."""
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

NONE = Body("none")
TEXT = Body("text", "hi")


def http_interaction(**changes):
    fields = dict(
        request=HttpRequest("GET", "/a", headers={"A": ["1"]}, body=Body("json", {"x": 1})),
        response=HttpResponse(200, headers={"B": ["2"]}, body=TEXT),
        recorded_at="2024-01-01T00:00:00Z",
    )
    fields.update(changes)
    return HttpInteraction(**fields)


def grpc_interaction(**changes):
    fields = dict(
        request=GrpcRequest("/pkg.Svc/Call", metadata={"m": ["1"]}, body=Body("binary", b"\x08")),
        response=GrpcResponse(0, metadata={"t": ["2"]}),
        recorded_at="t",
    )
    fields.update(changes)
    return GrpcInteraction(**fields)


def frame(**changes):
    fields = dict(direction="send", frame_type="text", body=TEXT, offset_ms=5)
    fields.update(changes)
    return WsFrame(**fields)


# ---- Body ----

# (arguments, body_type, content)
BODY_CASES = [
    (("none",), "none", None),
    (("none", 5), "none", None),
    (("none", None), "none", None),
    (("text", ""), "text", ""),
    (("text", "a\u0301"), "text", "a\u0301"),
    (("binary", b""), "binary", b""),
    (("binary", bytearray(b"ab")), "binary", b"ab"),
    (("json", 0), "json", 0),
    (("json", False), "json", False),
    (("json", "s"), "json", "s"),
]


@pytest.mark.parametrize("args,body_type,content", BODY_CASES, ids=repr)
def test_body_construction(args, body_type, content):
    body = Body(*args)
    assert body.body_type == body_type
    assert body.content == content
    assert type(body.content) is type(content)


def test_body_keywords():
    assert Body(body_type="text", content="x") == Body("text", "x")


# (arguments, message)
BODY_ERRORS = [
    (("NONE",), "unknown body type: NONE"),
    (("xml", None), "unknown body type: xml"),
    (("xml", object()), "unknown body type: xml"),
    (("",), "unknown body type: "),
    (("text",), "text body requires content"),
    (("text", None), "text body requires content"),
    (("json",), "JSON body requires content"),
    (("json", None), "JSON body requires content"),
    (("binary",), "binary body requires content"),
    (("binary", None), "binary body requires content"),
]


@pytest.mark.parametrize("args,message", BODY_ERRORS, ids=repr)
def test_body_value_errors(args, message):
    with pytest.raises(ValueError) as excinfo:
        Body(*args)
    assert excinfo.value.args == (message,)
    assert not getattr(excinfo.value, "__notes__", None)


# (left, right, equal)
BODY_EQUALITY = [
    (Body("none", 5), Body("none"), True),
    (Body("binary", bytearray(b"ab")), Body("binary", [97, 98]), True),
    (Body("binary", b"ab"), Body("binary", [97, 98]), True),
    (Body("json", 1), Body("json", 1.0), False),
    (Body("json", {"a": 1, "b": 2}), Body("json", {"b": 2, "a": 1}), True),
    (Body("json", [1, 2]), Body("json", [2, 1]), False),
    (Body("json", "s"), Body("text", "s"), False),
    (Body("text", "s"), Body("binary", b"s"), False),
    (Body("text", ""), Body("none"), False),
    (Body("json", 0.0), Body("json", -0.0), True),
]


@pytest.mark.parametrize("left,right,equal", BODY_EQUALITY, ids=repr)
def test_body_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)
    assert (right == left) is equal


# ---- reprs ----

QUOTED = [
    ("plain", '"plain"'),
    ('a"b\\c', '"a\\"b\\\\c"'),
    ("\t\r\n\0", '"\\t\\r\\n\\0"'),
    ("\x01\x7f", '"\\u{1}\\u{7f}"'),
    ("a\u200bb", '"a\\u{200b}b"'),  # Cf
    ("e\u0301", '"e\\u{301}"'),  # Grapheme_Extend
    ("\u00a0 \u3000", '"\\u{a0} \\u{3000}"'),  # Zs other than the space
    ("\u2028\u2029", '"\\u{2028}\\u{2029}"'),  # Zl, Zp
    ("\ue000", '"\\u{e000}"'),  # Co
    ("\u0378", '"\\u{378}"'),  # Cn
    ("it's é 😀 日本", '"it\'s é 😀 日本"'),
]


@pytest.mark.parametrize("text,shown", QUOTED, ids=repr)
def test_repr_quotes_texts(text, shown):
    assert repr(HttpRequest(text, "/")) == f'HttpRequest(method={shown}, uri="/")'
    assert repr(GrpcRequest(text)) == f"GrpcRequest(method={shown})"
    assert repr(WsInteraction(text)) == f"WsInteraction(uri={shown}, frames=0)"


REPRS = [
    (Body("none"), "Body(type='none')"),
    (Body("binary", b""), "Body(type='binary', len=0)"),
    (Body("binary", b"abc"), "Body(type='binary', len=3)"),
    (Body("json", {"secret": 1}), "Body(type='json', ...)"),
    (Body("text", "x" * 50), "Body(type='text', content=\"" + "x" * 50 + "\")"),
    (Body("text", "x" * 51), "Body(type='text', content=\"" + "x" * 50 + "\", ...)"),
    (Body("text", "é" * 60), "Body(type='text', content=\"" + "é" * 50 + "\", ...)"),
    (Body("text", 'say "hi"\n'), "Body(type='text', content=\"say \\\"hi\\\"\\n\")"),
    (HttpRequest("GET", "/a?b=1"), 'HttpRequest(method="GET", uri="/a?b=1")'),
    (HttpResponse(404), "HttpResponse(status=404)"),
    (http_interaction(),
     'HttpInteraction(request=HttpRequest(method="GET", uri="/a"), '
     "response=HttpResponse(status=200))"),
    (GrpcResponse(13), 'GrpcResponse(status_code=13, status_message="OK")'),
    (GrpcResponse(2, "bad\n"), 'GrpcResponse(status_code=2, status_message="bad\\n")'),
    (grpc_interaction(json_debug={"a": 1}),
     'GrpcInteraction(request=GrpcRequest(method="/pkg.Svc/Call"), '
     'response=GrpcResponse(status_code=0, status_message="OK"))'),
    (frame(), 'WsFrame(direction="send", frame_type="text", offset_ms=5)'),
    (WsFrame("", "", NONE, 2 ** 64 - 1),
     'WsFrame(direction="", frame_type="", offset_ms=18446744073709551615)'),
    (WsInteraction("ws://h/\"q\"", frames=[frame()] * 3),
     'WsInteraction(uri="ws://h/\\"q\\"", frames=3)'),
]


@pytest.mark.parametrize("obj,text", REPRS, ids=repr)
def test_reprs(obj, text):
    assert repr(obj) == text


def test_interaction_repr_nests_the_parts_exactly():
    interaction = http_interaction()
    assert repr(interaction) == (
        f"HttpInteraction(request={interaction.request!r}, response={interaction.response!r})"
    )
    grpc = grpc_interaction()
    assert repr(grpc) == f"GrpcInteraction(request={grpc.request!r}, response={grpc.response!r})"


# ---- defaults and copies ----

def test_defaults():
    request = HttpRequest("GET", "/")
    assert request.headers == {} and request.body.body_type == "none"
    assert HttpResponse(1).headers == {} and HttpResponse(1).body == NONE
    grpc_request = GrpcRequest("m")
    assert grpc_request.metadata == {} and grpc_request.body == NONE
    response = GrpcResponse(13)
    assert (response.status_message, response.metadata, response.body) == ("OK", {}, NONE)
    assert GrpcResponse(0) == GrpcResponse(0, "OK")
    assert grpc_interaction().json_debug is None
    ws = WsInteraction("u")
    assert (ws.headers, ws.frames, ws.recorded_at) == ({}, [], "")
    assert WsFrame("send", "text", NONE).offset_ms == 0


def test_fields_read_back():
    interaction = http_interaction()
    assert interaction.request.method == "GET"
    assert interaction.request.uri == "/a"
    assert interaction.request.headers == {"A": ["1"]}
    assert interaction.request.body.content == {"x": 1}
    assert interaction.response.status == 200
    assert interaction.response.headers == {"B": ["2"]}
    assert interaction.response.body == TEXT
    assert interaction.recorded_at == "2024-01-01T00:00:00Z"
    grpc = grpc_interaction(json_debug=[1, {"a": None}])
    assert grpc.request.method == "/pkg.Svc/Call"
    assert grpc.request.metadata == {"m": ["1"]}
    assert grpc.request.body.content == b"\x08"
    assert grpc.response.metadata == {"t": ["2"]}
    assert grpc.json_debug == [1, {"a": None}]
    f = frame()
    assert (f.direction, f.frame_type, f.body, f.offset_ms) == ("send", "text", TEXT, 5)


@pytest.mark.parametrize("method", ["GET", "POST", "PUT", "DELETE", "PATCH", "HEAD", "OPTIONS",
                                    "get", "PROPFIND", "M\u00e9thode", ""])
def test_scalar_fields_read_the_same_every_time(method):
    interaction = HttpInteraction(HttpRequest(method, "/caf\u00e9?q=1"), HttpResponse(404),
                                  "2024-01-01T00:00:00Z")
    request, response = interaction.request, interaction.response
    reads = [(request.method, request.uri, response.status, interaction.recorded_at)
             for _ in range(3)]
    assert reads == [(method, "/caf\u00e9?q=1", 404, "2024-01-01T00:00:00Z")] * 3
    assert all(type(value) in (str, int) for value in reads[0])
    # A value read outlives the object it was read from.
    method_read, uri_read = request.method, request.uri
    del interaction, request, response
    assert (method_read, uri_read) == (method, "/caf\u00e9?q=1")


def test_getters_return_independent_copies():
    headers = {"A": ["1"]}
    request = HttpRequest("GET", "/", headers=headers)
    headers["A"].append("2")
    assert request.headers == {"A": ["1"]}
    got = request.headers
    got["A"].append("x")
    got["B"] = []
    assert request.headers == {"A": ["1"]}
    interaction = http_interaction()
    assert interaction.request == interaction.request
    assert interaction.request is not interaction.request
    assert interaction.request.body is not interaction.request.body
    grpc = grpc_interaction(json_debug={"a": [1]})
    grpc.json_debug["a"].append(2)
    assert grpc.json_debug == {"a": [1]}
    ws = WsInteraction("u", frames=[frame()])
    frames = ws.frames
    frames.append(frame())
    frames.clear()
    assert ws.frames == [frame()]
    assert ws.frames[0] is not ws.frames[0]


def test_headers_keep_value_order_and_name_case():
    request = HttpRequest("GET", "/", headers={"Accept": ["b", "a"], "accept": ["c"]})
    assert request.headers == {"Accept": ["b", "a"], "accept": ["c"]}


class _ChangesDictWhenIterated(list):
    """A header value list whose iteration runs `change`."""

    def __init__(self, values, change):
        super().__init__(values)
        self.change = change

    def __iter__(self):
        self.change()
        return super().__iter__()


def _clear(headers):
    headers.clear()


def _swap_key(headers):
    del headers["A"]
    headers["C"] = ["3"]


@pytest.mark.parametrize("change, message", [
    (_clear, "dictionary changed size during iteration"),
    (_swap_key, "dictionary keys changed during iteration"),
])
def test_headers_changed_by_their_own_value_list_raise_runtime_error(change, message):
    headers = {}
    headers["A"] = _ChangesDictWhenIterated(["1"], lambda: change(headers))
    headers["B"] = ["2"]
    with pytest.raises(RuntimeError) as excinfo:
        HttpRequest("GET", "/", headers=headers)
    assert excinfo.value.args == (message,)


# ---- replace ----

# (original, replace keywords, expected)
REPLACES = [
    (HttpRequest("GET", "/", headers={"A": ["1"]}), {},
     HttpRequest("GET", "/", headers={"A": ["1"]})),
    (HttpRequest("GET", "/", headers={"A": ["1"]}), {"headers": None, "body": None},
     HttpRequest("GET", "/", headers={"A": ["1"]})),
    (HttpRequest("GET", "/", headers={"A": ["1"]}), {"headers": {}}, HttpRequest("GET", "/")),
    (HttpRequest("GET", "/", body=TEXT), {"body": NONE}, HttpRequest("GET", "/")),
    (HttpRequest("GET", "/"), {"method": "PUT", "uri": "/b"}, HttpRequest("PUT", "/b")),
    (HttpResponse(200, body=TEXT), {"status": 404}, HttpResponse(404, body=TEXT)),
    (http_interaction(), {"recorded_at": ""}, http_interaction(recorded_at="")),
    (http_interaction(), {"response": HttpResponse(500)},
     http_interaction(response=HttpResponse(500))),
    (GrpcRequest("m", body=TEXT), {"method": "n"}, GrpcRequest("n", body=TEXT)),
    (GrpcResponse(2, "bad"), {"status_message": None}, GrpcResponse(2, "bad")),
    (GrpcResponse(2, "bad"), {"status_code": 0}, GrpcResponse(0, "bad")),
    (grpc_interaction(json_debug={"a": 1}), {"json_debug": None},
     grpc_interaction(json_debug={"a": 1})),
    (grpc_interaction(json_debug={"a": 1}), {"json_debug": [2]},
     grpc_interaction(json_debug=[2])),
    (frame(), {"offset_ms": None}, frame()),
    (frame(), {"offset_ms": 9, "direction": "recv"}, frame(offset_ms=9, direction="recv")),
    (WsInteraction("u", frames=[frame()]), {"frames": []}, WsInteraction("u")),
    (WsInteraction("u", recorded_at="t"), {"recorded_at": ""}, WsInteraction("u")),
    (WsInteraction("u"), {"headers": {"H": ["v"]}}, WsInteraction("u", headers={"H": ["v"]})),
]


@pytest.mark.parametrize("original,changes,expected", REPLACES, ids=repr)
def test_replace(original, changes, expected):
    before = repr(original), original.replace()
    result = original.replace(**changes)
    assert result == expected
    assert result is not original
    assert type(result) is type(original)
    assert (repr(original), original.replace()) == before  # the receiver is unchanged


# ---- equality ----

# (left, right, equal)
EQUALITY = [
    (HttpRequest("GET", "/"), HttpRequest("get", "/"), False),
    (HttpRequest("GET", "/", headers={"A": ["1", "2"]}),
     HttpRequest("GET", "/", headers={"A": ["2", "1"]}), False),
    (HttpRequest("GET", "/", headers={"A": ["1"]}),
     HttpRequest("GET", "/", headers={"a": ["1"]}), False),
    (HttpRequest("GET", "/", headers={"A": ["1"], "B": ["2"]}),
     HttpRequest("GET", "/", headers={"B": ["2"], "A": ["1"]}), True),
    (HttpRequest("GET", "/", body=Body("json", 1)),
     HttpRequest("GET", "/", body=Body("json", 1.0)), False),
    (http_interaction(), http_interaction(), True),
    (http_interaction(), http_interaction(recorded_at="x"), False),
    (http_interaction(), http_interaction(response=HttpResponse(200, body=TEXT)), False),
    (GrpcResponse(0), GrpcResponse(0, "OK"), True),
    (GrpcResponse(0), GrpcResponse(0, metadata={"A": []}), False),
    (grpc_interaction(), grpc_interaction(json_debug={}), False),
    (grpc_interaction(json_debug=float("nan")), grpc_interaction(), False),
    (grpc_interaction(json_debug={"a": 1, "b": [1]}),
     grpc_interaction(json_debug={"b": [1], "a": 1}), True),
    (grpc_interaction(json_debug={"a": 1}), grpc_interaction(json_debug={"a": 1.0}), False),
    (frame(), frame(), True),
    (frame(), frame(offset_ms=6), False),
    (frame(), frame(direction="Send"), False),
    (WsInteraction("u", frames=[frame(), frame(offset_ms=1)]),
     WsInteraction("u", frames=[frame(offset_ms=1), frame()]), False),
    (WsInteraction("u", frames=(frame(),)), WsInteraction("u", frames=[frame()]), True),
]


@pytest.mark.parametrize("left,right,equal", EQUALITY, ids=repr)
def test_equality(left, right, equal):
    assert (left == right) is equal
    assert (left != right) is (not equal)


def test_json_null_debug_reads_none_but_is_present():
    with_null = grpc_interaction(json_debug=float("nan"))
    assert with_null.json_debug is None
    assert with_null != grpc_interaction()
    assert repr(grpc_interaction(json_debug={})) == repr(grpc_interaction())


SAMPLES = [
    TEXT, HttpRequest("GET", "/"), HttpResponse(200), http_interaction(), GrpcRequest("m"),
    GrpcResponse(0), grpc_interaction(), frame(), WsInteraction("u"),
]
FOREIGN = ["GET", 200, None, object(), Body("none")]


@pytest.mark.parametrize("obj", SAMPLES, ids=repr)
def test_foreign_operands_and_ordering(obj):
    for other in FOREIGN:
        if type(other) is type(obj):
            continue
        assert (obj == other) is False
        assert (obj != other) is True
    for compare in (lambda a, b: a < b, lambda a, b: a <= b, lambda a, b: a > b,
                    lambda a, b: a >= b):
        with pytest.raises(TypeError):
            compare(obj, obj)


def test_cross_class_comparison_is_unequal():
    assert (frame() == WsInteraction("u")) is False
    assert (HttpRequest("m", "/") == GrpcRequest("m")) is False
    assert TEXT != "hi"


# (object, property)
PROPERTIES = [(obj, name) for obj in SAMPLES for name in type(obj).__dict__
              if isinstance(type(obj).__dict__[name], type(HttpRequest.method))]


@pytest.mark.parametrize("obj,name", PROPERTIES, ids=repr)
def test_properties_refuse_assignment_and_deletion(obj, name):
    before = repr(obj)
    with pytest.raises(AttributeError):
        setattr(obj, name, None)
    with pytest.raises(AttributeError):
        delattr(obj, name)
    assert repr(obj) == before


def test_frames_and_texts_are_not_validated():
    odd = WsFrame("sideways", "", Body("binary", b"\x03\xe8bye"))
    assert (odd.direction, odd.frame_type) == ("sideways", "")
    assert HttpResponse(0).status == 0
    assert HttpInteraction(HttpRequest("", ""), HttpResponse(999), "not a time").recorded_at \
        == "not a time"


def shared_holders():
    """One interaction and every other holder of its parts: the parts read
    twice, a replace() copy, a cassette's copy and a take's copy."""
    from tavrolink._core import Cassette, MatchConfig

    body = {"user": {"name": "a", "roles": ["r"]}, "items": [1, 2]}
    original = HttpInteraction(
        HttpRequest("GET", "/a", headers={"A": ["1"]}, body=Body("json", body)),
        HttpResponse(200, headers={"B": ["2"]}, body=Body("json", body)),
        "2024-01-01T00:00:00Z")
    cassette = Cassette()
    cassette.interactions = [original]
    _, taken = cassette.take_match(HttpRequest("GET", "/a"), MatchConfig())
    return original, [original, original.replace(recorded_at="x"), cassette.interactions[0],
                      taken]


@pytest.mark.parametrize("change", [
    lambda h: h.response.body.content["user"]["roles"].append("admin"),
    lambda h: h.response.body.content.clear(),
    lambda h: h.request.body.content["items"].pop(),
    lambda h: h.request.headers["A"].append("x"),
    lambda h: h.response.headers.clear(),
])
def test_a_changed_read_leaves_every_holder_unchanged(change):
    original, holders = shared_holders()
    expected = {"user": {"name": "a", "roles": ["r"]}, "items": [1, 2]}
    for holder in holders:
        change(holder)
    response, request = original.response, original.request
    for holder in holders:
        assert holder.response.body.content == expected
        assert holder.request.body.content == expected
        assert holder.request.headers == {"A": ["1"]}
        assert holder.response.headers == {"B": ["2"]}
        assert holder.response == response and holder.request == request


def test_parts_outlive_their_record():
    import gc

    original, _ = shared_holders()
    body = original.response.body
    frames = WsInteraction("u", frames=[frame()]).frames
    del original
    gc.collect()
    assert body.content == {"user": {"name": "a", "roles": ["r"]}, "items": [1, 2]}
    assert frames == [frame()]
