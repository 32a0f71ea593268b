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
- vcrpy's own cassette load, when vcrpy is installed;
and the ratios. Targets: Cassette.load at least 40% of the bare libyaml
rate and at least 10x PyYAML's C loader. Last, the memory a loaded cassette
keeps, and the peak of a load, measured in a fresh process, against the
file size (target: at most 3x).
"""
import os
import subprocess
import sys
import tempfile
import time

import yaml

from tavrolink._core import Cassette

COUNT = 5_000
ROUNDS = 5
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


def vcrpy_loader():
    """vcrpy's own cassette load (YAML text to request/response objects)."""
    try:
        from vcr.serialize import deserialize
        from vcr.serializers import yamlserializer
    except ImportError:
        return None
    return lambda text: deserialize(text, yamlserializer)


# Run in a fresh process: VmHWM (the resident high-water mark) starts anew
# at exec, unlike getrusage's maxrss, which a child inherits from its parent.
MEMORY_PROBE = r"""
import ctypes, sys
from tavrolink._core import Cassette
def status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
libc = ctypes.CDLL("libc.so.6")
libc.malloc_trim(0)
before = status("VmRSS")
c = Cassette.load(sys.argv[1])
peak = status("VmHWM") - before
libc.malloc_trim(0)
kept = status("VmRSS") - before
print(kept, peak, len(c))
"""


def memory_of_load(path):
    out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, path], check=True,
                         capture_output=True, text=True, env=dict(os.environ)).stdout
    kept, peak, count = (int(x) for x in out.split())
    return kept, peak, count


def measure(name, path):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-8")
    mb = len(data) / 1e6
    events = yaml._yaml.CParser(data).raw_parse()

    core = best_of(lambda: Cassette.load(path))
    bare = best_of(lambda: yaml._yaml.CParser(data).raw_parse())
    pyyaml = best_of(lambda: yaml.load(text, Loader=yaml.CSafeLoader), rounds=2)
    loaded = Cassette.load(path)

    print(f"{name}: {len(loaded)} interactions, {mb:.2f} MB, {events} libyaml events")
    print(f"  Cassette.load         {mb / core:8.1f} MB/s")
    print(f"  libyaml events (bare) {mb / bare:8.1f} MB/s   "
          f"load at {bare / core * 100:5.1f}% of it (target {TARGET_LIBYAML_SHARE * 100:.0f}%)")
    print(f"  PyYAML CSafeLoader    {mb / pyyaml:8.1f} MB/s   "
          f"load {pyyaml / core:5.1f}x faster (target {TARGET_PYYAML_RATIO:.0f}x)")
    vcr_load = vcrpy_loader()
    if vcr_load is not None:
        t = best_of(lambda: vcr_load(text), rounds=2)
        print(f"  vcrpy's own load      {mb / t:8.1f} MB/s   load {t / core:5.1f}x faster")
    kept, peak, _ = memory_of_load(path)
    print(f"  memory kept by the loaded cassette {kept / 1e6:6.1f} MB = {kept / len(data):4.2f}x "
          f"file; peak of the load {peak / 1e6:6.1f} MB = {peak / len(data):4.2f}x "
          f"(target {TARGET_MEMORY_RATIO:.0f}x)")
    return bare / core, pyyaml / core, peak / len(data)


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
