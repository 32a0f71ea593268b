"""Cassette.load of TOML files: save then load gives equal interactions and
the same bytes when saved again; the reader's errors arrive as ValueError."""
import random

import pytest

from tavrolink._core import (Body, Cassette, HttpInteraction, HttpRequest, HttpResponse,
                             MatchConfig)

TEXTS = ["", "plain", 'say "hi"', "it's", "back\\slash", "line\nfeed", "\n", "'''", '"""',
         "tab\tand\r\ncrlf", "ctl\x01\x7f", "caf\u00e9 \u20ac \U0001F600", "\x1b["]
NAMES = ["Accept", "", ":authority", "with space", 'q"uote', "it's", "caf\u00e9"]


def json_value(rng, depth=0):
    kind = rng.randrange(6 if depth > 2 else 8)
    if kind == 0:
        return None
    if kind == 1:
        return rng.random() < 0.5
    if kind == 2:
        return rng.randrange(-10**6, 2**63)
    if kind == 3:
        return rng.random() * 1e6 - 5e5
    if kind in (4, 5):
        return rng.choice(TEXTS)
    if kind == 6:
        return [json_value(rng, depth + 1) for _ in range(rng.randrange(4))]
    return {rng.choice(TEXTS): json_value(rng, depth + 1) for _ in range(rng.randrange(4))}


def body(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return Body("json", {"v": json_value(rng)})
    if kind == 1:
        return Body("text", rng.choice(TEXTS))
    if kind == 2:
        return Body("binary", bytes(rng.randrange(256) for _ in range(rng.randrange(12))))
    return None


def headers(rng):
    return {rng.choice(NAMES): [rng.choice(TEXTS) for _ in range(rng.randrange(3))]
            for _ in range(rng.randrange(4))}


def interaction(rng):
    return HttpInteraction(
        HttpRequest(rng.choice(["GET", "POST", "caf\u00e9"]), rng.choice(TEXTS),
                    headers=headers(rng), body=body(rng)),
        HttpResponse(rng.choice([0, 200, 404, 65535]), headers=headers(rng), body=body(rng)),
        rng.choice(["", "2024-01-01T00:00:00Z", "line\nfeed"]))


@pytest.mark.parametrize("seed", range(20))
def test_save_then_load(tmp_path, seed):
    rng = random.Random(seed)
    c = Cassette()
    c.interactions = [interaction(rng) for _ in range(rng.randrange(6))]
    first = tmp_path / "first.toml"
    c.save(str(first))
    loaded = Cassette.load(str(first))
    assert loaded.interactions == c.interactions
    assert loaded.version == c.version
    second = tmp_path / "second.TOML"
    loaded.save(str(second))
    assert second.read_bytes() == first.read_bytes()
    assert Cassette.load(str(second)).interactions == c.interactions


def test_load_minimal_and_byte_order_mark(tmp_path):
    for text in ["version = 7\n", "\ufeffversion = 7\ninteractions = []\n"]:
        path = tmp_path / "c.toml"
        path.write_text(text, encoding="utf-8")
        c = Cassette.load(str(path))
        assert c.version == 7
        assert c.interactions == []


def test_loaded_interactions_are_unplayed(tmp_path):
    path = tmp_path / "c.toml"
    path.write_text('version = 1\ninteractions = [{request = ["GET", "/"], '
                    'response = {status = 0x1F4}}]\n', encoding="utf-8")
    c = Cassette.load(str(path))
    index, found = c.take_match(HttpRequest("GET", "/"), MatchConfig())
    assert index == 0
    assert found.response.status == 500
    assert found.request.body == Body("none")


@pytest.mark.parametrize("text, message", [
    ("", "TOML parse error: TOML parse error at line 1, column 1\n  |\n1 | \n  | ^\n"
         "missing field `version`\n"),
    ("version = 1\nversion = 2\n", "TOML parse error: TOML parse error at line 2, column 1\n"
                                   "  |\n2 | version = 2\n  | ^^^^^^^\nduplicate key\n"),
    ('version = 1\n[[interactions]]\nrequest = ["GET", "/", {}, "binary", "0G"]\n'
     "response = [200]\n",
     "invalid TOML request body in interaction 0: invalid binary content: invalid digit found "
     "in string"),
])
def test_load_errors(tmp_path, text, message):
    path = tmp_path / "c.toml"
    path.write_text(text, encoding="utf-8")
    with pytest.raises(ValueError) as info:
        Cassette.load(str(path))
    assert str(info.value) == message
