"""Load throughput: Cassette.load of YAML cassettes against libyaml itself
and against PyYAML's C loader.

Two cassettes of 5,000 HTTP interactions each (about the most a YAML
cassette can hold under the reader's budget of 250,000 nodes):

- vcr: the layout pure-Python VCR-style recorders write (status as
  {code, message}, bodies as {string: ...}, header value lists, unknown keys
  such as recorded_with), generated here;
- ours: the same interactions loaded and saved again by Cassette.save.

For each text the benchmark prints MB/s of:
- Cassette.load (file read, parse, records built; the whole load);
- libyaml's bare event rate over the same text (PyYAML's CParser.raw_parse,
  which runs libyaml's parser in C and builds nothing);
- PyYAML's C loader, yaml.load(text, Loader=yaml.CSafeLoader);
- vcrpy's own cassette load, when vcrpy is installed (or VCRPY_PYTHON names
  an interpreter that has it);
and the ratios. Targets: Cassette.load at least 40% of the bare libyaml
rate and at least 10x PyYAML's C loader. Last, in a fresh process, the heap
that the loaded cassette holds (target: at most 3x the file size), the
growth of resident memory, and its peak during the load (the file text, the
stored records and the cassette being built at once).
"""
import os
import subprocess
import sys
import tempfile
import time

import yaml

from tavrolink._core import Cassette

COUNT = 5_000
ROUNDS = 9
TARGET_LIBYAML_SHARE = 0.40
TARGET_PYYAML_RATIO = 10.0
TARGET_MEMORY_RATIO = 3.0


def yaml_text(value):
    """A double-quoted YAML scalar (JSON string escapes are valid YAML)."""
    import json
    return json.dumps(value, ensure_ascii=False)


def vcr_interaction(i):
    if i % 4 == 0:
        body = yaml_text('{"id": %d, "name": "item-%d", "tags": ["a", "b"]}' % (i, i))
        ctype = "application/json"
    else:
        body = yaml_text(f"<html><body><p>item {i}: lorem ipsum dolor sit amet, consectetur "
                         f"adipiscing elit, sed do eiusmod tempor</p></body></html>")
        ctype = "text/html; charset=utf-8"
    return f"""- request:
    body: null
    headers:
      Accept:
      - '*/*'
      User-Agent:
      - python-requests/2.31.0
    method: GET
    uri: https://api.example.com/v1/items/{i}?page={i % 7}&sort=name
  response:
    body:
      string: {body}
    headers:
      Content-Type:
      - {ctype}
      Date:
      - Mon, 06 May 2024 10:00:00 GMT
      Server:
      - nginx
      X-Request-Id:
      - req-{i:08d}
    status:
      code: 200
      message: OK
"""


def vcr_text(count):
    return "interactions:\n" + "".join(vcr_interaction(i) for i in range(count)) + "version: 1\n"


def best_of(function, rounds=ROUNDS):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


VCRPY_PROBE = r"""
import sys, time
from vcr.serialize import deserialize
from vcr.serializers import yamlserializer
with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
best = float("inf")
for _ in range(2):
    start = time.perf_counter()
    deserialize(text, yamlserializer)
    best = min(best, time.perf_counter() - start)
print(best)
"""


def vcrpy_seconds(path):
    """vcrpy's own cassette load (YAML text to its request and response
    objects), best of two, when vcrpy is importable here or an interpreter
    that has it is named by VCRPY_PYTHON; None otherwise."""
    candidates = [sys.executable] + ([os.environ["VCRPY_PYTHON"]] if "VCRPY_PYTHON" in os.environ else [])
    for python in candidates:
        done = subprocess.run([python, "-c", VCRPY_PROBE, path], capture_output=True, text=True)
        if done.returncode == 0:
            return float(done.stdout)
    return None


