"""Speed where users feel it: every row of the read, record and memory table,
each as a ratio against its peer, in one run.

Rows (ratio, then its target; "x faster" rows are peer time / our time):
  take of a 1 MB JSON hit / take of a small hit            at most 3x
  h.response.body.content (1 MB JSON) vs json.loads(text)  at least 2x faster
  process_body(gzip JSON).content vs json.loads(gunzip)    at least 1.3x faster
  process_body alone, gzip and zstd, vs the same           at least 2.5x faster
  zstd decoding alone vs the zstandard package             at least 1x
  add then take, alternating, at 10,000 / a take alone     at most 5x
  Cassette.interactions of 10,000, per access              at most 2 ms
  memory of 10,000 interactions / the same saved as YAML   at most 2x
  record attribute reads vs a frozen dataclass             at least 0.5x

Memory is measured in a child process as the growth of the C heap's bytes in
use (glibc mallinfo2), which sees the module's C++ allocations that
tracemalloc cannot.

    PYTHONPATH=build/<dir>/python python bench/speed_bench.py
"""
import gzip
import json
import os
import subprocess
import sys
import tempfile
import time

# The frozen-dataclass peers and the read loop are those of records_bench.
from records_bench import PyBody, PyInteraction, PyRequest, PyResponse, read_all
from tavrolink._core import (Body, Cassette, HttpInteraction, HttpRequest, HttpResponse,
                             MatchConfig, process_body)

try:
    import zstandard
except ImportError:  # the zstd rows say so
    zstandard = None

COUNT = 10_000


def best_of(function, rounds=15, inner=1):
    """The best time of one call of `function`, over `rounds` runs of `inner` calls."""
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(inner):
            function()
        best = min(best, (time.perf_counter() - start) / inner)
    return best


def json_document(size=1 << 20):
    """About `size` bytes of JSON text: an object holding an array of small records."""
    items = []
    length = 0
    while length < size:
        n = len(items)
        item = {"id": n, "name": f"item-{n}", "price": n * 1.25, "tags": ["a", "b", "c"],
                "active": n % 2 == 0, "note": "lorem ipsum dolor sit amet", "owner": {
                    "login": f"user{n % 97}", "site_admin": False}}
        items.append(item)
        length += len(json.dumps(item)) + 2
    return json.dumps({"items": items}).encode()


def structured_body(i):
    """A structured JSON object of about 1.5 KB of compact text."""
    return {
        "id": i,
        "user": {"name": f"user {i}", "email": f"user{i}@example.com",
                 "roles": ["reader", "writer"], "verified": i % 3 == 0},
        "items": [{"sku": f"SKU-{i}-{k}", "qty": k + 1, "price": 2.5 * k + 0.99,
                   "label": "widget deluxe edition"} for k in range(12)],
        "meta": {"page": i % 10, "total": 12, "next": None, "etag": f"W/\"{i:08x}\""},
    }


def interaction(method, uri, body=None):
    response_body = Body("json", body) if body is not None else Body("none")
    return HttpInteraction(
        HttpRequest(method, uri, headers={"Accept": ["application/json"]}),
        HttpResponse(200, headers={"Content-Type": ["application/json"]}, body=response_body),
        "2024-01-01T00:00:00Z")


class Table:
    def __init__(self):
        self.rows = []

    def add(self, measure, ratio, unit, target, met, detail):
        self.rows.append((measure, f"{ratio:.2f}{unit}", target, "met" if met else "NOT met",
                          detail))

    def print(self):
        widths = [max(len(row[i]) for row in self.rows) for i in range(4)]
        for row in self.rows:
            cells = [row[i].ljust(widths[i]) for i in range(4)]
            print("  ".join(cells) + "  " + row[4])


def row_take_big_hit(table, text):
    cassette = Cassette()
    cassette.interactions = [interaction("GET", "https://h/big", json.loads(text)),
                             interaction("GET", "https://h/small", {"ok": True})]
    config = MatchConfig()
    big = HttpRequest("GET", "https://h/big")
    small = HttpRequest("GET", "https://h/small")
    # Replay is allowed while not recording: the same hit is taken again.
    big_s = best_of(lambda: cassette.take_match(big, config), rounds=20)
    small_s = best_of(lambda: cassette.take_match(small, config), rounds=20, inner=1000)
    ratio = big_s / small_s
    table.add("take of a 1 MB JSON hit / a small hit", ratio, "x", "<= 3x", ratio <= 3,
              f"{big_s * 1e6:.0f} us vs {small_s * 1e6:.2f} us")


