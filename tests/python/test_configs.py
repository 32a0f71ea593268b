"""MatchConfig and SecurityConfig: defaults, validation, setters, reprs and
their borrows."""
import pytest

from conftest import IterCallsBack
from tavrolink._core import (
    Body,
    Cassette,
    HttpInteraction,
    HttpRequest,
    HttpResponse,
    MatchConfig,
    SecurityConfig,
    scrub_interaction,
)

AVAILABLE = "method, uri, headers, body, json_body"

DEFAULT_HEADERS = [
    "authorization", "cookie", "set-cookie", "x-api-key", "api-key", "x-auth-token",
    "proxy-authorization", "www-authenticate", "x-goog-api-key", "x-amz-security-token",
]
DEFAULT_QUERY = [
    "api_key", "apikey", "token", "access_token", "client_secret", "x-amz-credential",
    "x-amz-signature", "x-amz-security-token",
]
DEFAULT_PATTERNS = [
    "access_token", "refresh_token", "client_secret", "password", "api_key", "api-key",
]


def q(texts):
    return "[" + ", ".join(f'"{t}"' for t in texts) + "]"


# ---- MatchConfig --------------------------------------------------------------

def test_match_config_defaults():
    config = MatchConfig()
    assert config.match_on == ["method", "uri"]
    assert config.ignore_json_paths == []
    assert repr(config) == 'MatchConfig(match_on=["method", "uri"], ignore_json_paths=[])'
    assert MatchConfig(None, None).match_on == ["method", "uri"]


@pytest.mark.parametrize("match_on", [
    ["uri"], ["uri", "uri"], ["json_body", "body", "headers", "method", "uri"], ("method",),
])
def test_match_on_accepted(match_on):
    config = MatchConfig(match_on=match_on)
    assert config.match_on == list(match_on)
    other = MatchConfig()
    other.match_on = match_on
    assert other.match_on == list(match_on)


@pytest.mark.parametrize("match_on, message", [
    ([], f"match_on must name at least one matcher (available: {AVAILABLE})"),
    (["uri", "Method", "x"], f'unknown matcher: "Method" (available: {AVAILABLE})'),
    (["bogus"], f'unknown matcher: "bogus" (available: {AVAILABLE})'),
    (["method "], f'unknown matcher: "method " (available: {AVAILABLE})'),
    (['a"b'], f'unknown matcher: "a\\"b" (available: {AVAILABLE})'),
])
def test_match_on_refused(match_on, message):
    with pytest.raises(ValueError) as info:
        MatchConfig(match_on=match_on)
    assert str(info.value) == message
    config = MatchConfig(match_on=["uri"])
    with pytest.raises(ValueError) as info:
        config.match_on = match_on
    assert str(info.value) == message
    assert config.match_on == ["uri"]  # the old list stays


@pytest.mark.parametrize("kwargs, note, message", [
    ({"match_on": "method"}, "match_on", "Can't extract `str` to `Vec`"),
    ({"match_on": [1]}, "match_on", "'int' object is not an instance of 'str'"),
    ({"ignore_json_paths": "id"}, "ignore_json_paths", "Can't extract `str` to `Vec`"),
    ({"ignore_json_paths": {"id"}}, "ignore_json_paths",
     "'set' object is not an instance of 'Sequence'"),
])
def test_match_config_conversion_errors(kwargs, note, message):
    with pytest.raises(TypeError) as info:
        MatchConfig(**kwargs)
    assert str(info.value) == message
    assert info.value.__notes__ == [f"while processing '{note}'"]


@pytest.mark.parametrize("prop, note", [("match_on", "match_on"), ("ignore_json_paths", "paths")])
def test_match_config_setter_names(prop, note):
    with pytest.raises(TypeError) as info:
        setattr(MatchConfig(), prop, "x")
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_ignore_json_paths_unvalidated():
    config = MatchConfig(ignore_json_paths=["a.b", "[0]", "", "no such"])
    assert config.ignore_json_paths == ["a.b", "[0]", "", "no such"]
    config.ignore_json_paths = ["x"]
    assert repr(config) == 'MatchConfig(match_on=["method", "uri"], ignore_json_paths=["x"])'


def test_match_config_identity_and_binding():
    assert MatchConfig() != MatchConfig()
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'matchon'"):
        MatchConfig(matchon=["uri"])
    with pytest.raises(TypeError, match="takes from 0 to 2 positional arguments but 3 were"):
        MatchConfig(None, None, None)


# ---- SecurityConfig -------------------------------------------------------------

def test_security_config_defaults_and_repr():
    config = SecurityConfig()
    assert config.filter_headers == DEFAULT_HEADERS
    assert config.filter_query_parameters == DEFAULT_QUERY
    assert config.body_scrub_patterns == DEFAULT_PATTERNS
    assert config.replacement == "[FILTERED]"
    assert repr(config) == (
        f"SecurityConfig(filter_headers={q(DEFAULT_HEADERS)}, "
        f"filter_query_parameters={q(DEFAULT_QUERY)}, "
        f"body_scrub_patterns={q(DEFAULT_PATTERNS)}, replacement=\"[FILTERED]\")")


