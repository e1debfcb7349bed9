"""Property tests: every function, driven with arbitrary input, either does
what it should or raises an ordinary Python exception, never SystemError and
never a crash.

Each generated call runs twice under the same stand-ins for everything the
module reaches through its namespace: once through the module, once through
the plain-Python model of the six functions (support/plain_glyphize.py),
with the arguments bound as the module binds them (support/comparison.py). Both runs must make the same calls on the stand-ins, in the same
order and with the same arguments, and end the same way (the same result, or
the same exception with the same arguments). The stand-ins are cheap, so a
run at GLYPHIZE_TEST_SCALE=1 makes well over 100,000 generated calls; plain
pytest makes a small share of them (see support/scale.py).
"""
import pytest
from hypothesis import given
from hypothesis import strategies as st

from support.comparison import (
    BASE_BINDINGS, CALLS, CANVAS, Env, SWE_ANSWERS, check_call,
)
from support.fuzzing import (
    Chameleon, KeyText, OddText, Prickly, Stutter, codes, colour_values, fuzz, names,
    numbers_or_odd, odd_objects, texts_or_odd, valid_codes,
)


@pytest.fixture(scope="module", autouse=True)
def report_calls():
    yield
    total = sum(CALLS.values())
    by_function = ", ".join("%s %d" % item for item in sorted(CALLS.items()))
    print("\nfuzz: %d generated calls through the module (%s)" % (total, by_function))


# --- Strategies for calls ----------------------------------------------------------


def odd_keys():
    keys = [names, st.builds(KeyText, st.sampled_from(["plusCode", "lat", "x"]))]
    keys += [st.integers(-3, 3), st.none(), st.binary(max_size=2), st.just(1.5)]
    return st.one_of(*keys)


@st.composite
def call_makers(draw, parameters, values):
    """Makes calls from a few values drawn for each parameter, assembled by a
    random source that Hypothesis seeds: some arguments by position, the rest
    by keyword in any order, sometimes one left out, one too many, or a stray
    keyword."""
    pools = [draw(st.lists(strategy, min_size=1, max_size=4)) for strategy in values]
    strays = draw(st.lists(odd_objects, min_size=1, max_size=3))
    keys = list(parameters) + draw(st.lists(odd_keys(), min_size=1, max_size=3))
    rnd = draw(st.randoms(use_true_random=True))

    def make():
        given = [rnd.choice(pool) for pool in pools]
        positional = rnd.randint(0, len(parameters))
        args = given[:positional]
        if rnd.random() < 0.1:
            args.append(rnd.choice(strays))
        keyed = [(parameters[i], given[i]) for i in range(positional, len(parameters))]
        if keyed and rnd.random() < 0.1:
            del keyed[rnd.randrange(len(keyed))]
        rnd.shuffle(keyed)
        if rnd.random() < 0.1:
            keyed.insert(rnd.randint(0, len(keyed)), (rnd.choice(keys), rnd.choice(strays)))
        kwargs = {}
        for key, value in keyed:
            kwargs.setdefault(key, value)
        return tuple(args), kwargs

    return make


canvases = st.one_of(st.just(CANVAS), st.just(CANVAS), st.just(CANVAS), odd_objects)
colour_lists = st.one_of(
    st.lists(colour_values, min_size=8, max_size=10),
    st.lists(colour_values, max_size=8),
    st.text(max_size=10),
    odd_objects,
)

MAKERS = {
    "magicSquareSigil": call_makers(("plusCode", "canvas", "color"),
                                    (texts_or_odd(codes), canvases, colour_values)),
    "radialSigil": call_makers(("plusCode", "canvas", "color"),
                               (texts_or_odd(codes), canvases, colour_values)),
    "astroChart": call_makers(("lat", "lon", "epoch", "canvas", "colors"),
                              (numbers_or_odd, numbers_or_odd, numbers_or_odd, canvases,
                               colour_lists)),
    "drawSigil": call_makers(
        ("lat", "lon", "epoch", "squareGlyphize", "radialGlyphize", "fileName"),
        (numbers_or_odd, numbers_or_odd, numbers_or_odd, texts_or_odd(valid_codes),
         texts_or_odd(valid_codes), texts_or_odd(names))),
}


def bindings(varied):
    """Namespace bindings: the base ones with some of `varied` changed."""
    return st.fixed_dictionaries(
        {name: st.sampled_from(choices) for name, choices in varied.items()}
    ).map(lambda changed: {**BASE_BINDINGS, **changed})


def envs(varied, **extra):
    return st.builds(Env, bindings(varied), **extra)


SIGIL_NAMES = {"svg": ["fake"] * 8 + ["missing"], "math": ["host"] * 8 + ["missing"],
               "print": ["fake"] * 8 + ["empty", "extend"]}


def mostly(usual, *others):
    return st.one_of(*([st.just(usual)] * 6), *others)


swe_answers = st.fixed_dictionaries({
    "julday": mostly(2460263.4259, st.floats(), odd_objects),
    "deltat": mostly(0.0008, st.floats(), odd_objects),
    "calc": mostly(SWE_ANSWERS["calc"], st.tuples(st.tuples(st.floats()), st.integers()),
                   odd_objects),
    "houses_ex": mostly(SWE_ANSWERS["houses_ex"], st.tuples(st.tuples(st.floats()), st.tuples()),
                        odd_objects),
})


# --- The properties ------------------------------------------------------------------


def prefixes(value):
    """A plain text and each of its prefixes; any other object alone."""
    if type(value) is str:
        return [value[:k] for k in range(len(value) + 1)]
    return [value]