def row_content(table, text):
    held = interaction("GET", "https://h/big", json.loads(text))
    ours = best_of(lambda: held.response.body.content)
    peer = best_of(lambda: json.loads(text))
    assert held.response.body.content == json.loads(text)
    ratio = peer / ours
    table.add("h.response.body.content, 1 MB JSON, vs json.loads", ratio, "x", ">= 2x faster",
              ratio >= 2, f"{ours * 1e3:.2f} ms vs {peer * 1e3:.2f} ms")


def codec_rows(table, text):
    codecs = [("gzip", gzip.compress(text), gzip.decompress)]
    if zstandard is not None:
        codecs.append(("zstd", zstandard.ZstdCompressor().compress(text),
                       zstandard.ZstdDecompressor().decompress))
    else:
        print("zstd rows skipped: the zstandard package is not installed")
    for name, raw, decompress in codecs:
        expected = json.loads(text)
        assert process_body(raw, "application/json", name).content == expected
        peer = best_of(lambda: json.loads(decompress(raw)))
        alone = best_of(lambda: process_body(raw, "application/json", name))
        if name == "gzip":
            content = best_of(lambda: process_body(raw, "application/json", name).content)
            ratio = peer / content
            table.add("process_body(gzip JSON).content vs json.loads(gunzip)", ratio, "x",
                      ">= 1.3x faster", ratio >= 1.3,
                      f"{content * 1e3:.2f} ms vs {peer * 1e3:.2f} ms")
        ratio = peer / alone
        table.add(f"process_body alone, {name}, vs json.loads(decompress)", ratio, "x",
                  ">= 2.5x faster", ratio >= 2.5, f"{alone * 1e3:.2f} ms vs {peer * 1e3:.2f} ms")
    if zstandard is None:
        return
    # Bytes that are not UTF-8 make a binary body: decoding and a check that
    # stops at the first byte, nothing else.
    binary = b"\xff" + text
    raw = zstandard.ZstdCompressor().compress(binary)
    decompressor = zstandard.ZstdDecompressor()
    assert process_body(raw, None, "zstd").content == binary
    ours = best_of(lambda: process_body(raw, None, "zstd"), rounds=200)
    peer = best_of(lambda: decompressor.decompress(raw), rounds=200)
    ratio = peer / ours
    table.add("zstd decoding alone vs the zstandard package", ratio, "x", ">= 1x", ratio >= 1,
              f"{ours * 1e3:.3f} ms vs {peer * 1e3:.3f} ms")


def many_interactions():
    return [interaction(("GET", "POST")[i % 2], f"https://api.example.com/v1/items/{i}",
                        {"id": i, "ok": True}) for i in range(COUNT)]


def row_add_then_take(table):
    config = MatchConfig()
    request = HttpRequest("GET", "https://api.example.com/v1/items/4242")
    extra = interaction("GET", "https://api.example.com/v1/extra", {"id": -1})
    rounds = 2_000

    def fresh():
        cassette = Cassette()
        cassette.interactions = many_interactions()
        cassette.take_match(request, config)  # the first take builds the index
        return cassette

    cassette = fresh()
    start = time.perf_counter()
    for _ in range(rounds):
        cassette.take_match(request, config)
    take_s = (time.perf_counter() - start) / rounds
    cassette = fresh()
    start = time.perf_counter()
    for _ in range(rounds):
        cassette.add_interaction(extra)
        cassette.take_match(request, config)
    both_s = (time.perf_counter() - start) / rounds
    ratio = both_s / take_s
    table.add(f"add then take at {COUNT:,} / a take alone", ratio, "x", "<= 5x", ratio <= 5,
              f"{both_s * 1e6:.2f} us vs {take_s * 1e6:.2f} us")


def row_interactions(table):
    cassette = Cassette()
    cassette.interactions = many_interactions()
    per_access = best_of(lambda: cassette.interactions, rounds=10)
    table.add(f"Cassette.interactions of {COUNT:,}, per access", per_access * 1e3, " ms",
              "<= 2 ms", per_access <= 2e-3, "")


