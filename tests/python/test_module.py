"""Module start-up, namespace, class types, text signatures and docstrings."""
import importlib
import importlib.util
import inspect
import os
import sys
import weakref

import pytest

import tavrolink
import tavrolink._core as core

FULL_NAMESPACE_ORDER = [
    "Body",
    "HttpRequest",
    "HttpResponse",
    "HttpInteraction",
    "GrpcRequest",
    "GrpcResponse",
    "GrpcInteraction",
    "WsFrame",
    "WsInteraction",
    "Cassette",
    "MatchConfig",
    "find_match",
    "find_grpc_match",
    "find_ws_match",
    "SecurityConfig",
    "scrub_interaction",
    "scrub_grpc_interaction",
    "scrub_ws_interaction",
    "process_body",
]
RECORD_CLASSES = FULL_NAMESPACE_ORDER[:9]
# The names this build provides, in their order (the record classes always).
NAMESPACE_ORDER = [name for name in FULL_NAMESPACE_ORDER if hasattr(core, name)]

# (class, text signature, documentation)
CLASS_DOCS = [
    ("Body", "(body_type, content=None)",
     "A request or response body, typed as `json`, `text`, `binary`, or `none`."),
    ("HttpRequest", "(method, uri, headers=None, body=None)",
     "A recorded HTTP request. Frozen: use `replace()` to derive a copy."),
    ("HttpResponse", "(status, headers=None, body=None)",
     "A recorded HTTP response. Frozen: use `replace()` to derive a copy."),
    ("HttpInteraction", "(request, response, recorded_at)",
     "One recorded request/response pair."),
    ("GrpcRequest", "(method, metadata=None, body=None)",
     "A recorded gRPC request, body held as the raw protobuf bytes."),
    ("GrpcResponse", "(status_code, status_message=None, metadata=None, body=None)",
     "A recorded gRPC response, with its status and trailing metadata."),
    ("GrpcInteraction", "(request, response, recorded_at, json_debug=None)",
     "One recorded gRPC call, optionally with a readable `json_debug`."),
    ("WsFrame", "(direction, frame_type, body, offset_ms=0)",
     "A single WebSocket frame, with the offset it arrived at."),
    ("WsInteraction", "(uri, headers=None, frames=None, recorded_at=None)",
     "One recorded WebSocket connection and every frame on it."),
]

REPLACE_SIGNATURES = [
    ("HttpRequest", "($self, *, method=None, uri=None, headers=None, body=None)"),
    ("HttpResponse", "($self, *, status=None, headers=None, body=None)"),
    ("HttpInteraction", "($self, *, request=None, response=None, recorded_at=None)"),
    ("GrpcRequest", "($self, *, method=None, metadata=None, body=None)"),
    ("GrpcResponse",
     "($self, *, status_code=None, status_message=None, metadata=None, body=None)"),
    ("GrpcInteraction",
     "($self, *, request=None, response=None, recorded_at=None, json_debug=None)"),
    ("WsFrame", "($self, *, direction=None, frame_type=None, body=None, offset_ms=None)"),
    ("WsInteraction", "($self, *, uri=None, headers=None, frames=None, recorded_at=None)"),
]

