"""Cassette.save: YAML and TOML files, order and mode, errors, and the
shared borrow held while the interpreter is released."""
import os
import stat
import threading
import time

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


def http(uri, status=200, body=None, recorded_at="t"):
    return HttpInteraction(HttpRequest("GET", uri, headers={"Accept": ["application/json"]}),
                           HttpResponse(status, body=body), recorded_at)


def two_http():
    c = Cassette()
    c.add_interaction(http("/first", 200, Body("json", {"a": 1}), "t1"))
    c.add_interaction(http("/second", 201, Body("binary", b"\x00\xff"), "t2"))
    return c


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


@pytest.mark.parametrize("name", ["c.yaml", "c.yml", "c", "c.json"])
def test_save_yaml(tmp_path, name):
    path = tmp_path / name
    two_http().save(str(path))
    text = read(path)
    lines = text.splitlines()
    assert lines[0] == "version: 1"
    assert "interactions:" in lines
    assert "    uri: /first" in lines and "    uri: /second" in lines
    assert lines.index("    uri: /first") < lines.index("    uri: /second")
    assert "      content: 00ff" in lines or '      content: "00ff"' in lines
    assert "  recorded_at: t1" in lines


@pytest.mark.parametrize("name", ["c.toml", "c.TOML", "c.Toml"])
def test_save_toml(tmp_path, name):
    path = tmp_path / name
    two_http().save(str(path))
    lines = read(path).splitlines()
    assert lines[0] == "version = 1"
    assert lines.count("[[interactions]]") == 2
    assert 'uri = "/first"' in lines
    assert 'body_type = "binary"' in lines and 'body_content = "00ff"' in lines
    assert "body_content = '{\"a\":1}'" in lines


@pytest.mark.parametrize("suffix, marker", [(".yaml", "    uri: "), (".toml", "uri = ")])
def test_save_order(tmp_path, suffix, marker):
    path = tmp_path / ("c" + suffix)
    two_http().save(str(path), order=[1, 0])
    uris = [line for line in read(path).splitlines() if line.startswith(marker)]
    assert ["second" in uris[0], "first" in uris[1]] == [True, True]
    # None and no argument both mean stored order.
    two_http().save(str(path), order=None, mode=None)
    uris = [line for line in read(path).splitlines() if line.startswith(marker)]
    assert "first" in uris[0]


@pytest.mark.parametrize("order, message", [
    ([], "order covers 0 of 2 interactions"),
    ([0], "order covers 1 of 2 interactions"),
    ([0, 0], "interaction index 0 appears more than once"),
    ([0, 2], "interaction index 2 out of range for 2 interactions"),
    ([0, 1, 1], "interaction index 1 appears more than once"),
    ([5, 0, 1], "interaction index 5 out of range for 2 interactions"),
])
def test_save_order_errors(tmp_path, order, message):
    path = tmp_path / "c.yaml"
    with pytest.raises(ValueError) as info:
        two_http().save(str(path), order=order)
    assert str(info.value) == message
    assert not path.exists()


@pytest.mark.parametrize("kind", ["grpc", "ws"])
def test_toml_refuses_grpc_and_websocket(tmp_path, kind):
    c = two_http()
    if kind == "grpc":
        c.add_grpc_interaction(GrpcInteraction(GrpcRequest("M"), GrpcResponse(0), ""))
    else:
        c.add_ws_interaction(WsInteraction("wss://h", frames=[
            WsFrame("send", "text", Body("text", "x"))]))
    with pytest.raises(ValueError, match="TOML") as info:
        c.save(str(tmp_path / "c.toml"))
    assert "gRPC or WebSocket" in str(info.value)
    assert not (tmp_path / "c.toml").exists()
    c.save(str(tmp_path / "c.yaml"))  # YAML stores all three kinds
    text = read(tmp_path / "c.yaml")
    assert ("grpc_interactions:" if kind == "grpc" else "ws_interactions:") in text


def nested_list(levels):
    value = 1
    for _ in range(levels):
        value = [value]
    return value


# A TOML load reads body_content with the JSON reader, which takes at most
# 127 levels: a save takes exactly what a load reads back.
@pytest.mark.parametrize("where", ["request", "response"])
def test_toml_save_refuses_json_bodies_the_load_would_refuse(tmp_path, where):
    def cassette(levels):
        body = Body("json", nested_list(levels))
        c = two_http()
        if where == "request":
            c.add_interaction(HttpInteraction(HttpRequest("POST", "/deep", body=body),
                                              HttpResponse(200), "t3"))
        else:
            c.add_interaction(http("/deep", 200, body, "t3"))
        return c

    path = tmp_path / "c.toml"
    deepest = cassette(127)
    deepest.save(str(path))
    assert Cassette.load(str(path)).interactions == deepest.interactions
    before = read(path)
    with pytest.raises(ValueError) as info:
        cassette(128).save(str(path))
    assert str(info.value) == (
        f"TOML serialize error: the {where} body of interaction 2 would exceed the "
        "reader's limit of 127 nesting levels")
    assert read(path) == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["c.toml"]
    with pytest.raises(ValueError):
        cassette(128).save(str(tmp_path / "new.toml"))
    assert not (tmp_path / "new.toml").exists()


