"""Odd objects and Hypothesis strategies the fuzz tests draw calls from."""
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st

from support.scale import scaled

ALPHABET = "23456789CFGHJMPQRVWX"


def fuzz(examples):
    """Hypothesis settings for a property: `examples` runs at full size."""
    return settings(
        max_examples=scaled(examples, least=5),
        deadline=None,
        database=None,
        suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                               HealthCheck.filter_too_much],
    )


# --- Odd objects -------------------------------------------------------------


class Boom(Exception):
    """Raised on purpose by a stand-in or an odd object."""


class Halt(BaseException):
    """Raised on purpose, and not an Exception: the module must pass it on too."""


RAISED = (Boom, KeyError, TypeError, ValueError, MemoryError, Halt)


def act(behaviour, default, *args):
    kind, value = behaviour
    if kind == "same":
        return default(*args)
    if kind == "return":
        return value
    raise value("odd")


class OddText(str):
    """A text whose upper and replace do as they are told."""

    def __new__(cls, text, upper, replace):
        self = str.__new__(cls, text)
        self.upper_behaviour = upper
        self.replace_behaviour = replace
        return self

    def upper(self):
        return act(self.upper_behaviour, str.upper, self)

    def replace(self, *args):
        return act(self.replace_behaviour, str.replace, self, *args)

    def __repr__(self):
        return "OddText(%s, upper=%r, replace=%r)" % (
            str.__repr__(self), self.upper_behaviour, self.replace_behaviour)


class KeyText(str):
    """A keyword name of a str subclass that claims to equal everything."""

    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


class Chameleon:
    """Not a text, but equal to one alphabet character and hashed like it."""

    def __init__(self, char):
        self.char = char

    def __eq__(self, other):
        return other == self.char

    def __hash__(self):
        return hash(self.char)

    def __repr__(self):
        return "Chameleon(%r)" % self.char


class Prickly:
    """Raises on comparison and on hashing."""

    def __eq__(self, other):
        raise Boom("eq")

    def __hash__(self):
        raise Boom("hash")

    def __repr__(self):
        return "Prickly()"


class Stutter:
    """Iterates over its items, then raises."""

    def __init__(self, items):
        self.items = items

    def __iter__(self):
        yield from self.items
        raise Boom("iteration")

    def __repr__(self):
        return "Stutter(%r)" % (self.items,)


any_char = st.integers(0, 0x10FFFF).map(chr)  # surrogates included
name_chars = st.one_of(
    st.sampled_from("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"),
    st.sampled_from(" \t\u00a0-'.,01ßŉﬃǰΐİıſ"),
    any_char,
)
code_chars = st.one_of(
    st.sampled_from(ALPHABET), st.sampled_from(ALPHABET), st.sampled_from(ALPHABET),
    st.just("+"),
    st.sampled_from("01aeiouAEIOU cfx\t"),
    any_char,
)
names = st.text(alphabet=name_chars, max_size=24)
codes = st.text(alphabet=code_chars, max_size=14)
valid_codes = st.text(alphabet=ALPHABET + "+", max_size=12)


def behaviours(children):
    return st.one_of(
        st.just(("same", None)),
        st.tuples(st.just("return"), children),
        st.tuples(st.just("raise"), st.sampled_from(RAISED)),
    )


simple_objects = st.one_of(
    st.none(),
    st.integers(),
    st.floats(),
    st.binary(max_size=4),
    codes,
    names,
    st.builds(Chameleon, st.sampled_from(ALPHABET)),
    st.builds(Prickly),
    st.builds(object),
)


def extend(children):
    return st.one_of(
        st.lists(children, max_size=4),
        st.tuples(children, children),
        st.builds(OddText, st.one_of(codes, names), behaviours(children), behaviours(children)),
        st.builds(Stutter, st.lists(children, max_size=3)),
    )


odd_objects = st.recursive(simple_objects, extend, max_leaves=5)


def texts_or_odd(text_strategy):
    return st.one_of(text_strategy, text_strategy, text_strategy, odd_objects)


sane_numbers = st.one_of(st.floats(-90, 90), st.floats(-1e10, 1e10), st.integers(-2**40, 2**40))
numbers = st.one_of(
    sane_numbers, sane_numbers, sane_numbers, sane_numbers,
    st.floats(),
    st.integers(),
    st.sampled_from([0, 0.0, -0.0, 1e15, -1e15, 2**63, float("nan"), float("inf")]),
)
numbers_or_odd = st.one_of(numbers, numbers, numbers, numbers, numbers, odd_objects)
colour_values = st.one_of(st.sampled_from(["white", "red", "#d17b0a"]), odd_objects)
