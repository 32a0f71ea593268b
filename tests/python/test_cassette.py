"""Cassette: construction, properties, the add, mark and take families, the
lookup index, output order and the borrow discipline."""
import pytest

from conftest import IterCallsBack
from tavrolink._core import (
    Body,
    Cassette,
    GrpcInteraction,
    GrpcRequest,
    GrpcResponse,
    HttpInteraction,
    HttpRequest,
    HttpResponse,
    MatchConfig,
    WsFrame,
    WsInteraction,
)


def http(method="GET", uri="/a", status=200, body=None, headers=None):
    request = HttpRequest(method, uri, headers=headers, body=body)
    return HttpInteraction(request, HttpResponse(status), "2024-01-01T00:00:00Z")


def grpc(method="/pkg.Svc/Call", body=b"\x01", status=0):
    return GrpcInteraction(GrpcRequest(method, body=Body("binary", body)),
                           GrpcResponse(status), "2024-01-01T00:00:00Z")


def ws(uri="wss://h/s", text="hi"):
    return WsInteraction(uri, frames=[WsFrame("send", "text", Body("text", text))])


def cassette_with(*interactions, recording=False):
    c = Cassette()
    c.recording = recording
    for i in interactions:
        {HttpInteraction: c.add_interaction, GrpcInteraction: c.add_grpc_interaction,
         WsInteraction: c.add_ws_interaction}[type(i)](i)
    return c


def statuses(results):
    return [None if r is None else (r[0], r[1].response.status) for r in results]


# ---- construction, len, repr ------------------------------------------------

def test_new_cassette_is_empty():
    c = Cassette()
    assert repr(c) == "Cassette(version=1, http=0, grpc=0, ws=0)"
    assert len(c) == 0 and not c
    assert (c.played_indices, c.grpc_played, c.ws_played) == ([], [], [])
    assert c.unplayed_count == 0
    assert c.version == 1 and c.recording is False
    assert c.take_match(HttpRequest("GET", "/"), MatchConfig()) is None
    assert c.take_grpc_match("m") is None
    assert c.take_grpc_request_match(GrpcRequest("m")) is None
    assert c.take_ws_match("u") is None


def test_constructor_takes_no_argument():
    with pytest.raises(TypeError, match=r"^Cassette.__new__\(\) takes 0 positional arguments "
                                        r"but 1 was given$"):
        Cassette(1)


def test_len_and_repr_count_all_three_lists():
    c = cassette_with(http(), http(), grpc(), ws())
    c.version = 7
    assert len(c) == 4 and c
    assert repr(c) == "Cassette(version=7, http=2, grpc=1, ws=1)"


def test_identity_equality_and_hash():
    a, b = Cassette(), Cassette()
    assert a != b and a == a
    hash(a)


# ---- properties -------------------------------------------------------------

@pytest.mark.parametrize("value", [0, 1, 4294967295])
def test_version_accepts_u32(value):
    c = Cassette()
    c.version = value
    assert c.version == value
    assert repr(c).startswith(f"Cassette(version={value},")


@pytest.mark.parametrize("value, error", [
    (-1, OverflowError), (4294967296, OverflowError), (1.0, TypeError), ("1", TypeError),
])
def test_version_refuses(value, error):
    c = Cassette()
    with pytest.raises(error) as info:
        c.version = value
    assert "while processing 'v'" in info.value.__notes__
    assert c.version == 1


@pytest.mark.parametrize("value", [1, 0, None, "yes"])
def test_recording_takes_only_booleans(value):
    c = Cassette()
    with pytest.raises(TypeError, match="is not an instance of 'bool'") as info:
        c.recording = value
    assert info.value.__notes__ == ["while processing 'recording'"]


@pytest.mark.parametrize("prop", ["version", "recording", "interactions",
                                  "grpc_interactions", "ws_interactions"])
def test_delete_refused(prop):
    with pytest.raises(AttributeError, match="^property has no deleter$"):
        delattr(Cassette(), prop)


@pytest.mark.parametrize("prop", ["played_indices", "unplayed_count", "grpc_played", "ws_played"])
def test_read_only_properties(prop):
    with pytest.raises(AttributeError):
        setattr(Cassette(), prop, [])


def test_getters_return_new_copies():
    c = cassette_with(http())
    first, second = c.interactions[0], c.interactions[0]
    assert first is not second and first == second
    listed = c.interactions
    listed.append(http())
    assert len(c) == 1