# (class, property, documentation), in each class's order
PROPERTY_DOCS = [
    ("Body", "body_type", "Which of `json`, `text`, `binary`, or `none` this body holds."),
    ("Body", "content", "The body's value: parsed JSON, a string, bytes, or `None`."),
    ("HttpRequest", "method", "The method this request was made with."),
    ("HttpRequest", "uri", "The URI, as recorded - filtered query parameters already replaced."),
    ("HttpRequest", "headers", "Headers, each name mapped to the list of values sent under it."),
    ("HttpRequest", "body", "The body, as recorded."),
    ("HttpResponse", "status", "The HTTP status code."),
    ("HttpResponse", "headers", "Headers, each name mapped to the list of values sent under it."),
    ("HttpResponse", "body", "The body, as recorded."),
    ("HttpInteraction", "request", "The request side of this interaction."),
    ("HttpInteraction", "response", "The response side of this interaction."),
    ("HttpInteraction", "recorded_at", "When this was recorded, ISO 8601."),
    ("GrpcRequest", "method", "The method this request was made with."),
    ("GrpcRequest", "metadata", "Metadata, each name mapped to the list of values sent under it."),
    ("GrpcRequest", "body", "The body, as recorded."),
    ("GrpcResponse", "status_code", "The gRPC status code, 0 for OK."),
    ("GrpcResponse", "status_message", "The gRPC status message."),
    ("GrpcResponse", "metadata",
     "Metadata, each name mapped to the list of values sent under it."),
    ("GrpcResponse", "body", "The body, as recorded."),
    ("GrpcInteraction", "json_debug",
     "A readable rendering of the protobuf payloads, when available."),
    ("GrpcInteraction", "request", "The request side of this interaction."),
    ("GrpcInteraction", "response", "The response side of this interaction."),
    ("GrpcInteraction", "recorded_at", "When this was recorded, ISO 8601."),
    ("WsFrame", "direction", "`send` for a frame this side sent, `recv` for one it received."),
    ("WsFrame", "frame_type", "`text` or `binary`."),
    ("WsFrame", "body", "The body, as recorded."),
    ("WsFrame", "offset_ms", "Milliseconds after the connection opened that this frame moved."),
    ("WsInteraction", "uri", "The URI, as recorded - filtered query parameters already replaced."),
    ("WsInteraction", "headers", "Headers, each name mapped to the list of values sent under it."),
    ("WsInteraction", "frames", "Every frame on the connection, in order."),
    ("WsInteraction", "recorded_at", "When this was recorded, ISO 8601."),
]


def sample_objects():
    body = core.Body("none")
    request = core.HttpRequest("GET", "/")
    response = core.HttpResponse(200)
    grpc_request = core.GrpcRequest("m")
    grpc_response = core.GrpcResponse(0)
    frame = core.WsFrame("send", "text", body)
    return [
        body, request, response, core.HttpInteraction(request, response, ""),
        grpc_request, grpc_response, core.GrpcInteraction(grpc_request, grpc_response, ""),
        frame, core.WsInteraction("ws://h/", frames=[frame]),
    ]


def test_namespace_order():
    assert NAMESPACE_ORDER[:9] == RECORD_CLASSES
    assert core.__all__ == NAMESPACE_ORDER
    for name in NAMESPACE_ORDER:
        assert name in dir(core)
    assert core.__doc__ == ""
    assert tavrolink.__all__ == NAMESPACE_ORDER
    assert tavrolink.HttpRequest is core.HttpRequest


def test_no_exception_class_and_no_extra_names():
    public = [n for n in dir(core) if not n.startswith("_")]
    assert sorted(public) == sorted(NAMESPACE_ORDER)
    assert "InternalError" not in dir(core)


@pytest.mark.parametrize("name,signature,doc", CLASS_DOCS)
def test_class_signature_and_doc(name, signature, doc):
    cls = getattr(core, name)
    assert cls.__module__ == "tavrolink._core"
    assert cls.__name__ == name
    assert cls.__qualname__ == name
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == doc
    assert str(inspect.signature(cls)) == signature


@pytest.mark.parametrize("name,signature", REPLACE_SIGNATURES)
def test_replace_signature_and_doc(name, signature):
    method = getattr(core, name).replace
    assert method.__text_signature__ == signature
    assert method.__doc__ == "Return a copy with the given fields replaced."
    params = inspect.signature(method).parameters
    assert all(p.kind is inspect.Parameter.KEYWORD_ONLY for n, p in params.items() if n != "self")


def test_body_has_no_replace():
    assert not hasattr(core.Body, "replace")