@pytest.mark.parametrize("kwargs, attr, expected", [
    ({"filter_headers": ["AUTHORIZATION", "X-Custom"]}, "filter_headers",
     DEFAULT_HEADERS + ["X-Custom"]),
    ({"filter_headers": ["x-a", "X-A"]}, "filter_headers", DEFAULT_HEADERS + ["x-a"]),
    ({"filter_query_parameters": ("Token", "sig")}, "filter_query_parameters",
     DEFAULT_QUERY + ["sig"]),
    ({"body_scrub_patterns": ["("]}, "body_scrub_patterns", DEFAULT_PATTERNS + ["("]),
    ({"body_scrub_patterns": ["PASSWORD", "ssn"]}, "body_scrub_patterns",
     DEFAULT_PATTERNS + ["ssn"]),
    ({"replacement": ""}, "replacement", ""),
    ({"replacement": None}, "replacement", "[FILTERED]"),
    ({"replacement": "<x>"}, "replacement", "<x>"),
])
def test_security_config_merges_defaults(kwargs, attr, expected):
    assert getattr(SecurityConfig(**kwargs), attr) == expected


@pytest.mark.parametrize("attr, value", [
    ("filter_headers", ["X-Custom"]),
    ("filter_headers", []),
    ("filter_query_parameters", ["sig", "SIG"]),
    ("body_scrub_patterns", ["ssn"]),
    ("body_scrub_patterns", []),
    ("replacement", ""),
])
def test_security_setters_store_unchanged(attr, value):
    config = SecurityConfig()
    setattr(config, attr, value)
    assert getattr(config, attr) == value


@pytest.mark.parametrize("attr, value, error, note", [
    ("filter_headers", "x", TypeError, "v"),
    ("filter_query_parameters", [None], TypeError, "v"),
    ("body_scrub_patterns", "x", TypeError, "patterns"),
    ("replacement", None, TypeError, "v"),
    ("replacement", b"x", TypeError, "v"),
])
def test_security_setter_conversion_errors(attr, value, error, note):
    config = SecurityConfig()
    before = getattr(config, attr)
    with pytest.raises(error) as info:
        setattr(config, attr, value)
    assert info.value.__notes__ == [f"while processing '{note}'"]
    assert getattr(config, attr) == before


@pytest.mark.parametrize("kwargs, note", [
    ({"filter_headers": "authorization"}, "filter_headers"),
    ({"filter_query_parameters": [1]}, "filter_query_parameters"),
    ({"body_scrub_patterns": 5}, "body_scrub_patterns"),
    ({"replacement": 5}, "replacement"),
])
def test_security_constructor_conversion_errors(kwargs, note):
    with pytest.raises(TypeError) as info:
        SecurityConfig(**kwargs)
    assert info.value.__notes__ == [f"while processing '{note}'"]


def test_body_scrub_patterns_setter_recompiles():
    interaction = HttpInteraction(
        HttpRequest("POST", "/", body=Body("json", {"ssn": "1", "password": "p"})),
        HttpResponse(200), "")
    config = SecurityConfig()
    config.body_scrub_patterns = ["ssn"]
    scrubbed = scrub_interaction(interaction, config).request.body.content
    assert scrubbed == {"ssn": "[FILTERED]", "password": "p"}


@pytest.mark.parametrize("text, shown", [
    ('a"b', '"a\\"b"'),
    ("a\\b", '"a\\\\b"'),
    ("a\nb", '"a\\nb"'),
    ("it's", '"it\'s"'),
    ("é", '"é"'),
])
def test_repr_quoting(text, shown):
    assert repr(SecurityConfig(replacement=text)).endswith(f"replacement={shown})")
    assert repr(MatchConfig(ignore_json_paths=[text])).endswith(f"ignore_json_paths=[{shown}])")


@pytest.mark.parametrize("cls, prop", [
    (MatchConfig, "match_on"), (MatchConfig, "ignore_json_paths"),
    (SecurityConfig, "filter_headers"), (SecurityConfig, "replacement"),
])
def test_delete_refused(cls, prop):
    with pytest.raises(AttributeError, match="property has no deleter"):
        delattr(cls(), prop)


def test_getters_return_new_lists():
    config = SecurityConfig()
    headers = config.filter_headers
    headers.append("x")
    assert config.filter_headers == DEFAULT_HEADERS


# ---- borrows ------------------------------------------------------------------------

def test_setter_converts_before_borrowing():
    config = MatchConfig()
    seen = []
    config.match_on = IterCallsBack(lambda: seen.append(repr(config)), ["uri"])
    assert seen == ['MatchConfig(match_on=["method", "uri"], ignore_json_paths=[])']
    assert config.match_on == ["uri"]


def test_config_setter_during_a_call_that_borrows_it():
    # output_order holds its sort configuration borrowed shared while it
    # converts the record order; a setter of that configuration called back
    # from the conversion is refused, and the borrow is released afterwards.
    c = Cassette()
    c.add_interaction(HttpInteraction(HttpRequest("GET", "/"), HttpResponse(200), ""))
    match = MatchConfig()

    def change_match():
        match.match_on = ["uri"]

    with pytest.raises(RuntimeError) as info:
        c.output_order(match, IterCallsBack(change_match, [0]))
    assert str(info.value) == "Already borrowed"
    assert match.match_on == ["method", "uri"]
    match.match_on = ["uri"]
    assert match.match_on == ["uri"]


@pytest.mark.parametrize("cls, signature, doc", [
    (MatchConfig, "(match_on=None, ignore_json_paths=None)",
     "Which fields a request is matched on, and which JSON paths to ignore."),
    (SecurityConfig,
     "(filter_headers=None, filter_query_parameters=None, body_scrub_patterns=None, "
     "replacement=None)",
     "What gets filtered out of a cassette at write time."),
])
def test_class_docs(cls, signature, doc):
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == doc
    assert cls.__module__ == "tavrolink._core"
