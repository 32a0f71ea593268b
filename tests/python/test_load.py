"""Cassette.load: finding and reading the file, the exceptions it raises,
format dispatch by extension, and what a loaded cassette holds."""
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

from tavrolink._core import (
    Body,
    Cassette,
    GrpcInteraction,
    GrpcRequest,
    GrpcResponse,
    HttpInteraction,
    HttpRequest,
    HttpResponse,
    WsFrame,
    WsInteraction,
    process_body,
)

# Body("json", None) is refused (content is required), so a JSON null body
# comes from body processing.
JSON_NULL = process_body(b"null", "application/json")

# A text that neither format reads, so the prefix of the message tells which
# reader was asked.
UNREADABLE = "[[[\n"


def write_text(path, text):
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return str(path)


def sample_cassette():
    c = Cassette()
    c.version = 3
    c.add_interaction(HttpInteraction(
        HttpRequest("GET", "https://example.com/a?b=1", headers={"Accept": ["*/*"]}),
        HttpResponse(200, headers={"Content-Type": ["application/json"]},
                     body=Body("json", {"ok": True, "n": [1, -2, 1.5, None, "x"]})),
        "2024-05-01T10:00:00Z"))
    c.add_interaction(HttpInteraction(
        HttpRequest("POST", "https://example.com/upload", body=Body("binary", b"\x00\xff")),
        HttpResponse(201, body=Body("text", "done\n")), ""))
    c.add_grpc_interaction(GrpcInteraction(
        GrpcRequest("/pkg.Svc/Get", metadata={"k": ["v"]}, body=Body("binary", b"\n\x01")),
        GrpcResponse(0, body=JSON_NULL), "", json_debug={"a": [1, 2]}))
    c.add_ws_interaction(WsInteraction(
        "wss://example.com/feed", headers={"Host": ["example.com"]},
        frames=[WsFrame("send", "text", Body("text", "hi")),
                WsFrame("recv", "binary", JSON_NULL, offset_ms=7)]))
    return c


class TestFileErrors:
    def test_missing_file_is_file_not_found_with_the_path_as_given(self, tmp_path):
        path = str(tmp_path / "nope" / "c.yaml")
        with pytest.raises(FileNotFoundError) as e:
            Cassette.load(path)
        assert e.value.args == (f"cassette not found: {path}",)
        assert e.value.errno is None and e.value.filename is None

    def test_relative_path_is_reported_unchanged(self, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        with pytest.raises(FileNotFoundError, match=r"^cassette not found: \./x/\.\./c\.yaml$"):
            Cassette.load("./x/../c.yaml")

    def test_path_with_nul_is_not_found(self):
        with pytest.raises(FileNotFoundError) as e:
            Cassette.load("a\x00b.yaml")
        assert e.value.args == ("cassette not found: a\x00b.yaml",)

    def test_empty_path_is_not_found(self):
        with pytest.raises(FileNotFoundError, match="^cassette not found: $"):
            Cassette.load("")

    def test_dangling_symlink_is_not_found(self, tmp_path):
        link = tmp_path / "link.yaml"
        link.symlink_to(tmp_path / "gone.yaml")
        with pytest.raises(FileNotFoundError):
            Cassette.load(str(link))

    def test_directory_is_a_read_error(self, tmp_path):
        with pytest.raises(OSError) as e:
            Cassette.load(str(tmp_path))
        assert type(e.value) is OSError
        assert e.value.args == ("read error: Is a directory (os error 21)",)
        assert e.value.errno is None

    @pytest.mark.skipif(os.geteuid() == 0, reason="root reads unreadable files")
    def test_unreadable_file_is_a_read_error(self, tmp_path):
        path = write_text(tmp_path / "c.yaml", "version: 1\n")
        os.chmod(path, 0)
        with pytest.raises(OSError, match=r"^read error: Permission denied \(os error 13\)$"):
            Cassette.load(path)

    @pytest.mark.parametrize("data", [b"\xff", b"version: 1\n# \xc3\x28\n", b"\xed\xa0\x80",
                                      b"\xf4\x90\x80\x80"])
    def test_invalid_utf8_is_a_read_error(self, tmp_path, data):
        path = tmp_path / "c.yaml"
        path.write_bytes(data)
        with pytest.raises(OSError) as e:
            Cassette.load(str(path))
        assert type(e.value) is OSError
        assert e.value.args == ("read error: stream did not contain valid UTF-8",)

    def test_invalid_utf8_in_a_toml_file_is_a_read_error_too(self, tmp_path):
        path = tmp_path / "c.toml"
        path.write_bytes(b"version = 1\n\x80")
        with pytest.raises(OSError, match="^read error: stream did not contain valid UTF-8$"):
            Cassette.load(str(path))


    @pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="needs /dev/zero")
    def test_endless_yaml_source_stops_past_the_input_limit(self, tmp_path):
        # Only one byte past the reader's limit is read, so a path to an
        # endless device fails in bounded time and memory.
        path = tmp_path / "c.yaml"
        path.symlink_to("/dev/zero")
        with pytest.raises(ValueError) as e:
            Cassette.load(str(path))
        assert str(e.value) == "YAML parse error: input size limit of 268435456 bytes exceeded"

    def test_yaml_file_past_the_limit_is_refused_by_size_before_encoding(self, tmp_path):
        path = tmp_path / "c.yaml"
        with open(path, "wb") as f:
            f.seek(268435456)  # a sparse file: zeros up to the limit
            f.write(b"\xff")
        with pytest.raises(ValueError, match="^YAML parse error: input size limit of 268435456"):
            Cassette.load(str(path))