@fuzz(250)
@given(st.lists(texts_or_odd(names), min_size=3, max_size=20))
def test_name_to_plus_code_agrees_with_model(given_names):
    env = Env(BASE_BINDINGS)
    for name in given_names:
        for prefix in prefixes(name):
            check_call(env, "nameToPlusCode", (prefix,))
        if type(name) is str:
            # A str subclass takes the path for texts of other types.
            check_call(env, "nameToPlusCode", (OddText(name, ("same", None), ("same", None)),))


@fuzz(60)
@given(st.lists(st.tuples(st.lists(odd_objects, max_size=3),
                          st.dictionaries(odd_keys(), odd_objects, max_size=2)),
                min_size=1, max_size=10))
def test_host_checked_calls_agree_with_model(calls):
    env = Env(BASE_BINDINGS, argv=["glyphize"])
    for args, kwargs in calls:
        check_call(env, "nameToPlusCode", tuple(args), kwargs)
        check_call(env, "main", tuple(args), kwargs)


def code_prefixes(args, kwargs):
    """The call, and the same call with each prefix of a plain-text plusCode."""
    if args:
        return [((prefix,) + tuple(args[1:]), kwargs) for prefix in prefixes(args[0])]
    if "plusCode" in kwargs:
        return [(args, {**kwargs, "plusCode": prefix}) for prefix in prefixes(kwargs["plusCode"])]
    return [(args, kwargs)]


@pytest.mark.parametrize("function", ["astroChart", "magicSquareSigil", "radialSigil",
                                      "drawSigil", "nameToPlusCode", "main"])
def test_many_arguments_are_refused(function):
    env = Env(BASE_BINDINGS)
    many = {"k%d" % i: i for i in range(300)}
    check_call(env, function, tuple(range(300)))
    check_call(env, function, ("2", CANVAS), many)
    check_call(env, function, (), many)
    check_call(env, function, tuple(range(300)), many)


@pytest.mark.parametrize("function", ["magicSquareSigil", "radialSigil"])
@fuzz(160)
@given(data=st.data())
def test_sigils_agree_with_model(function, data):
    env = data.draw(envs(SIGIL_NAMES))
    make = data.draw(MAKERS[function])
    for args, kwargs in (make() for _ in range(8)):
        for code_args, code_kwargs in code_prefixes(args, kwargs):
            check_call(env, function, code_args, code_kwargs, sweep=True)


@fuzz(200)
@given(data=st.data())
def test_astro_chart_agrees_with_model(data):
    env = data.draw(envs({"svg": ["fake"] * 6 + ["missing"], "swe": ["fake"] * 6 + ["missing"],
                          "time": ["fake"] * 6 + ["missing"]}, swe=swe_answers))
    make = data.draw(MAKERS["astroChart"])
    for args, kwargs in (make() for _ in range(8)):
        check_call(env, "astroChart", args, kwargs, sweep=True)
        colors = kwargs.get("colors", args[4] if len(args) > 4 else None)
        if type(colors) is list and len(colors) >= 8:
            # Each shorter list fails at another arc.
            for length in range(8):
                shorter = dict(kwargs, colors=colors[:length]) if "colors" in kwargs else kwargs
                shorter_args = args[:4] + (colors[:length],) + args[5:] if len(args) > 4 else args
                check_call(env, "astroChart", shorter_args, shorter)


@fuzz(130)
@given(data=st.data())
def test_draw_sigil_agrees_with_model(data):
    functions = ["real"] * 3 + ["fake", "raise", "missing"]
    env = data.draw(envs({"svg": ["fake"] * 8 + ["missing"], "astroChart": functions,
                          "radialSigil": functions, "magicSquareSigil": functions,
                          "math": ["host"] * 8 + ["missing"]}))
    make = data.draw(MAKERS["drawSigil"])
    for args, kwargs in (make() for _ in range(6)):
        check_call(env, "drawSigil", args, kwargs, sweep=True)


def float_texts():
    return st.one_of(
        st.floats(-90, 90).map(repr),
        st.floats().map(repr),
        st.integers(-10**7, 10**7).map(str),
        st.sampled_from(["120", "1.2e2", " 40.7 ", "-74.0", "1_000", "inf", "-inf", "nan",
                         "1e400", "2e6", "abc", "", "4O.7", "0x10", "١٢٣"]),
    )


argv_entries = st.one_of(float_texts(), float_texts(), float_texts(), names, odd_objects)


@fuzz(500)
@given(data=st.data())
def test_main_agrees_with_model(data):
    env = data.draw(st.builds(
        Env,
        bindings({"drawSigil": ["fake"] * 5 + ["raise", "real"],
                  "nameToPlusCode": ["real"] * 5 + ["fake", "raise", "missing"],
                  "olc": ["fake"] * 8 + ["missing"], "time": ["fake"] * 8 + ["missing"],
                  "sys": ["fake"] * 12 + ["missing"]}),
        now=st.one_of(st.just(1.7e9), st.floats(), odd_objects),
        code=st.one_of(st.just("8FVC9G8F+6X"), codes, odd_objects),
    ))
    for argv in data.draw(st.lists(st.lists(argv_entries, max_size=8), min_size=1, max_size=3)):
        for length in range(len(argv) + 1):  # each mode the entries reach
            env.argv[:] = argv[:length]
            check_call(env, "main", (), sweep=True)


@pytest.mark.parametrize("code", [None, 7, 1.5, object(), Prickly(), Chameleon("2"),
                                  Stutter(["8"])], ids=lambda code: type(code).__name__)
def test_main_with_a_plus_code_without_items(code):
    env = Env(BASE_BINDINGS, code=code, argv=["glyphize", "40.7", "-74.0", "120"])
    check_call(env, "main", (), sweep=True)
