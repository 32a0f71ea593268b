"""Save throughput: Cassette.save to YAML against PyYAML's C dumper.

10,000 HTTP interactions, each with request and response headers and a 2 KB
JSON response body, are written as YAML cassettes. A YAML cassette holds at
most 250,000 nodes (the reader's limit, which the writer enforces so that
every file it writes can be loaded back), about 4,400 such interactions, so
the interactions are written as four cassettes of 2,500. PyYAML's C dumper
(yaml.CSafeDumper) writes the same data, as plain dictionaries, to four files
as well. Throughput is in MB of YAML written per second.
"""
import os
import tempfile
import time

from tavrolink._core import Body, Cassette, HttpInteraction, HttpRequest, HttpResponse

COUNT = 10_000
PER_FILE = 2_500
TARGET_RATIO = 2.0
ROUNDS = 3


def body_value(i):
    """A JSON object of about 2 KB."""
    return {"id": i, "name": f"item-{i}", "active": i % 2 == 0, "price": 9.5 + i,
            "tags": ["alpha", "beta"], "description": ("lorem ipsum dolor sit amet " * 72)[:1900]}


def interaction_parts(i):
    request_headers = {"Accept": ["application/json"], "User-Agent": ["bench/1.0"],
                       "X-Request-Id": [f"req-{i}"]}
    response_headers = {"Content-Type": ["application/json"], "Cache-Control": ["no-cache"]}
    return ("GET", f"https://api.example.com/v1/items/{i}", request_headers, 200,
            response_headers, body_value(i), "2024-01-01T00:00:00Z")


def as_dict(parts):
    method, uri, request_headers, status, response_headers, body, recorded_at = parts
    return {"request": {"method": method, "uri": uri, "headers": request_headers,
                        "body": {"type": "none"}},
            "response": {"status": status, "headers": response_headers,
                         "body": {"type": "json", "content": body}},
            "recorded_at": recorded_at}


def as_interaction(parts):
    method, uri, request_headers, status, response_headers, body, recorded_at = parts
    return HttpInteraction(HttpRequest(method, uri, headers=request_headers),
                           HttpResponse(status, headers=response_headers,
                                        body=Body("json", body)),
                           recorded_at)


def best_of(function):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def total_size(paths):
    return sum(os.path.getsize(p) for p in paths)


def main():
    parts = [interaction_parts(i) for i in range(COUNT)]
    chunks = [parts[i:i + PER_FILE] for i in range(0, COUNT, PER_FILE)]
    cassettes = []
    for chunk in chunks:
        cassette = Cassette()
        cassette.interactions = [as_interaction(p) for p in chunk]
        cassettes.append(cassette)

    with tempfile.TemporaryDirectory() as directory:
        core_paths = [os.path.join(directory, f"core-{n}.yaml") for n in range(len(chunks))]

        def save_core():
            for cassette, path in zip(cassettes, core_paths):
                cassette.save(path)

        core = best_of(save_core)
        core_mb = total_size(core_paths) / 1e6
        print(f"save: {COUNT} HTTP interactions ({len(chunks)} cassettes), "
              f"{core_mb:.1f} MB of YAML")
        print(f"  Cassette.save        : {core_mb / core:8.1f} MB/s ({core * 1e3:8.1f} ms)")
        try:
            import yaml
            if not hasattr(yaml, "CSafeDumper"):
                raise ImportError("PyYAML was built without libyaml")
        except ImportError as error:
            print(f"  PyYAML comparison skipped: {error}")
            return
        documents = [{"version": 1, "interactions": [as_dict(p) for p in chunk]}
                     for chunk in chunks]
        yaml_paths = [os.path.join(directory, f"pyyaml-{n}.yaml") for n in range(len(chunks))]

        def save_pyyaml():
            for document, path in zip(documents, yaml_paths):
                with open(path, "w", encoding="utf-8") as f:
                    yaml.dump(document, f, Dumper=yaml.CSafeDumper, sort_keys=False,
                              allow_unicode=True)

        python = best_of(save_pyyaml)
        python_mb = total_size(yaml_paths) / 1e6
        ratio = python / core
        print(f"  yaml.dump CSafeDumper: {python_mb / python:8.1f} MB/s ({python * 1e3:8.1f} ms, "
              f"{python_mb:.1f} MB)")
        print(f"  ratio (time)         : {ratio:.1f}x (target {TARGET_RATIO:.0f}x: "
              f"{'met' if ratio >= TARGET_RATIO else 'NOT met'})")


if __name__ == "__main__":
    main()