@pytest.mark.parametrize("attr, make, add", [
    ("interactions", http, "add_interaction"),
    ("grpc_interactions", grpc, "add_grpc_interaction"),
    ("ws_interactions", ws, "add_ws_interaction"),
])
def test_a_read_list_keeps_what_it_read(attr, make, add):
    c = Cassette()
    getattr(c, add)(make())
    read = getattr(c, attr)
    getattr(c, add)(make())
    setattr(c, attr, [])
    getattr(c, add)(make())
    assert read == [make()]
    assert getattr(c, attr) == [make()]
    del c
    assert read == [make()]


@pytest.mark.parametrize("attr, make, flags", [
    ("interactions", http, "played_indices"),
    ("grpc_interactions", grpc, "grpc_played"),
    ("ws_interactions", ws, "ws_played"),
])
def test_list_setters_copy_and_clear_flags(attr, make, flags):
    c = cassette_with(make(), make(), recording=True)
    assert getattr(c, flags) == [True, True]
    items = getattr(c, attr)
    setattr(c, attr, items)  # the same list again
    assert getattr(c, flags) == [False, False]
    setattr(c, attr, (make(),))
    assert getattr(c, flags) == [False]
    assert getattr(c, attr) == [make()]


@pytest.mark.parametrize("attr, value, message", [
    ("interactions", [grpc()], "'GrpcInteraction' object is not an instance of 'HttpInteraction'"),
    ("grpc_interactions", [http()], "'HttpInteraction' object is not an instance of 'GrpcInteraction'"),
    ("ws_interactions", "abc", "Can't extract `str` to `Vec`"),
    ("interactions", {1, 2}, "'set' object is not an instance of 'Sequence'"),
])
def test_list_setters_refuse(attr, value, message):
    c = cassette_with(http(), grpc(), ws())
    with pytest.raises(TypeError) as info:
        setattr(c, attr, value)
    assert str(info.value) == message
    assert info.value.__notes__ == ["while processing 'interactions'"]
    assert len(c) == 3


def test_setting_recording_leaves_flags():
    c = cassette_with(http(), http())
    c.mark_played(1)
    c.recording = True
    assert c.played_indices == [False, True]
    c.recording = False
    assert c.played_indices == [False, True]


# ---- add and mark ------------------------------------------------------------

@pytest.mark.parametrize("recording, flags, unplayed", [(False, [False], 1), (True, [True], 0)])
def test_add_follows_recording(recording, flags, unplayed):
    c = Cassette()
    c.recording = recording
    c.add_interaction(http())
    c.add_grpc_interaction(grpc())
    c.add_ws_interaction(ws())
    assert (c.played_indices, c.grpc_played, c.ws_played) == (flags, flags, flags)
    assert c.unplayed_count == unplayed


@pytest.mark.parametrize("method, wrong, expected", [
    ("add_interaction", grpc(), "HttpInteraction"),
    ("add_grpc_interaction", ws(), "GrpcInteraction"),
    ("add_ws_interaction", None, "WsInteraction"),
])
def test_add_refuses_other_classes(method, wrong, expected):
    c = Cassette()
    with pytest.raises(TypeError, match=f"is not an instance of '{expected}'") as info:
        getattr(c, method)(wrong)
    assert info.value.__notes__ == ["while processing 'interaction'"]
    assert len(c) == 0


def test_add_copies_the_interaction():
    i = http()
    c = cassette_with(i)
    stored = c.interactions[0]
    assert stored == i and stored is not i


@pytest.mark.parametrize("method, make, count, index, message", [
    ("mark_played", http, 0, 0, "interaction index out of range"),
    ("mark_played", http, 2, 2, "interaction index out of range"),
    ("mark_grpc_played", grpc, 1, 1, "gRPC interaction index out of range"),
    ("mark_ws_played", ws, 5, 5, "WebSocket interaction index out of range"),
])
def test_mark_index_errors(method, make, count, index, message):
    c = cassette_with(*[make() for _ in range(count)])
    with pytest.raises(IndexError) as info:
        getattr(c, method)(index)
    assert str(info.value) == message
    assert len(c) == count


@pytest.mark.parametrize("index, error", [(-1, OverflowError), (2 ** 64, OverflowError),
                                          ("0", TypeError), (0.0, TypeError)])
def test_mark_index_conversion(index, error):
    c = cassette_with(http())
    with pytest.raises(error) as info:
        c.mark_played(index)
    assert info.value.__notes__ == ["while processing 'index'"]