# The child process of the memory row: builds the cassette and prints the
# growth of the C heap in use, then saves it as YAML and prints the bytes.
MEMORY_CHILD = r"""
import ctypes, gc, os, sys
sys.path[:0] = sys.argv[3:]
import speed_bench as b
from tavrolink._core import Cassette

class Mallinfo2(ctypes.Structure):
    _fields_ = [(n, ctypes.c_size_t) for n in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
        "uordblks", "fordblks", "keepcost")]

libc = ctypes.CDLL(None)
libc.mallinfo2.restype = Mallinfo2

def in_use():
    gc.collect()
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd

count, directory = int(sys.argv[1]), sys.argv[2]
bodies = [b.structured_body(i) for i in range(count)]
base = in_use()
cassette = Cassette()
for i, body in enumerate(bodies):
    cassette.add_interaction(b.interaction("GET", f"https://api.example.com/v1/items/{i}", body))
grown = in_use() - base
# A YAML cassette holds a bounded number of nodes: the interactions are
# written as several files of a few hundred each.
per_file = 500
written = 0
interactions = cassette.interactions
for start in range(0, count, per_file):
    part = Cassette()
    part.interactions = interactions[start:start + per_file]
    path = os.path.join(directory, f"part{start}.yaml")
    part.save(path)
    written += os.path.getsize(path)
print(grown, written)
"""


def row_memory(table):
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as directory:
        out = subprocess.run(
            [sys.executable, "-c", MEMORY_CHILD, str(COUNT), directory, here, *sys.path],
            check=True, capture_output=True, text=True).stdout
    grown, written = (int(v) for v in out.split())
    ratio = grown / written
    table.add(f"memory of {COUNT:,} interactions / their YAML", ratio, "x", "<= 2x", ratio <= 2,
              f"{grown / 1e6:.1f} MB held vs {written / 1e6:.1f} MB of YAML")


def read_scalars(pairs):
    total = 0
    for request, response, h in pairs:
        total += len(request.method) + len(request.uri) + response.status + len(h.recorded_at)
    return total


def row_attribute_reads(table):
    n = 20_000
    data = [(f"/items/{i}?page={i % 7}",
             {"Accept": ["application/json"], "X-Request-Id": [str(i)]},
             {"id": i, "name": f"item {i}", "tags": ["a", "b"], "price": i * 0.5},
             {"Content-Type": ["application/json"], "Set-Cookie": ["a=1", "b=2"]},
             {"ok": True, "id": i}) for i in range(n)]
    ours = [HttpInteraction(HttpRequest("POST", u, headers=qh, body=Body("json", qj)),
                            HttpResponse(200, headers=rh, body=Body("json", rj)),
                            "2024-01-01T00:00:00Z") for u, qh, qj, rh, rj in data]
    peers = [PyInteraction(PyRequest("POST", u, headers=qh, body=PyBody("json", qj)),
                           PyResponse(200, headers=rh, body=PyBody("json", rj)),
                           "2024-01-01T00:00:00Z") for u, qh, qj, rh, rj in data]
    assert read_all(ours) == read_all(peers)
    core = best_of(lambda: read_all(ours), rounds=5)
    peer = best_of(lambda: read_all(peers), rounds=5)
    ratio = peer / core
    table.add("record attribute reads vs a frozen dataclass", ratio, "x", ">= 0.5x",
              ratio >= 0.5, f"{n / core:,.0f} vs {n / peer:,.0f} interactions/s")
    peer_pairs = [(h.request, h.response, h) for h in peers]
    peer = best_of(lambda: read_scalars(peer_pairs), rounds=5)
    # First reads: each round reads objects never read before (the copies
    # handed out by the getters are made outside the timing).
    first = float("inf")
    for _ in range(5):
        fresh = [(h.request, h.response, h.replace()) for h in ours]
        start = time.perf_counter()
        read_scalars(fresh)
        first = min(first, time.perf_counter() - start)
    ratio = peer / first
    table.add("  of them, scalar fields only, first read", ratio, "x", ">= 0.5x", ratio >= 0.5,
              f"{4 * n / first:,.0f} vs {4 * n / peer:,.0f} reads/s")
    our_pairs = [(h.request, h.response, h) for h in ours]
    core = best_of(lambda: read_scalars(our_pairs), rounds=5)
    ratio = peer / core
    table.add("  of them, scalar fields only, read again", ratio, "x", ">= 0.5x", ratio >= 0.5,
              f"{4 * n / core:,.0f} vs {4 * n / peer:,.0f} reads/s")


def main():
    text = json_document()
    print(f"JSON body: {len(text):,} bytes; {COUNT:,} interactions where a row says so")
    table = Table()
    row_take_big_hit(table, text)
    row_content(table, text)
    codec_rows(table, text)
    row_add_then_take(table)
    row_interactions(table)
    row_memory(table)
    row_attribute_reads(table)
    table.print()


if __name__ == "__main__":
    main()
