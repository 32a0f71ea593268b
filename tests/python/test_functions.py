"""The module functions: find functions over lists handed in, scrubbed
copies, and process_body (including its release of the interpreter)."""
import gzip
import json
import threading
import time
import zlib

import pytest

from tavrolink._core import (
    Body,
    GrpcInteraction,
    GrpcRequest,
    GrpcResponse,
    HttpInteraction,
    HttpRequest,
    HttpResponse,
    MatchConfig,
    SecurityConfig,
    WsFrame,
    WsInteraction,
    find_grpc_match,
    find_match,
    find_ws_match,
    process_body,
    scrub_grpc_interaction,
    scrub_interaction,
    scrub_ws_interaction,
)

LIMIT = 268435456


def http(uri="/a", status=200, method="GET"):
    return HttpInteraction(HttpRequest(method, uri), HttpResponse(status), "")


def grpc(method="M", status=0):
    return GrpcInteraction(GrpcRequest(method), GrpcResponse(status), "")


def ws(uri="wss://h", recorded_at=""):
    return WsInteraction(uri, recorded_at=recorded_at)


# (function, key, make(key, n), other key)
FINDERS = [
    ("find_match", lambda: (HttpRequest("GET", "/a"),), lambda i: http(status=200 + i),
     lambda: http(uri="/other"), lambda args: find_match(*args[:3], MatchConfig())),
    ("find_grpc_match", lambda: ("M",), lambda i: grpc(status=i), lambda: grpc("m"),
     lambda args: find_grpc_match(*args)),
    ("find_ws_match", lambda: ("wss://h",), lambda i: ws(recorded_at=str(i)),
     lambda: ws("wss://H"), lambda args: find_ws_match(*args)),
]


@pytest.mark.parametrize("name, key, make, other, call", FINDERS, ids=[f[0] for f in FINDERS])
@pytest.mark.parametrize("played, expected", [
    ([], 1),                          # no flags: all unplayed
    ([True], 1),                      # shorter than the list
    ([False, True, False], 2),        # the first unplayed match
    ([False, True, True], 1),         # every match played: the first match
    ([False, False, True, True, True], 1),  # longer than the list
    ((True, True, False), 2),
])
def test_find_replay_rule(name, key, make, other, call, played, expected):
    # index 0 does not match; 1 and 2 do.
    interactions = [other(), make(1), make(2)]
    result = call(key() + (interactions, played))
    assert result[0] == expected
    # the same call again gives the same answer: nothing was marked
    assert call(key() + (interactions, played)) == result
    assert result[1] == interactions[expected] and result[1] is not interactions[expected]


@pytest.mark.parametrize("name, key, make, other, call", FINDERS, ids=[f[0] for f in FINDERS])
def test_find_none(name, key, make, other, call):
    assert call(key() + ([], [])) is None
    assert call(key() + ([other()], [False])) is None