class TestArguments:
    def test_path_object_is_refused(self, tmp_path):
        with pytest.raises(TypeError):
            Cassette.load(pathlib.Path(tmp_path / "c.yaml"))

    @pytest.mark.parametrize("value", [None, b"c.yaml", 5])
    def test_non_str_path_is_refused(self, value):
        with pytest.raises(TypeError):
            Cassette.load(value)

    def test_missing_argument_is_a_binding_error(self):
        with pytest.raises(TypeError):
            Cassette.load()


class TestDispatch:
    @pytest.mark.parametrize("name", ["x.toml", "x.TOML", "x.ToMl", "..toml", "a.b.toml"])
    def test_toml_paths_go_to_the_toml_reader(self, tmp_path, name):
        path = write_text(tmp_path / name, UNREADABLE)
        with pytest.raises(ValueError, match="^TOML parse error: "):
            Cassette.load(path)

    @pytest.mark.parametrize("name", ["x.yaml", "x.yml", "x.tom", "x.tomls", "x.toml.bak",
                                      ".toml", "x", "x."])
    def test_other_paths_go_to_the_yaml_reader(self, tmp_path, name):
        path = write_text(tmp_path / name, UNREADABLE)
        with pytest.raises(ValueError, match="^YAML parse error: "):
            Cassette.load(path)

    def test_parse_error_is_a_plain_value_error(self, tmp_path):
        path = write_text(tmp_path / "c.yaml", UNREADABLE)
        with pytest.raises(ValueError) as e:
            Cassette.load(path)
        assert type(e.value) is ValueError and len(e.value.args) == 1


# Loads a FIFO in the main thread while another thread sends it signals
# until the load ends: SIGINT, whose handler raises KeyboardInterrupt (once),
# once the load has opened a FIFO whose writer stays silent ("interrupt"),
# or while the load waits in opening a FIFO that has no writer
# ("interrupt-open"); or SIGUSR1, whose handler returns, after which the
# writer sends a cassette and closes ("resume"). Prints how the load ended.
INTERRUPTED_LOAD = textwrap.dedent("""
    import faulthandler, os, signal, sys, threading, time
    from tavrolink._core import Cassette

    faulthandler.dump_traceback_later(30, exit=True)  # a load that hangs
    fifo, mode = sys.argv[1], sys.argv[2]
    os.mkfifo(fifo)
    if mode != "interrupt-open":
        writer = os.open(fifo, os.O_RDWR)  # a writer, so the load's open returns
    real_fifo = os.path.realpath(fifo)
    loading = threading.Event()
    done = threading.Event()
    handled = []

    def on_signal(signum, frame):
        handled.append(signum)
        if mode != "resume" and loading.is_set() and len(handled) == 1:
            raise KeyboardInterrupt

    signum = signal.SIGUSR1 if mode == "resume" else signal.SIGINT
    signal.signal(signum, on_signal)

    def load_has_opened():
        links = 0
        for fd in os.listdir("/proc/self/fd"):
            try:
                links += os.readlink(f"/proc/self/fd/{fd}") == real_fifo
            except OSError:
                pass
        return links >= 2

    def send():
        loading.wait()
        if mode == "interrupt-open":
            time.sleep(0.1)  # the load is then waiting in its open
        while mode != "interrupt-open" and not load_has_opened():
            time.sleep(0.01)
        for _ in range(3 if mode == "resume" else 1000):
            if done.is_set():
                return
            signal.pthread_kill(threading.main_thread().ident, signum)
            time.sleep(0.02)
        if mode == "resume":
            os.write(writer, b"version: 1\\ninteractions: []\\n")
            os.close(writer)

    threading.Thread(target=send, daemon=True).start()
    try:
        loading.set()
        c = Cassette.load(fifo)
        print("loaded", len(c.interactions), bool(handled))
    except KeyboardInterrupt:
        print("KeyboardInterrupt")
    done.set()
""")


@pytest.mark.skipif(not os.path.isdir("/proc/self/fd"), reason="needs /proc")
@pytest.mark.parametrize("mode,expected", [("interrupt", "KeyboardInterrupt"),
                                           ("interrupt-open", "KeyboardInterrupt"),
                                           ("resume", "loaded 0 True")])
def test_signal_during_a_blocked_read(tmp_path, mode, expected):
    # A handler that raises ends the load with its exception; one that
    # returns lets the read go on.
    script = tmp_path / "interrupted_load.py"
    script.write_text(INTERRUPTED_LOAD)
    done = subprocess.run([sys.executable, str(script), str(tmp_path / "fifo.yaml"), mode],
                          capture_output=True, timeout=60)
    assert (done.returncode, done.stdout.decode().strip(), done.stderr.decode()) == (0, expected, "")