@pytest.mark.parametrize("name,prop,doc", PROPERTY_DOCS)
def test_property_doc(name, prop, doc):
    assert getattr(core, name).__dict__[prop].__doc__ == doc


@pytest.mark.parametrize("name", RECORD_CLASSES)
def test_classes_cannot_be_subclassed(name):
    with pytest.raises(TypeError):
        type("Sub", (getattr(core, name),), {})


@pytest.mark.parametrize("obj", sample_objects(), ids=lambda o: type(o).__name__)
def test_instances_are_unhashable_without_dict_or_weakref(obj):
    with pytest.raises(TypeError):
        hash(obj)
    with pytest.raises(TypeError):
        {obj}
    with pytest.raises(AttributeError):
        obj.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)
    assert type(obj).__hash__ is None


def test_class_objects_accept_attributes():
    core.HttpRequest.extra_attribute = 1
    try:
        assert core.HttpRequest.extra_attribute == 1
    finally:
        del core.HttpRequest.extra_attribute


def test_reimport_shares_type_objects():
    original = sys.modules.pop("tavrolink._core")
    try:
        again = importlib.import_module("tavrolink._core")
        assert again is not original
        assert again.__all__ == NAMESPACE_ORDER
        for name in NAMESPACE_ORDER:
            if isinstance(getattr(original, name), type):
                assert getattr(again, name) is getattr(original, name)
            else:
                # Functions are bound to their own module object.
                assert getattr(again, name).__self__ is again
    finally:
        sys.modules["tavrolink._core"] = original


def _fresh_module_with_all(value):
    module_spec = importlib.util.find_spec("tavrolink._core")
    module = importlib.util.module_from_spec(module_spec)
    module.__all__ = value
    return module_spec, module


def test_exec_appends_to_an_existing_all_list():
    module_spec, module = _fresh_module_with_all(["earlier"])
    module_spec.loader.exec_module(module)
    assert module.__all__ == ["earlier"] + NAMESPACE_ORDER
    assert module.Body is core.Body


def test_exec_refuses_an_all_that_is_not_a_list():
    module_spec, module = _fresh_module_with_all(("earlier",))
    with pytest.raises(TypeError) as info:
        module_spec.loader.exec_module(module)
    assert str(info.value) == "'tuple' object is not an instance of 'list'"
    assert not hasattr(module, "Body")


def _subinterpreters():
    for name in ("_interpreters", "_xxsubinterpreters"):
        try:
            return importlib.import_module(name)
        except ImportError:
            continue
    return None


@pytest.mark.skipif(sys.version_info < (3, 12), reason="sub-interpreter API from 3.12")
def test_import_in_subinterpreter_fails_cleanly(tmp_path):
    interpreters = _subinterpreters()
    if interpreters is None:
        pytest.skip("no sub-interpreter module")
    result_file = tmp_path / "result.txt"
    package_parent = os.path.dirname(os.path.dirname(core.__file__))
    script = (
        "import sys\n"
        f"sys.path.insert(0, {package_parent!r})\n"
        "try:\n"
        "    import tavrolink._core\n"
        "    result = 'imported'\n"
        "except ImportError as error:\n"
        "    result = 'ImportError: ' + str(error)\n"
        f"open({str(result_file)!r}, 'w').write(result)\n"
    )
    interpreter = interpreters.create()
    try:
        interpreters.run_string(interpreter, script)
    finally:
        interpreters.destroy(interpreter)
    assert result_file.read_text().startswith("ImportError"), result_file.read_text()
    # The main interpreter's module is untouched.
    assert core.Body("none").body_type == "none"


@pytest.mark.skipif(sys.version_info < (3, 13), reason="Py_mod_gil from 3.13")
def test_module_does_not_enable_the_gil():
    is_enabled = getattr(sys, "_is_gil_enabled", None)
    if is_enabled is None or is_enabled():
        pytest.skip("interpreter with the GIL")
    assert not is_enabled()
