"""Interpreter exit while daemon threads are inside the calls that release
the interpreter lock (save, load, body processing): the process must end
with the main thread's status, never abort. Each run is a fresh process, and
a few runs are made since the exit meets the threads at a different point
each time."""
import subprocess
import sys
import textwrap

RUNS = 8
EXIT_STATUS = 7

SCRIPT = textwrap.dedent("""
    import os, sys, threading, zlib
    from tavrolink._core import (Body, Cassette, HttpInteraction, HttpRequest,
                                 HttpResponse, process_body)

    directory = sys.argv[1]
    c = Cassette()
    body = Body("text", "x" * 2000)
    c.interactions = [HttpInteraction(HttpRequest("GET", f"/{i}"),
                                      HttpResponse(200, body=body), "t")
                      for i in range(2000)]
    first = os.path.join(directory, "first.yaml")
    c.save(first)
    compressed = zlib.compress(b"y" * (16 << 20))
    running = []

    def save(i):
        path = os.path.join(directory, f"c{i}.yaml")
        while True:
            c.save(path)
            running.append(i)

    def load():
        while True:
            try:
                Cassette.load(first)
            except ValueError:
                pass  # what the file holds does not matter here
            running.append("load")

    def process():
        while True:
            process_body(compressed, "text/plain", "deflate")
            running.append("body")

    threads = [threading.Thread(target=save, args=(i,), daemon=True) for i in range(3)]
    threads.append(threading.Thread(target=load, daemon=True))
    threads.append(threading.Thread(target=process, daemon=True))
    for t in threads:
        t.start()
    while len(set(running)) < len(threads):
        threading.Event().wait(0.001)
    sys.exit(%d)
""" % EXIT_STATUS)


def test_exit_with_daemon_threads_inside_released_calls(tmp_path):
    script = tmp_path / "exit_during_calls.py"
    script.write_text(SCRIPT)
    statuses = []
    for _ in range(RUNS):
        done = subprocess.run([sys.executable, str(script), str(tmp_path)],
                              capture_output=True, timeout=120)
        statuses.append((done.returncode, done.stderr.decode(errors="replace")[-500:]))
    assert statuses == [(EXIT_STATUS, "")] * RUNS
