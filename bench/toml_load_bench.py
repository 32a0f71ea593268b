"""Load throughput of TOML cassettes: Cassette.load against Python's tomllib.

10,000 HTTP interactions, each with request and response headers and a 2 KB
JSON response body, are saved as one TOML cassette with Cassette.save. The
module loads the file into a cassette (parsing the TOML, reading the
records, parsing every JSON body); tomllib only parses the same text into
dictionaries, so the comparison favours tomllib. Throughput is in MB of
TOML text per second, best of a few rounds.
"""
import os
import tempfile
import time
import tomllib

from save_bench import body_value  # the same 2 KB JSON bodies as the save benchmark
from tavrolink._core import Body, Cassette, HttpInteraction, HttpRequest, HttpResponse

COUNT = 10_000
TARGET_RATIO = 10.0
ROUNDS = 5
PEER_ROUNDS = 2


def interaction(i):
    request_headers = {"Accept": ["application/json"], "User-Agent": ["bench/1.0"],
                       "X-Request-Id": [f"req-{i}"]}
    response_headers = {"Content-Type": ["application/json"], "Cache-Control": ["no-cache"]}
    return HttpInteraction(
        HttpRequest("GET", f"https://api.example.com/v1/items/{i}", headers=request_headers),
        HttpResponse(200, headers=response_headers, body=Body("json", body_value(i))),
        "2024-01-01T00:00:00Z")


def best_of(rounds, function):
    """Best time of a call; the result is dropped after the clock stops."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
        del result
    return best


def main():
    cassette = Cassette()
    cassette.interactions = [interaction(i) for i in range(COUNT)]
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "bench.toml")
        cassette.save(path)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        size_mb = len(text.encode("utf-8")) / 1e6

        loaded = Cassette.load(path)
        assert loaded.interactions == cassette.interactions
        assert len(tomllib.loads(text)["interactions"]) == COUNT

        core = best_of(ROUNDS, lambda: Cassette.load(path))
        peer = best_of(PEER_ROUNDS, lambda: tomllib.loads(text))

    core_rate = size_mb / core
    peer_rate = size_mb / peer
    ratio = peer / core
    print(f"TOML cassette: {COUNT} interactions, {size_mb:.1f} MB")
    print(f"Cassette.load (file read, parse, records, JSON bodies): {core * 1e3:8.1f} ms"
          f"  {core_rate:8.1f} MB/s")
    print(f"tomllib.loads (parse only, text in memory):             {peer * 1e3:8.1f} ms"
          f"  {peer_rate:8.1f} MB/s")
    verdict = "meets" if ratio >= TARGET_RATIO else "misses"
    print(f"ratio: {ratio:.1f}x faster than tomllib ({verdict} the {TARGET_RATIO:.0f}x target)")


if __name__ == "__main__":
    main()