def test_save_creates_parents_and_sets_mode(tmp_path):
    path = tmp_path / "a" / "b" / "c.yaml"
    two_http().save(str(path), mode=0o600)
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    # without a mode, the replaced file keeps its mode
    os.chmod(path, 0o640)
    two_http().save(str(path))
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o640


def test_save_replaces_the_target(tmp_path):
    path = tmp_path / "c.yaml"
    path.write_text("old contents\n")
    Cassette().save(str(path))
    assert read(path).startswith("version: 1")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["c.yaml"]


@pytest.mark.parametrize("kwargs, error, note", [
    ({"path": None}, TypeError, "path"),
    ({"order": "01"}, TypeError, "order"),
    ({"order": [-1, 0]}, OverflowError, "order"),
    ({"mode": -1}, OverflowError, "mode"),
    ({"mode": 2 ** 32}, OverflowError, "mode"),
    ({"mode": "600"}, TypeError, "mode"),
])
def test_save_argument_errors(tmp_path, kwargs, error, note):
    arguments = {"path": str(tmp_path / "c.yaml")}
    arguments.update(kwargs)
    with pytest.raises(error) as info:
        two_http().save(**arguments)
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_save_refuses_path_objects(tmp_path):
    with pytest.raises(TypeError, match="'PosixPath' object is not an instance of 'str'"):
        Cassette().save(tmp_path / "c.yaml")


def test_save_io_errors(tmp_path):
    blocker = tmp_path / "file"
    blocker.write_text("")
    with pytest.raises(OSError, match="^mkdir error: ") as info:
        Cassette().save(str(blocker / "sub" / "c.yaml"))
    assert type(info.value) is OSError
    with pytest.raises(OSError, match="^rename error: "):
        Cassette().save(str(tmp_path))  # a directory cannot be replaced by a file


def test_save_leaves_the_cassette_unchanged(tmp_path):
    c = two_http()
    c.mark_played(1)
    c.save(str(tmp_path / "c.yaml"))
    assert c.played_indices == [False, True] and len(c) == 2


# ---- borrows --------------------------------------------------------------------------

@pytest.mark.parametrize("name, writer", [
    ("take_match", lambda c: c.take_match(HttpRequest("GET", "/first"), MatchConfig())),
    ("add_interaction", lambda c: c.add_interaction(http("/x"))),
    ("mark_played", lambda c: c.mark_played(0)),
    ("set recording", lambda c: setattr(c, "recording", True)),
])
def test_writers_refused_during_save(tmp_path, name, writer):
    c = two_http()
    with pytest.raises(RuntimeError) as info:
        c.save(str(tmp_path / "c.yaml"), order=IterCallsBack(lambda: writer(c), [0, 1]))
    assert str(info.value) == "Already borrowed"
    assert c.played_indices == [False, False] and len(c) == 2
    assert not (tmp_path / "c.yaml").exists()


def test_readers_and_saves_allowed_during_save(tmp_path):
    c = two_http()
    seen = []

    def read_and_save():
        seen.append((len(c), repr(c), c.output_order()))
        c.save(str(tmp_path / "inner.yaml"))

    c.save(str(tmp_path / "c.yaml"), order=IterCallsBack(read_and_save, [0, 1]))
    assert seen == [(2, "Cassette(version=1, http=2, grpc=0, ws=0)", [0, 1])]
    assert read(tmp_path / "inner.yaml") == read(tmp_path / "c.yaml")


def test_save_in_thread_releases_interpreter_and_keeps_shared_borrow(tmp_path):
    # While one thread saves a large cassette, another keeps trying a take
    # and len(): the take is refused with "Already borrowed" while the save
    # runs, len() goes on, and both can only run because the save let go of
    # the interpreter.
    c = Cassette()
    body = Body("text", "x" * 2000)
    c.interactions = [http(f"/item/{i}", 200, body) for i in range(5000)]
    request = HttpRequest("GET", "/no-such-uri")
    config = MatchConfig()
    saving = threading.Event()
    stop = threading.Event()
    outcomes = []

    def probe():
        saving.wait()
        while not stop.is_set():
            try:
                c.take_match(request, config)
                outcomes.append("took")
            except RuntimeError as error:
                outcomes.append(str(error))
            outcomes.append(("len", len(c)))

    prober = threading.Thread(target=probe)
    prober.start()
    try:
        saving.set()
        time.sleep(0.005)
        c.save(str(tmp_path / "big.yaml"))
        stop.set()
    finally:
        stop.set()
        prober.join()
    assert "Already borrowed" in outcomes
    assert ("len", 5000) in outcomes
    assert read(tmp_path / "big.yaml").count("  recorded_at: t") == 5000