@pytest.mark.parametrize("method, make, flags", [
    ("mark_played", http, "played_indices"),
    ("mark_grpc_played", grpc, "grpc_played"),
    ("mark_ws_played", ws, "ws_played"),
])
def test_mark_sets_one_flag_and_is_idempotent(method, make, flags):
    c = cassette_with(make(), make(), make())
    getattr(c, method)(1)
    getattr(c, method)(index=1)
    assert getattr(c, flags) == [False, True, False]


def test_unplayed_count_counts_http_only():
    c = cassette_with(http(), http(), grpc(), ws())
    c.mark_played(0)
    assert c.unplayed_count == 1


def test_binding_errors():
    c = Cassette()
    with pytest.raises(TypeError, match=r"^Cassette.take_match\(\) missing 2 required positional "
                                        r"arguments: 'request' and 'config'$"):
        c.take_match()
    with pytest.raises(TypeError, match=r"^Cassette.mark_played\(\) takes 1 positional arguments "
                                        r"but 2 were given$"):
        c.mark_played(1, 2)
    with pytest.raises(TypeError, match=r"got an unexpected keyword argument 'idx'$"):
        c.mark_played(idx=1)


# ---- take: the replay rule ---------------------------------------------------

# Two matching HTTP interactions (statuses 200, 201) around another (404).
@pytest.mark.parametrize("recording, expected", [
    (False, [(0, 200), (2, 201), (0, 200), (0, 200)]),
    (True, [(0, 200), (2, 201), None, None]),
])
def test_take_match_sequence(recording, expected):
    c = cassette_with(http(status=200), http(uri="/other", status=404), http(status=201))
    c.recording = recording
    request = HttpRequest("GET", "/a")
    results = [c.take_match(request, MatchConfig()) for _ in range(4)]
    assert statuses(results) == expected
    assert c.played_indices == [True, False, True]
    assert c.unplayed_count == 1


def test_take_match_returns_index_and_copy():
    c = cassette_with(http(uri="/x"), http())
    index, interaction = c.take_match(HttpRequest("GET", "/a"), MatchConfig())
    assert type(index) is int and index == 1
    assert interaction == c.interactions[1] and interaction is not c.interactions[1]


@pytest.mark.parametrize("match_on, req, expected", [
    # method is compared after upper-casing; the URI exactly.
    (["method", "uri"], HttpRequest("get", "/a"), 0),
    (["method", "uri"], HttpRequest("GET", "/A"), None),
    (["uri"], HttpRequest("POST", "/a"), 0),
    (["method"], HttpRequest("GET", "/zzz"), 0),
    (["uri", "method"], HttpRequest("PUT", "/a"), None),
    (["body"], HttpRequest("GET", "/b", body=Body("text", "x")), 1),
])
def test_take_match_match_on(match_on, req, expected):
    c = cassette_with(http(), http(uri="/b", body=Body("text", "x")))
    result = c.take_match(req, MatchConfig(match_on=match_on))
    assert (None if result is None else result[0]) == expected, (match_on, req)


def test_take_match_json_body_ignores_paths():
    stored = http(method="POST", body=Body("json", {"id": 1, "q": "x"}))
    c = cassette_with(stored)
    config = MatchConfig(match_on=["method", "uri", "json_body"], ignore_json_paths=["id"])
    request = HttpRequest("POST", "/a", body=Body("json", {"q": "x", "id": 2}))
    assert c.take_match(request, config)[0] == 0
    assert c.take_match(HttpRequest("POST", "/a", body=Body("json", {"q": "y"})), config) is None


def test_take_match_index_rebuilt_after_list_changes():
    c = cassette_with(http(uri="/a"))
    config = MatchConfig()
    assert c.take_match(HttpRequest("GET", "/a"), config)[0] == 0  # builds the index
    c.add_interaction(http(uri="/b"))
    assert c.take_match(HttpRequest("GET", "/b"), config)[0] == 1
    c.interactions = [http(uri="/c")]
    assert c.take_match(HttpRequest("GET", "/a"), config) is None
    assert c.take_match(HttpRequest("GET", "/c"), config)[0] == 0
    c.interactions = [http(uri="/x"), http(uri="/c")]
    assert c.take_match(HttpRequest("GET", "/c"), config)[0] == 1


@pytest.mark.parametrize("args, note, message", [
    ((HttpInteraction(HttpRequest("GET", "/"), HttpResponse(200), ""), MatchConfig()),
     "request", "'HttpInteraction' object is not an instance of 'HttpRequest'"),
    ((HttpRequest("GET", "/"), None), "config", "'None' is not an instance of 'MatchConfig'"),
    ((HttpRequest("GET", "/"), {"match_on": ["uri"]}), "config",
     "'dict' object is not an instance of 'MatchConfig'"),
])
def test_take_match_argument_errors(args, note, message):
    c = cassette_with(http())
    with pytest.raises(TypeError) as info:
        c.take_match(*args)
    assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{note}'"]
    assert c.played_indices == [False]


