"""Body processing throughput: process_body against the pure-Python way.

A 1 MB JSON body compressed with gzip (and with zstd and Brotli when the
zstandard and brotli modules are installed) is decoded and parsed by
process_body, and by json.loads over the module's decompressor. Throughput is
in MB of decoded body per second. The "+ content" line also converts the
parsed body into Python objects, which is what a caller reading the body pays.
"""
import gzip
import json
import time

from tavrolink._core import process_body

TARGET_RATIO = 2.0
ROUNDS = 20


def make_body(size=1 << 20):
    """A JSON document of about `size` bytes: an array of small records."""
    items = []
    length = 0
    while length < size:
        item = {"id": len(items), "name": f"item-{len(items)}", "price": len(items) * 1.25,
                "tags": ["a", "b", "c"], "active": len(items) % 2 == 0,
                "note": "lorem ipsum dolor sit amet"}
        items.append(item)
        length += len(json.dumps(item)) + 2
    return json.dumps({"items": items}).encode()


def best_of(function):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def codecs():
    available = [("gzip", gzip.compress, gzip.decompress)]
    try:
        import zstandard
        available.append(("zstd", zstandard.ZstdCompressor().compress,
                          zstandard.ZstdDecompressor().decompress))
    except ImportError:
        print("zstd: skipped (the zstandard module is not installed)")
    try:
        import brotli
        available.append(("br", brotli.compress, brotli.decompress))
    except ImportError:
        print("br: skipped (the brotli module is not installed)")
    return available


def main():
    body = make_body()
    megabytes = len(body) / 1e6
    print(f"body: {len(body):,} bytes of JSON")
    for name, compress, decompress in codecs():
        raw = compress(body)
        expected = json.loads(body)
        assert process_body(raw, "application/json", name).content == expected
        core = best_of(lambda: process_body(raw, "application/json", name))
        core_content = best_of(lambda: process_body(raw, "application/json", name).content)
        python = best_of(lambda: json.loads(decompress(raw)))
        ratio = python / core
        print(f"{name} ({len(raw):,} bytes compressed):")
        print(f"  process_body           : {megabytes / core:8.1f} MB/s")
        print(f"  process_body + content : {megabytes / core_content:8.1f} MB/s "
              f"(ratio {python / core_content:.2f}x)")
        print(f"  json.loads(decompress) : {megabytes / python:8.1f} MB/s")
        print(f"  ratio                  : {ratio:.2f}x (target {TARGET_RATIO:.0f}x: "
              f"{'met' if ratio >= TARGET_RATIO else 'NOT met'})")


if __name__ == "__main__":
    main()
