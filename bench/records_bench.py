"""Record construction and field reads: tavrolink._core against a frozen
dataclass doing the same job, measured in one run.

Builds N HttpInteraction objects (request and response with headers and a
JSON body), then reads every field back. Prints the throughput of both and
the ratio (dataclass time / tavrolink time; above 1 means tavrolink is
faster).

    python bench/records_bench.py [N]
"""
import dataclasses
import sys
import time

from tavrolink._core import Body, HttpInteraction, HttpRequest, HttpResponse

REPEATS = 3


@dataclasses.dataclass(frozen=True)
class PyBody:
    body_type: str
    content: object = None


@dataclasses.dataclass(frozen=True)
class PyRequest:
    method: str
    uri: str
    headers: dict = dataclasses.field(default_factory=dict)
    body: PyBody = PyBody("none")


@dataclasses.dataclass(frozen=True)
class PyResponse:
    status: int
    headers: dict = dataclasses.field(default_factory=dict)
    body: PyBody = PyBody("none")


@dataclasses.dataclass(frozen=True)
class PyInteraction:
    request: PyRequest
    response: PyResponse
    recorded_at: str


def inputs(n):
    return [
        (
            f"/items/{i}?page={i % 7}",
            {"Accept": ["application/json"], "X-Request-Id": [str(i)]},
            {"id": i, "name": f"item {i}", "tags": ["a", "b"], "price": i * 0.5},
            {"Content-Type": ["application/json"], "Set-Cookie": ["a=1", "b=2"]},
            {"ok": True, "id": i},
        )
        for i in range(n)
    ]


def build_core(data):
    return [
        HttpInteraction(
            HttpRequest("POST", uri, headers=req_headers, body=Body("json", req_json)),
            HttpResponse(200, headers=resp_headers, body=Body("json", resp_json)),
            "2024-01-01T00:00:00Z",
        )
        for uri, req_headers, req_json, resp_headers, resp_json in data
    ]


def build_dataclass(data):
    return [
        PyInteraction(
            PyRequest("POST", uri, headers=req_headers, body=PyBody("json", req_json)),
            PyResponse(200, headers=resp_headers, body=PyBody("json", resp_json)),
            "2024-01-01T00:00:00Z",
        )
        for uri, req_headers, req_json, resp_headers, resp_json in data
    ]


def read_all(interactions):
    total = 0
    for interaction in interactions:
        request = interaction.request
        response = interaction.response
        total += len(request.method) + len(request.uri) + len(request.headers)
        total += len(request.body.content) + response.status + len(response.headers)
        total += len(response.body.content) + len(interaction.recorded_at)
    return total


def best_time(job, *args):
    best = None
    result = None
    for _ in range(REPEATS):
        start = time.perf_counter()
        result = job(*args)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    data = inputs(n)
    core_build, core_objects = best_time(build_core, data)
    py_build, py_objects = best_time(build_dataclass, data)
    core_read, core_total = best_time(read_all, core_objects)
    py_read, py_total = best_time(read_all, py_objects)
    assert core_total == py_total, (core_total, py_total)
    rows = [
        ("build", core_build, py_build),
        ("read", core_read, py_read),
        ("build+read", core_build + core_read, py_build + py_read),
    ]
    print(f"{n} HttpInteraction objects, best of {REPEATS}")
    print(f"{'job':<12}{'tavrolink/s':>14}{'dataclass/s':>14}{'ratio':>8}")
    for job, core_s, py_s in rows:
        print(f"{job:<12}{n / core_s:>14,.0f}{n / py_s:>14,.0f}{py_s / core_s:>8.2f}")


if __name__ == "__main__":
    main()
