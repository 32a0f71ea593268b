"""Cassette.load of YAML texts: what a loaded cassette holds, what the
writer saved coming back equal, and the reader's refusals as exceptions."""
import time

import pytest

from tavrolink._core import Body, Cassette

from test_load import JSON_NULL, sample_cassette, write_text


def loads(tmp_path, text, name="c.yaml"):
    return Cassette.load(write_text(tmp_path / name, text))


def fails(tmp_path, text):
    with pytest.raises(ValueError) as e:
        loads(tmp_path, text)
    msg = e.value.args[0]
    assert msg.startswith("YAML parse error: ")
    return msg


class TestLoaded:
    def test_saved_cassette_loads_back_equal_and_unplayed(self, tmp_path):
        c = sample_cassette()
        c.recording = True
        c.mark_played(0)
        path = str(tmp_path / "c.yaml")
        c.save(path)
        back = Cassette.load(path)
        assert back.version == 3
        assert back.recording is False
        assert back.interactions == c.interactions
        assert back.grpc_interactions == c.grpc_interactions
        assert back.ws_interactions == c.ws_interactions
        assert back.played_indices == [False, False]
        assert back.grpc_played == [False] and back.ws_played == [False]
        assert back.unplayed_count == 2

    def test_saving_the_loaded_cassette_gives_the_same_bytes(self, tmp_path):
        first = tmp_path / "a.yaml"
        sample_cassette().save(str(first))
        second = tmp_path / "b.yaml"
        Cassette.load(str(first)).save(str(second))
        assert first.read_bytes() == second.read_bytes()

    def test_json_null_bodies_of_grpc_and_ws_come_back_as_json_null(self, tmp_path):
        path = str(tmp_path / "c.yaml")
        sample_cassette().save(path)
        back = Cassette.load(path)
        assert back.grpc_interactions[0].response.body == JSON_NULL
        assert back.ws_interactions[0].frames[1].body == JSON_NULL

    def test_loaded_cassette_replays(self, tmp_path):
        from tavrolink._core import HttpRequest, MatchConfig
        path = str(tmp_path / "c.yaml")
        sample_cassette().save(path)
        back = Cassette.load(path)
        index, hit = back.take_match(HttpRequest("get", "https://example.com/a?b=1"),
                                     MatchConfig())
        assert index == 0 and hit.response.status == 200
        assert back.played_indices == [True, False]

    @pytest.mark.parametrize("text", ["~\n", "null\n", "NULL\n", "", "{}\n", "\ufeff~\n"])
    def test_null_or_empty_root_mapping_is_an_empty_cassette(self, tmp_path, text):
        if text == "":
            assert "unexpected end of input" in fails(tmp_path, text)
            return
        c = loads(tmp_path, text)
        assert (c.version, len(c), c.grpc_interactions, c.ws_interactions) == (1, 0, [], [])

    def test_keyword_and_instance_calls(self, tmp_path):
        path = write_text(tmp_path / "c.yaml", "~\n")
        assert len(Cassette.load(path=path)) == 0
        assert len(Cassette().load(path)) == 0

    def test_repr_of_loaded(self, tmp_path):
        c = loads(tmp_path, "version: 7\ninteractions: []\n")
        assert repr(c) == "Cassette(version=7, http=0, grpc=0, ws=0)"


class TestRefusals:
    @pytest.mark.parametrize("text, needle", [
        ("[]\n", "expected mapping start"),
        ("'null'\n", "expected mapping start"),
        ("a: 1\n---\nb: 2\n", "multiple YAML documents detected"),
        ("interactions: {}\n", "expected sequence start"),
        ("interactions:\n- ~\n", "missing field `request`"),
        ("interactions:\n- request: ~\n  response: ~\n", "missing field `method`"),
        ("interactions:\n- request: {method: GET, uri: /}\n", "missing field `response`"),
        ("interactions:\n- request: {method: GET, uri: /}\n  response: {status: 70000}\n",
         "invalid status number"),
        ("interactions:\n- request: {method: GET, uri: /}\n  response: {status: {message: OK}}\n",
         "VCR status missing 'code' field"),
        ("version: 1\nversion: 2\n", "duplicate mapping key: version"),
        ("version: -1\n", "u32"),
        ("grpc_interactions:\n- request: {method: m}\n  response: {status_code: x}\n",
         "invalid u32"),
        ("ws_interactions:\n- uri: u\n  frames:\n  - {direction: send}\n",
         "missing field `frame_type`"),
    ])
    def test_reader_errors_are_value_errors_with_the_texts(self, tmp_path, text, needle):
        assert needle in fails(tmp_path, text)

    def test_deep_nesting_is_refused_quickly(self, tmp_path):
        text = "interactions: " + "[" * 100000 + "]" * 100000 + "\n"
        start = time.monotonic()
        fails(tmp_path, text)
        assert time.monotonic() - start < 5

    def test_alias_bomb_is_refused_quickly(self, tmp_path):
        lines = ["a0: &a0 [x, x, x, x, x, x, x, x, x, x]"]
        for i in range(1, 12):
            prev = f"*a{i - 1}"
            lines.append(f"a{i}: &a{i} [{', '.join([prev] * 10)}]")
        start = time.monotonic()
        msg = fails(tmp_path, "\n".join(lines) + "\n")
        assert time.monotonic() - start < 5
        assert "budget breached" in msg or "alias" in msg

    def test_too_many_nodes_is_refused(self, tmp_path):
        text = "x: [" + ", ".join(["1"] * 260000) + "]\n"
        assert "budget breached" in fails(tmp_path, text)

    def test_many_tag_directives_are_refused_by_the_budget(self, tmp_path):
        tags = "".join(f"%TAG !t{i}! tag:example.com,2024:\n" for i in range(40000))
        msg = fails(tmp_path, "\ufeff" + tags + "--- {}\n")
        assert msg.startswith("YAML parse error: budget breached: directives 101 exceeds the "
                              "limit of 100 at line 101 column 1")
        few = "".join(f"%TAG !t{i}! tag:example.com,2024:\n" for i in range(100))
        assert loads(tmp_path, few + "--- {}\n").interactions == []

    def test_every_truncation_of_a_cassette_loads_or_raises_value_error(self, tmp_path):
        path = tmp_path / "full.yaml"
        sample_cassette().save(str(path))
        data = path.read_bytes()
        cut_path = tmp_path / "cut.yaml"
        for end in range(0, len(data), 7):
            piece = data[:end]
            try:
                piece.decode("utf-8")
            except UnicodeDecodeError:
                continue
            cut_path.write_bytes(piece)
            try:
                Cassette.load(str(cut_path))
            except ValueError as e:
                assert e.args[0].startswith("YAML parse error: ")