# Run in a fresh process: VmHWM (the resident high-water mark) starts anew
# at exec, unlike getrusage's maxrss, which a child inherits from its parent.
# The heap the cassette holds is malloc's count of bytes in use.
MEMORY_PROBE = r"""
import ctypes, sys
from tavrolink._core import Cassette
class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                "arena ordblks smblks hblks hblkhd usmblks fsmblks uordblks fordblks keepcost".split()]
libc = ctypes.CDLL("libc.so.6")
libc.mallinfo2.restype = MallInfo2
def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
libc.malloc_trim(0)
rss_before = status("VmRSS")
heap_before = libc.mallinfo2().uordblks + libc.mallinfo2().hblkhd
c = Cassette.load(sys.argv[1])
peak = status("VmHWM") - rss_before
libc.malloc_trim(0)
heap = libc.mallinfo2().uordblks + libc.mallinfo2().hblkhd - heap_before
rss = status("VmRSS") - rss_before
print(heap, rss, peak, len(c))
"""


def memory_of_load(path):
    """(heap held by the loaded cassette, growth of resident memory, peak
    growth during the load), in bytes, measured in a fresh process."""
    out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, path], check=True,
                         capture_output=True, text=True, env=dict(os.environ)).stdout
    heap, rss, peak, _ = (int(x) for x in out.split())
    return heap, rss, peak


def measure(name, path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")
    mb = len(data) / 1e6
    events = yaml._yaml.CParser(data).raw_parse()

    # Interleaved, so that a busy machine slows both alike.
    core = bare = float("inf")
    for _ in range(ROUNDS):
        core = min(core, best_of(lambda: Cassette.load(path), rounds=1))
        bare = min(bare, best_of(lambda: yaml._yaml.CParser(data).raw_parse(), rounds=1))
    pyyaml = best_of(lambda: yaml.load(text, Loader=yaml.CSafeLoader), rounds=2)
    loaded = Cassette.load(path)

    print(f"{name}: {len(loaded)} interactions, {mb:.2f} MB, {events} libyaml events")
    print(f"  Cassette.load         {mb / core:8.1f} MB/s")
    print(f"  libyaml events (bare) {mb / bare:8.1f} MB/s   "
          f"load at {bare / core * 100:5.1f}% of it (target {TARGET_LIBYAML_SHARE * 100:.0f}%)")
    print(f"  PyYAML CSafeLoader    {mb / pyyaml:8.1f} MB/s   "
          f"load {pyyaml / core:5.1f}x faster (target {TARGET_PYYAML_RATIO:.0f}x)")
    vcr_seconds = vcrpy_seconds(path)
    if vcr_seconds is not None:
        print(f"  vcrpy's own load      {mb / vcr_seconds:8.1f} MB/s   "
              f"load {vcr_seconds / core:5.1f}x faster")
    heap, rss, peak = memory_of_load(path)
    size = len(data)
    print(f"  memory of the loaded cassette: heap {heap / 1e6:5.1f} MB = {heap / size:4.2f}x the "
          f"file (target {TARGET_MEMORY_RATIO:.0f}x), resident {rss / 1e6:5.1f} MB = "
          f"{rss / size:4.2f}x; peak during the load {peak / 1e6:5.1f} MB = {peak / size:4.2f}x")
    return bare / core, pyyaml / core, heap / size


def main():
    with tempfile.TemporaryDirectory() as directory:
        vcr_path = os.path.join(directory, "vcr.yaml")
        with open(vcr_path, "w", encoding="utf-8") as f:
            f.write(vcr_text(COUNT))
        ours_path = os.path.join(directory, "ours.yaml")
        Cassette.load(vcr_path).save(ours_path)
        results = [measure("vcr-style cassette", vcr_path),
                   measure("cassette saved by Cassette.save", ours_path)]
    ok = all(share >= TARGET_LIBYAML_SHARE and ratio >= TARGET_PYYAML_RATIO
             and memory <= TARGET_MEMORY_RATIO for share, ratio, memory in results)
    print("targets met" if ok else "targets NOT met")


if __name__ == "__main__":
    main()