@pytest.mark.parametrize("recording, expected", [(False, [0, 0]), (True, [0, None])])
def test_take_grpc_match_replay(recording, expected):
    c = cassette_with(grpc("M"), grpc("N"))
    c.recording = recording
    results = [c.take_grpc_match("M") for _ in range(2)]
    assert [None if r is None else r[0] for r in results] == expected
    assert c.grpc_played == [True, False]


def test_take_grpc_match_is_byte_exact():
    c = cassette_with(grpc("/pkg.Svc/Call"))
    assert c.take_grpc_match("/pkg.svc/call") is None
    assert c.take_grpc_match(method="/pkg.Svc/Call")[1].request.method == "/pkg.Svc/Call"


@pytest.mark.parametrize("req, expected", [
    (GrpcRequest("M", body=Body("binary", b"\x02")), 1),
    (GrpcRequest("M", metadata={"x": ["y"]}, body=Body("binary", b"\x01")), 0),
    (GrpcRequest("M", body=Body("binary", b"\x03")), None),
    (GrpcRequest("N", body=Body("binary", b"\x01")), None),
])
def test_take_grpc_request_match(req, expected):
    c = cassette_with(grpc("M", b"\x01"), grpc("M", b"\x02"))
    result = c.take_grpc_request_match(req)
    assert (None if result is None else result[0]) == expected


def test_take_grpc_request_match_refuses_http_request():
    with pytest.raises(TypeError, match="'HttpRequest' object is not an instance of "
                                        "'GrpcRequest'") as info:
        Cassette().take_grpc_request_match(HttpRequest("GET", "/"))
    assert info.value.__notes__ == ["while processing 'request'"]


@pytest.mark.parametrize("recording, expected", [(False, [1, 2, 1]), (True, [1, 2, None])])
def test_take_ws_match_sequence(recording, expected):
    c = cassette_with(ws("wss://o"), ws(), ws())
    c.recording = recording
    results = [c.take_ws_match("wss://h/s") for _ in range(3)]
    assert [None if r is None else r[0] for r in results] == expected
    assert isinstance(results[0][1], WsInteraction)
    assert c.ws_played == [False, True, True]


@pytest.mark.parametrize("method, arg", [("take_grpc_match", b"M"), ("take_ws_match", 1)])
def test_take_by_text_refuses_non_str(method, arg):
    with pytest.raises(TypeError, match="is not an instance of 'str'") as info:
        getattr(Cassette(), method)(arg)
    assert info.value.__notes__ == [f"while processing '{'method' if 'grpc' in method else 'uri'}'"]


def test_take_on_played_interaction_while_recording_leaves_flags():
    c = cassette_with(http(), recording=True)
    assert c.take_match(HttpRequest("GET", "/a"), MatchConfig()) is None
    assert c.played_indices == [True]


# ---- output_order --------------------------------------------------------------

def test_output_order():
    c = cassette_with(http(uri="/c"), http(method="POST", uri="/a"), http(uri="/b"))
    assert c.output_order() == [0, 1, 2]
    assert c.output_order(None, None) == [0, 1, 2]
    assert c.output_order(MatchConfig(match_on=["uri"])) == [1, 2, 0]
    assert c.output_order(record_order=[5, 3, 4]) == [1, 2, 0]
    assert c.output_order(record_order=[1, 2]) == [0, 1, 2]  # wrong length: ignored
    assert c.output_order(MatchConfig(match_on=["method"]), [2, 1, 0]) == [2, 0, 1]


@pytest.mark.parametrize("kwargs, error, note", [
    ({"sort_config": "uri"}, TypeError, "sort_config"),
    ({"record_order": [1, -1, 0]}, OverflowError, "record_order"),
    ({"record_order": "abc"}, TypeError, "record_order"),
])
def test_output_order_errors(kwargs, error, note):
    c = cassette_with(http(), http(), http())
    with pytest.raises(error) as info:
        c.output_order(**kwargs)
    assert info.value.__notes__ == [f"while processing '{note}'"]


# ---- borrows made deterministic by re-entrant callbacks -----------------------

class CallsBack:
    """An integer whose __index__ first runs `action`."""

    def __init__(self, action, value=0):
        self.action, self.value = action, value

    def __index__(self):
        self.action()
        return self.value


