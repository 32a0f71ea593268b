"""Record a few HTTP, gRPC and WebSocket interactions, scrub them, replay
them, and save the cassette as YAML (and an HTTP-only one as TOML)."""
import gzip
import json
import os
import tempfile

from tavrolink._core import (
    Body,
    Cassette,
    GrpcInteraction,
    GrpcRequest,
    GrpcResponse,
    HttpInteraction,
    HttpRequest,
    HttpResponse,
    MatchConfig,
    SecurityConfig,
    WsFrame,
    WsInteraction,
    process_body,
    scrub_grpc_interaction,
    scrub_interaction,
    scrub_ws_interaction,
)

NOW = "2024-05-01T12:00:00Z"


def record(cassette, security):
    """Stores scrubbed copies of what a test run would have captured."""
    # A gzip JSON response, turned into a typed body the way a recorder would.
    raw = gzip.compress(json.dumps({"user": "ada", "access_token": "s3cr3t"}).encode())
    body = process_body(raw, "application/json", "gzip")
    login = HttpInteraction(
        HttpRequest("POST", "https://api.example.com/login?api_key=k123",
                    headers={"Authorization": ["Bearer abc"], "Accept": ["application/json"]}),
        HttpResponse(200, headers={"Content-Type": ["application/json"]}, body=body),
        NOW)
    profile = HttpInteraction(HttpRequest("GET", "https://api.example.com/me"),
                              HttpResponse(200, body=Body("text", "hello ada")), NOW)
    call = GrpcInteraction(
        GrpcRequest("/users.Users/Get", metadata={"authorization": ["t"]},
                    body=Body("binary", b"\x08\x01")),
        GrpcResponse(0, body=Body("binary", b"\x0a\x03ada")), NOW,
        json_debug={"request": {"id": 1}, "response": {"name": "ada", "password": "pw"}})
    socket = WsInteraction(
        "wss://ws.example.com/feed?token=t0k",
        frames=[WsFrame("send", "text", Body("json", {"subscribe": "prices"})),
                WsFrame("recv", "text", Body("json", {"price": 42}), offset_ms=15)],
        recorded_at=NOW)
    for interaction in (login, profile):
        cassette.add_interaction(scrub_interaction(interaction, security))
    cassette.add_grpc_interaction(scrub_grpc_interaction(call, security))
    cassette.add_ws_interaction(scrub_ws_interaction(socket, security))


def replay(cassette):
    """Answers requests from the cassette, marking what it hands back."""
    config = MatchConfig()
    index, hit = cassette.take_match(
        HttpRequest("POST", "https://api.example.com/login?api_key=[FILTERED]"), config)
    print(f"  HTTP  #{index}: {hit.request.method} {hit.request.uri} -> "
          f"{hit.response.status} {hit.response.body.content}")
    index, hit = cassette.take_match(HttpRequest("get", "https://api.example.com/me"), config)
    print(f"  HTTP  #{index}: {hit.request.uri} -> {hit.response.body.content!r}")
    index, hit = cassette.take_grpc_match("/users.Users/Get")
    print(f"  gRPC  #{index}: {hit.request.method} -> status {hit.response.status_code}, "
          f"json_debug {hit.json_debug}")
    index, hit = cassette.take_ws_match("wss://ws.example.com/feed?token=[FILTERED]")
    print(f"  WS    #{index}: {hit.uri} with {len(hit.frames)} frames")
    missing = cassette.take_match(HttpRequest("GET", "https://api.example.com/other"), config)
    print(f"  HTTP  unknown request -> {missing}")
    print(f"  played: http {cassette.played_indices}, grpc {cassette.grpc_played}, "
          f"ws {cassette.ws_played}; unplayed HTTP: {cassette.unplayed_count}")


def save(cassette, directory):
    """Writes the cassette as YAML, and its HTTP part alone as TOML."""
    yaml_path = os.path.join(directory, "cassettes", "demo.yaml")
    cassette.save(yaml_path)
    http_only = Cassette()
    http_only.interactions = cassette.interactions
    toml_path = os.path.join(directory, "cassettes", "demo.toml")
    http_only.save(toml_path, order=http_only.output_order(MatchConfig(match_on=["uri"])))
    for path in (yaml_path, toml_path):
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        print(f"  {os.path.basename(path)}: {len(lines)} lines, starting {lines[:3]}")
    return yaml_path, toml_path


def load(paths):
    """Loads each saved file back, as a later test run would."""
    for path in paths:
        loaded = Cassette.load(path)
        print(f"  {os.path.basename(path)}: {loaded!r}, unplayed HTTP: {loaded.unplayed_count}")


def main():
    cassette = Cassette()
    cassette.recording = True
    print("Recording (scrubbed with the default SecurityConfig):")
    record(cassette, SecurityConfig())
    print(f"  {cassette!r}")
    for interaction in cassette.interactions:
        print(f"  stored {interaction.request.uri}, headers {sorted(interaction.request.headers)}")

    print("Replaying:")
    cassette.recording = False
    cassette.interactions = cassette.interactions  # a fresh run: every HTTP flag clear
    cassette.grpc_interactions = cassette.grpc_interactions
    cassette.ws_interactions = cassette.ws_interactions
    replay(cassette)

    print("Saving:")
    with tempfile.TemporaryDirectory() as directory:
        paths = save(cassette, directory)
        print("Loading:")
        load(paths)


if __name__ == "__main__":
    main()
