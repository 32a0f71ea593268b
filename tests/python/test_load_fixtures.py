"""Cassettes written by other record-and-replay tools load with the right
method, uri, status, headers and body. The vcrpy_*.yaml files were recorded
by vcrpy against a local server (data/record_vcr_fixtures.py re-records
them); ruby_vcr_style.yaml is hand-written in the layout of Ruby's VCR."""
import gzip
import json
import os

import pytest

from tavrolink._core import Body, Cassette

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
BASE = "http://127.0.0.1:38123"
SERVER_HEADERS = {"Date": ["Mon, 06 May 2024 10:00:00 GMT"], "Server": ["fixture-server/1.0"]}
UNICODE_TEXT = "h\u00e9llo w\u00f6rld \u2713 \u65e5\u672c\u8a9e \U0001f600\n"


def load(name):
    c = Cassette.load(os.path.join(DATA, name))
    assert c.played_indices == [False] * len(c) and not c.recording
    return c


def request_headers(extra=None):
    headers = {"Connection": ["close"], "Host": ["127.0.0.1:38123"],
               "User-Agent": ["Python-urllib/3.11"]}
    headers.update(extra or {})
    return headers


def test_vcrpy_gzip_and_binary_bodies_load_as_their_bytes():
    c = load("vcrpy_gzip_binary.yaml")
    assert c.version == 1 and len(c) == 2
    gz, binary = c.interactions
    assert (gz.request.method, gz.request.uri) == ("GET", BASE + "/gzip-json")
    assert gz.request.headers == request_headers({"Accept-Encoding": ["gzip"]})
    assert gz.request.body == Body("none")
    assert gz.response.status == 200
    assert gz.response.headers == {"Content-Encoding": ["gzip"], "Content-Length": ["80"],
                                   "Content-Type": ["application/json"], **SERVER_HEADERS}
    assert gz.response.body.body_type == "binary"
    assert json.loads(gzip.decompress(gz.response.body.content)) == {
        "user": "ada", "roles": ["admin", "dev"], "active": True, "count": 3}
    assert binary.response.body == Body("binary", bytes(range(256)))
    assert binary.response.headers["Content-Type"] == ["application/octet-stream"]
    assert gz.recorded_at == "" and binary.recorded_at == ""


def test_vcrpy_repeated_headers_unicode_text_and_empty_body():
    c = load("vcrpy_headers_text.yaml")
    cookies, unicode, empty = c.interactions
    assert cookies.response.headers["Set-Cookie"] == ["a=1; Path=/", "b=2; Path=/"]
    assert cookies.response.headers["X-Trace"] == ["first", "second"]
    assert cookies.response.body == Body("text", "two cookies")
    assert unicode.request.headers == request_headers({"Accept-Language": ["de"]})
    assert unicode.response.body == Body("text", UNICODE_TEXT)
    assert unicode.response.headers["Content-Type"] == ["text/plain; charset=utf-8"]
    assert (empty.response.status, empty.response.body) == (204, Body("none"))
    assert empty.response.headers == {"Content-Length": ["0"], **SERVER_HEADERS}


def test_vcrpy_redirect_and_json_post():
    c = load("vcrpy_redirect_post.yaml")
    redirect, target, post = c.interactions
    assert (redirect.request.uri, redirect.response.status) == (BASE + "/redirect", 302)
    assert redirect.response.headers["Location"] == ["/unicode"]
    assert redirect.response.body == Body("none")
    assert (target.request.uri, target.response.status) == (BASE + "/unicode", 200)
    assert (post.request.method, post.request.uri) == ("POST", BASE + "/echo")
    assert post.request.body == Body("json", {"name": "ada"})
    assert post.response.body == Body("json", {"name": "ada"})
    assert post.response.status == 201


def test_ruby_style_cassette():
    c = load("ruby_vcr_style.yaml")
    assert c.version == 1 and len(c) == 3
    get, post, missing = c.interactions
    assert (get.request.method, get.request.uri) == ("get", "https://api.example.com/v1/items?page=2")
    assert get.request.body == Body("none")
    assert get.request.headers["Accept"] == ["*/*"]
    assert get.response.status == 200
    assert get.response.headers == {
        "Content-Type": ["application/json; charset=utf-8"], "Content-Length": ["27"],
        "X-Request-Id": ["abc-123"], "Vary": ["Accept-Encoding", "Origin"]}
    assert get.response.body == Body("json", {"items": [1, 2], "next": None})
    assert get.recorded_at == "Mon, 06 May 2024 10:00:00 GMT"
    assert post.request.body == Body("text", "name=widget&size=2")
    assert post.response.status == 201
    assert gzip.decompress(post.response.body.content) == b'{"ok":true}'
    assert missing.request.headers == {}
    assert missing.response.status == 404
    assert missing.response.headers == {"Content-Type": ["text/plain"]}
    assert missing.response.body == Body("text", "h\u00e9llo from ruby")


@pytest.mark.parametrize("name", ["vcrpy_gzip_binary.yaml", "vcrpy_headers_text.yaml",
                                  "vcrpy_redirect_post.yaml", "ruby_vcr_style.yaml"])
def test_foreign_cassette_saved_again_loads_back_equal(tmp_path, name):
    c = load(name)
    path = str(tmp_path / "again.yaml")
    c.save(path)
    back = Cassette.load(path)
    assert back.interactions == c.interactions