READERS = [
    ("len", len),
    ("repr", repr),
    ("version", lambda c: c.version),
    ("interactions", lambda c: c.interactions),
    ("played_indices", lambda c: c.played_indices),
    ("output_order", lambda c: c.output_order()),
]

WRITERS = [
    ("mark_played", lambda c: c.mark_played(0)),
    ("add_interaction", lambda c: c.add_interaction(http())),
    ("take_match", lambda c: c.take_match(HttpRequest("GET", "/a"), MatchConfig())),
    ("take_ws_match", lambda c: c.take_ws_match("u")),
    ("set version", lambda c: setattr(c, "version", 3)),
    ("set interactions", lambda c: setattr(c, "interactions", [])),
]


@pytest.mark.parametrize("name, reader", READERS)
def test_reader_inside_exclusive_borrow_fails(name, reader):
    c = cassette_with(http(), http())
    with pytest.raises(RuntimeError) as info:
        c.mark_played(CallsBack(lambda: reader(c), 1))
    assert str(info.value) == "Already mutably borrowed"
    assert info.value.__notes__ == ["while processing 'index'"]
    assert c.played_indices == [False, False]  # the mark did not happen
    reader(c)  # and the borrow was released


@pytest.mark.parametrize("name, writer", WRITERS)
def test_writer_inside_exclusive_borrow_fails(name, writer):
    c = cassette_with(http(), http())
    with pytest.raises(RuntimeError) as info:
        c.mark_played(CallsBack(lambda: writer(c), 1))
    assert str(info.value) == "Already borrowed"
    assert len(c) == 2


@pytest.mark.parametrize("name, writer", WRITERS)
def test_writer_inside_shared_borrow_fails(name, writer):
    c = cassette_with(http(), http())
    with pytest.raises(RuntimeError) as info:
        c.output_order(record_order=IterCallsBack(lambda: writer(c), [1, 0]))
    assert str(info.value) == "Already borrowed"
    assert len(c) == 2 and c.played_indices == [False, False]


@pytest.mark.parametrize("name, reader", READERS)
def test_reader_inside_shared_borrow_succeeds(name, reader):
    c = cassette_with(http(), http())
    seen = []
    assert c.output_order(record_order=IterCallsBack(lambda: seen.append(reader(c)), [1, 0])) \
        == [1, 0]
    assert len(seen) == 1


def test_setter_converts_before_borrowing():
    # The interactions setter walks its value before taking the borrow, so a
    # reader called back from the walk succeeds.
    c = cassette_with(http())
    seen = []
    c.interactions = IterCallsBack(lambda: seen.append(len(c)), [http(), http()])
    assert seen == [1] and len(c) == 2


def test_take_holds_the_borrow_while_converting_config():
    # A take's borrow is taken before its arguments are converted: a request
    # whose conversion is refused leaves the cassette free again.
    c = cassette_with(http())
    with pytest.raises(TypeError):
        c.take_match("GET /a", MatchConfig())
    assert c.take_match(HttpRequest("GET", "/a"), MatchConfig())[0] == 0


# ---- documentation -------------------------------------------------------------------

@pytest.mark.parametrize("item, signature, doc", [
    (Cassette, "()", "A cassette's interactions and their played state."),
    (Cassette.take_match, "($self, request, config)",
     "Find a matching interaction and mark it played, in one step.\n\n"),
    (Cassette.mark_ws_played, "($self, index)",
     "Mark a WebSocket interaction played. Raises `IndexError` if out of range."),
    (Cassette.output_order, "($self, sort_config=None, record_order=None)",
     "The order these interactions should be written in."),
    (Cassette.save, "($self, path, order=None, mode=None)",
     "Save the cassette to disk, releasing the GIL for serialization and I/O."),
])
def test_signatures_and_docs(item, signature, doc):
    assert item.__text_signature__ == signature
    assert item.__doc__.startswith(doc)


@pytest.mark.parametrize("prop, doc", [
    ("version", "The cassette file format version."),
    ("recording", "Whether this session can record, so only unplayed interactions are replayed\n"
                  "and added interactions count as played."),
    ("unplayed_count", "How many HTTP interactions have not been played."),
    ("ws_played", "Which WebSocket interactions have been played, by index."),
])
def test_property_docs(prop, doc):
    assert getattr(Cassette, prop).__doc__ == doc


def test_not_subclassable():
    with pytest.raises(TypeError):
        type("Sub", (Cassette,), {})