@pytest.mark.parametrize("call, note, message", [
    (lambda: find_match(HttpRequest("GET", "/"), [HttpRequest("GET", "/")], [], MatchConfig()),
     "interactions", "'HttpRequest' object is not an instance of 'HttpInteraction'"),
    (lambda: find_match(HttpRequest("GET", "/"), [http()], [1], MatchConfig()),
     "played", "'int' object is not an instance of 'bool'"),
    (lambda: find_match(HttpRequest("GET", "/"), [http()], "ab", MatchConfig()),
     "played", "Can't extract `str` to `Vec`"),
    (lambda: find_match(http(), [http()], [], MatchConfig()),
     "request", "'HttpInteraction' object is not an instance of 'HttpRequest'"),
    (lambda: find_match(HttpRequest("GET", "/"), [http()], [], SecurityConfig()),
     "config", "'SecurityConfig' object is not an instance of 'MatchConfig'"),
    (lambda: find_ws_match("wss://h", [http()], []),
     "interactions", "'HttpInteraction' object is not an instance of 'WsInteraction'"),
    (lambda: find_grpc_match(b"M", [grpc()], []),
     "method", "'bytes' object is not an instance of 'str'"),
    (lambda: find_ws_match(None, [], []), "uri", "'None' is not an instance of 'str'"),
])
def test_find_argument_errors(call, note, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_find_binding_errors():
    r = HttpRequest("GET", "/")
    with pytest.raises(TypeError) as info:
        find_match(request=r, interactions=[], played=[], config=MatchConfig(), extra=1)
    assert str(info.value) == "find_match() got an unexpected keyword argument 'extra'"
    with pytest.raises(TypeError) as info:
        find_grpc_match("M")
    assert str(info.value) == ("find_grpc_match() missing 2 required positional arguments: "
                               "'interactions' and 'played'")


def test_find_match_uri_only_scans_every_interaction():
    interactions = [http("/b"), http("/a", method="POST"), http("/a", method="PUT")]
    result = find_match(HttpRequest("GET", "/a"), interactions, [True, True],
                        MatchConfig(match_on=["uri"]))
    assert result[0] == 2


def test_find_leaves_arguments_unchanged():
    interactions = [http()]
    played = [True]
    find_match(HttpRequest("GET", "/a"), interactions, played, MatchConfig())
    assert played == [True] and interactions == [http()]


# ---- scrubbing ------------------------------------------------------------------------

def test_scrub_interaction_default_config():
    original = HttpInteraction(
        HttpRequest("POST", "https://h/p?token=abc&q=1#access_token=t",
                    headers={"Authorization": ["Bearer x"], "Accept": ["*/*"]},
                    body=Body("json", {"password": "p", "user": "u"})),
        HttpResponse(201, headers={"Set-Cookie": ["s=1"], "Content-Type": ["application/json"]},
                     body=Body("json", {"refresh_token": "r", "n": 1})),
        "2024-01-01T00:00:00Z")
    scrubbed = scrub_interaction(original, SecurityConfig())
    assert scrubbed.request.headers == {"Accept": ["*/*"]}
    assert scrubbed.request.uri == "https://h/p?token=[FILTERED]&q=1#access_token=[FILTERED]"
    assert scrubbed.request.body.content == {"password": "[FILTERED]", "user": "u"}
    assert scrubbed.response.headers == {"Content-Type": ["application/json"]}
    assert scrubbed.response.body.content == {"refresh_token": "[FILTERED]", "n": 1}
    assert scrubbed.response.status == 201
    assert scrubbed.recorded_at == "2024-01-01T00:00:00Z"
    # the argument keeps its secrets
    assert original.request.headers["Authorization"] == ["Bearer x"]
    assert original.request.body.content["password"] == "p"


def test_scrub_with_nothing_to_filter_gives_an_equal_copy():
    config = SecurityConfig()
    config.filter_headers = []
    config.filter_query_parameters = []
    config.body_scrub_patterns = []
    original = HttpInteraction(
        HttpRequest("GET", "/?token=1", headers={"authorization": ["x"]},
                    body=Body("json", {"password": "p"})), HttpResponse(200), "")
    scrubbed = scrub_interaction(original, config)
    assert scrubbed == original and scrubbed is not original


def test_scrub_custom_replacement_and_text_body():
    config = SecurityConfig(filter_headers=["X-Secret"], replacement="***")
    original = HttpInteraction(
        HttpRequest("POST", "/", headers={"x-secret": ["1"], "X-Ok": ["2"]},
                    body=Body("text", "user=u&password=hunter2")),
        HttpResponse(200), "")
    scrubbed = scrub_interaction(original, config)
    assert scrubbed.request.headers == {"X-Ok": ["2"]}
    assert "hunter2" not in scrubbed.request.body.content
    assert "***" in scrubbed.request.body.content


def test_scrub_grpc_interaction():
    original = GrpcInteraction(
        GrpcRequest("/s/M", metadata={"authorization": ["t"], "x-trace": ["1"]},
                    body=Body("binary", b"\x0a\x01")),
        GrpcResponse(0, metadata={"set-cookie": ["c"]}),
        "t0", json_debug={"request": {"api_key": "k", "id": 3}})
    scrubbed = scrub_grpc_interaction(original, SecurityConfig())
    assert scrubbed.request.metadata == {"x-trace": ["1"]}
    assert scrubbed.response.metadata == {}
    assert scrubbed.json_debug == {"request": {"api_key": "[FILTERED]", "id": 3}}
    assert scrubbed.request.body == Body("binary", b"\x0a\x01")
    assert (scrubbed.request.method, scrubbed.response.status_code, scrubbed.recorded_at) == \
        ("/s/M", 0, "t0")
    assert original.json_debug["request"]["api_key"] == "k"


def test_scrub_ws_interaction():
    close_body = b"\x03\xe8" + b'{"password":"p"}'
    original = WsInteraction(
        "wss://h/s?apikey=k&x=1", headers={"Cookie": ["c"], "Origin": ["o"]},
        frames=[WsFrame("send", "text", Body("json", {"access_token": "t"}), 5),
                WsFrame("recv", "close", Body("binary", close_body), 9)],
        recorded_at="r")
    scrubbed = scrub_ws_interaction(original, SecurityConfig())
    assert scrubbed.uri == "wss://h/s?apikey=[FILTERED]&x=1"
    assert scrubbed.headers == {"Origin": ["o"]}
    first, close = scrubbed.frames
    assert first.body.content == {"access_token": "[FILTERED]"}
    assert (first.direction, first.frame_type, first.offset_ms) == ("send", "text", 5)
    assert close.body.body_type == "binary"
    assert close.body.content[:2] == b"\x03\xe8"
    assert b"[FILTERED]" in close.body.content and b'"p"' not in close.body.content
    assert original.frames[1].body.content == close_body


@pytest.mark.parametrize("function, wrong, expected", [
    (scrub_interaction, GrpcInteraction(GrpcRequest("M"), GrpcResponse(0), ""), "HttpInteraction"),
    (scrub_grpc_interaction, WsInteraction("u"), "GrpcInteraction"),
    (scrub_ws_interaction, "u", "WsInteraction"),
])
def test_scrub_wrong_interaction(function, wrong, expected):
    with pytest.raises(TypeError) as info:
        function(wrong, SecurityConfig())
    assert str(info.value).endswith(f"is not an instance of '{expected}'")
    assert info.value.__notes__ == ["while processing 'interaction'"]


def test_scrub_wrong_config():
    with pytest.raises(TypeError) as info:
        scrub_interaction(http(), MatchConfig())
    assert str(info.value) == "'MatchConfig' object is not an instance of 'SecurityConfig'"
    assert info.value.__notes__ == ["while processing 'config'"]


# ---- process_body ------------------------------------------------------------------------

JSON_BYTES = b'{"a": [1, 2.5, "x"]}'
JSON_VALUE = {"a": [1, 2.5, "x"]}
LIGATURE_JSON = '{"k": "\ufb01"}'.encode()


def raw_deflate(data):
    compressor = zlib.compressobj(wbits=-15)
    return compressor.compress(data) + compressor.flush()


@pytest.mark.parametrize("args, body_type, content", [
    # no bytes: none, whatever else is given
    ((b"",), "none", None),
    ((b"", "application/json", "gzip"), "none", None),
    ((b"", None, "compress"), "none", None),
    ((bytearray(),), "none", None),
    # JSON detection by content type
    ((JSON_BYTES, "application/json"), "json", JSON_VALUE),
    ((JSON_BYTES, "Application/JSON; charset=utf-8"), "json", JSON_VALUE),
    ((JSON_BYTES, "application/problem+json"), "json", JSON_VALUE),
    ((JSON_BYTES, "text/plain"), "text", JSON_BYTES.decode()),
    ((JSON_BYTES,), "json", JSON_VALUE),
    ((b"{not json", "application/json"), "text", "{not json"),
    ((b"plain words",), "text", "plain words"),
    ((b"12",), "json", 12),
    # NFKC: after JSON parsing when the type names JSON, before it otherwise
    ((LIGATURE_JSON, "application/json"), "json", {"k": "\ufb01"}),
    ((LIGATURE_JSON,), "json", {"k": "fi"}),
    (("\ufb01le".encode(), "text/plain"), "text", "file"),
    # not UTF-8: binary
    ((b"\xff\xfe\x00", "application/json"), "binary", b"\xff\xfe\x00"),
    ((gzip.compress(b"\xff\x00"), "text/plain", "gzip"), "binary", b"\xff\x00"),
    # encodings
    ((gzip.compress(JSON_BYTES), "application/json", "gzip"), "json", JSON_VALUE),
    ((gzip.compress(JSON_BYTES), None, "x-gzip"), "json", JSON_VALUE),
    ((gzip.compress(b"hi"), "text/plain", " GZip "), "text", "hi"),
    ((zlib.compress(b"hi"), "text/plain", "deflate"), "text", "hi"),
    ((raw_deflate(b"hi"), "text/plain", "deflate"), "text", "hi"),
    ((b"hi", "text/plain", "identity"), "text", "hi"),
    ((b"hi", "text/plain", ""), "text", "hi"),
    # no encoding: the limit does not apply
    ((b"x" * 100, "text/plain", None, 10), "text", "x" * 100),
    ((b"x" * 10, "text/plain", "identity", 10), "text", "x" * 10),
    ((gzip.compress(b"y" * 10), "text/plain", "gzip", 10), "text", "y" * 10),
    ([104, 105], "text", "hi"),
])
def test_process_body(args, body_type, content):
    if isinstance(args, list):
        body = process_body(args)
    else:
        body = process_body(*args)
    assert (body.body_type, body.content) == (body_type, content), args


@pytest.mark.parametrize("args, message", [
    ((b"x" * 11, None, "identity", 10), "identity body exceeds the 10 byte decompression limit"),
    ((gzip.compress(b"x" * 11), None, "gzip", 10), "gzip body exceeds the 10 byte decompression limit"),
    ((zlib.compress(b"x" * 11), None, "deflate", 10),
     "deflate body exceeds the 10 byte decompression limit"),
    ((b"abc", None, "compress"), "unsupported content-encoding: compress"),
    ((b"abc", None, "GZIP, br"), "unsupported content-encoding: gzip, br"),
    ((b"garbage", None, "gzip"), "gzip decompression error: invalid gzip header"),
    ((b"abc", None, "br"), "brotli decompression error: Invalid Data"),
])
def test_process_body_errors(args, message):
    with pytest.raises(ValueError) as info:
        process_body(*args)
    assert str(info.value) == "decompression failed: " + message


def test_process_body_default_limit():
    # 256 MiB by default: a body just above it would need that much memory,
    # so check the default through a small explicit limit and a None one.
    small = gzip.compress(b"z" * 1000)
    assert process_body(small, None, "gzip", None).content == "z" * 1000
    assert process_body(small, content_encoding="gzip", max_decompressed=LIMIT).content == "z" * 1000


@pytest.mark.parametrize("kwargs, error, note, message", [
    ({"raw_bytes": "abc"}, TypeError, "raw_bytes", "Can't extract `str` to `Vec`"),
    ({"raw_bytes": 5}, TypeError, "raw_bytes", "'int' object is not an instance of 'Sequence'"),
    ({"raw_bytes": [256]}, OverflowError, "raw_bytes", None),
    ({"raw_bytes": b"x", "max_decompressed": -1}, OverflowError, "max_decompressed", None),
    ({"raw_bytes": b"x", "max_decompressed": 2 ** 64}, OverflowError, "max_decompressed", None),
    ({"raw_bytes": b"x", "max_decompressed": 1.5}, TypeError, "max_decompressed", None),
    ({"raw_bytes": b"x", "content_type": b"text/plain"}, TypeError, "content_type",
     "'bytes' object is not an instance of 'str'"),
    ({"raw_bytes": b"x", "content_encoding": 1}, TypeError, "content_encoding",
     "'int' object is not an instance of 'str'"),
])
def test_process_body_argument_errors(kwargs, error, note, message):
    with pytest.raises(error) as info:
        process_body(**kwargs)
    if message is not None:
        assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_process_body_binding():
    with pytest.raises(TypeError) as info:
        process_body(b"", 1, 2, 3, 4)
    assert str(info.value) == "process_body() takes from 1 to 4 positional arguments but 5 were given"


def test_process_body_releases_the_interpreter():
    # A large gzip body takes a while to decode and normalise (the ligature
    # U+FB01 becomes "fi" under NFKC). A Python thread records timestamps all
    # along; it can only run Python code inside the call when the call has
    # let go of the interpreter, so samples from the middle of the call prove
    # the release.
    text = "\ufb01 x" * 4_000_000
    raw = gzip.compress(text.encode(), compresslevel=1)
    stop = threading.Event()
    started = threading.Event()
    samples = []

    def sample():
        started.set()
        while not stop.is_set():
            samples.append(time.perf_counter())

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        started.wait()
        begin = time.perf_counter()
        body = process_body(raw, "text/plain", "gzip")
        end = time.perf_counter()
    finally:
        stop.set()
        sampler.join()
    assert body.body_type == "text" and body.content == "fi x" * 4_000_000
    margin = (end - begin) * 0.25
    inside = [t for t in samples if begin + margin < t < end - margin]
    assert end - begin > 0.02, "the body should take long enough to observe"
    assert inside, "no Python code ran while process_body was decoding"


# ---- namespace and signatures -------------------------------------------------------------

def test_all_lists_the_nineteen_names_in_order():
    import tavrolink._core as core
    assert core.__all__ == [
        "Body", "HttpRequest", "HttpResponse", "HttpInteraction", "GrpcRequest", "GrpcResponse",
        "GrpcInteraction", "WsFrame", "WsInteraction", "Cassette", "MatchConfig", "find_match",
        "find_grpc_match", "find_ws_match", "SecurityConfig", "scrub_interaction",
        "scrub_grpc_interaction", "scrub_ws_interaction", "process_body",
    ]
    for name in core.__all__:
        assert getattr(core, name).__module__ == "tavrolink._core"


@pytest.mark.parametrize("function, signature, doc_start", [
    (find_match, "(request, interactions, played, config)", "Prefer [`Cassette::take_match`]"),
    (find_grpc_match, "(method, interactions, played)",
     "Find a gRPC interaction by method. Prefer `Cassette.take_grpc_match`."),
    (find_ws_match, "(uri, interactions, played)",
     "Find a WebSocket interaction by URI. Prefer `Cassette.take_ws_match`."),
    (scrub_interaction, "(interaction, config)",
     "Strip filtered headers, query parameters, and body fields from an interaction."),
    (scrub_grpc_interaction, "(interaction, config)",
     "Strip filtered metadata and `json_debug` fields from a gRPC interaction."),
    (scrub_ws_interaction, "(interaction, config)",
     "Strip filtered handshake headers and frame-body fields from a WebSocket interaction."),
    (process_body, "(raw_bytes, content_type=None, content_encoding=None, max_decompressed=None)",
     "Process raw response bytes into a structured Body.\n\nThe GIL is released"),
])
def test_function_signatures(function, signature, doc_start):
    assert function.__text_signature__ == signature
    assert function.__doc__.startswith(doc_start)
    assert function.__self__.__name__ == "tavrolink._core"
