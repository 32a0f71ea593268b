"""Replay throughput: Cassette.take_match against a pure-Python matcher.

10,000 takes against a cassette of 10,000 HTTP interactions with the default
match_on (method and URI), each request taken once, in a shuffled order. The
pure-Python side keeps the same data as dictionaries and scans the list for
the first unplayed entry with an equal method and URI, as pure-Python
record-and-replay tools do.
"""
import random
import time

from tavrolink._core import Cassette, HttpInteraction, HttpRequest, HttpResponse, MatchConfig

COUNT = 10_000
TARGET_RATIO = 50.0


def build():
    methods = ["GET", "POST", "PUT", "DELETE"]
    records = [(methods[i % 4], f"https://api.example.com/v1/items/{i}?page={i % 7}")
               for i in range(COUNT)]
    interactions = [HttpInteraction(HttpRequest(m, u, headers={"Accept": ["application/json"]}),
                                    HttpResponse(200), "2024-01-01T00:00:00Z")
                    for m, u in records]
    order = list(range(COUNT))
    random.Random(7).shuffle(order)
    return records, interactions, order


def bench_core(interactions, records, order):
    cassette = Cassette()
    cassette.interactions = interactions
    config = MatchConfig()
    requests = [HttpRequest(*records[i]) for i in order]
    start = time.perf_counter()
    hits = 0
    for request in requests:
        if cassette.take_match(request, config) is not None:
            hits += 1
    elapsed = time.perf_counter() - start
    assert hits == COUNT and cassette.unplayed_count == 0
    return elapsed


def bench_python(records, order):
    stored = [{"request": {"method": m, "uri": u}, "response": {"status": 200}}
              for m, u in records]
    played = [False] * len(stored)
    requests = [{"method": records[i][0], "uri": records[i][1]} for i in order]
    start = time.perf_counter()
    hits = 0
    for request in requests:
        method, uri = request["method"].upper(), request["uri"]
        chosen = None
        for index, interaction in enumerate(stored):
            recorded = interaction["request"]
            if recorded["method"].upper() == method and recorded["uri"] == uri:
                if not played[index]:
                    chosen = index
                    break
                if chosen is None:
                    chosen = index
        if chosen is not None:
            played[chosen] = True
            hits += 1
    elapsed = time.perf_counter() - start
    assert hits == COUNT and all(played)
    return elapsed


def main():
    records, interactions, order = build()
    core = bench_core(interactions, records, order)
    python = bench_python(records, order)
    ratio = python / core
    print(f"replay: {COUNT} takes against {COUNT} HTTP interactions")
    print(f"  Cassette.take_match : {COUNT / core:12,.0f} takes/s ({core * 1e3:8.1f} ms)")
    print(f"  pure-Python scan    : {COUNT / python:12,.0f} takes/s ({python * 1e3:8.1f} ms)")
    print(f"  ratio               : {ratio:.1f}x (target {TARGET_RATIO:.0f}x: "
          f"{'met' if ratio >= TARGET_RATIO else 'NOT met'})")


if __name__ == "__main__":
    main()
