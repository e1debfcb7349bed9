"""nameToPlusCode: vowels dropped, nine consonants mapped, everything else kept."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import glyphize
from support.tracebacks import traceback_names
from support.plain_glyphize import nameToPlusCode as statements


def outcome(function, argument):
    """(result type, result) or (exception type, message) of one call."""
    try:
        result = function(argument)
    except Exception as error:  # the comparison is the point
        return type(error), str(error)
    return type(result), result


@pytest.mark.parametrize(
    "name, expected",
    [
        # the worked examples
        ("John Smith", "JH67M8H"),
        ("Mary Ann", "MRJ66"),
        ("yves", "JV7"),
        ("YVES", "JV7"),
        ("Zoe Baldwin", "9253W6"),
        ("Bo Diddley", "23335J"),
        ("Jean-Luc", "J6-5C"),
        ("Straße", "78R77"),
        ("Eau", ""),
        # nothing left
        ("", ""),
        ("   ", ""),
        ("aeiou AEIOU", ""),
        # Y becomes J, and a J already there stays
        ("Kyle", "4J5"),
        ("Jay", "JJ"),
        # every occurrence, wherever it stands
        ("Anna Banana", "66266"),
        ("Tess Stott", "8777888"),
        # the whole alphabet, in either case
        ("abcdefghijklmnopqrstuvwxyz", "2C3FGHJ45M6PQR78VWXJ9"),
        ("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "2C3FGHJ45M6PQR78VWXJ9"),
        # characters outside the alphabet pass through
        ("O'Brien", "'2R6"),
        ("10 Downing", "103W66G"),
        ("Al 2", "52"),
        ("2 3 4 5 6 7 8 9", "23456789"),
        ("Smith, Jr.", "7M8H,JR."),
        ("Müller", "MÜ55R"),
        ("\U0001d49cbc", "\U0001d49c2C"),
        # upper-casing that lengthens the text
        ("ß", "77"),
        ("\ufb03e", "FF"),
        # only the ordinary blank goes
        ("Ann\tLee", "66\t5"),
        ("Ann\u00a0Lee", "66\u00a05"),
        ("Ann\nLee", "66\n5"),
    ],
)
def test_transliteration(name, expected, capsys):
    result = glyphize.nameToPlusCode(name)
    assert type(result) is str
    assert result == expected
    assert capsys.readouterr() == ("", "")


class UpperName(str):
    """Hands out a TracedText from upper, so replace runs on the generic path."""

    def upper(self, *args, **kwargs):
        return TracedText(str.upper(self, *args, **kwargs), [("upper", args, kwargs)])


class TracedText(str):
    """A text that logs every replace and keeps logging on what replace returns."""

    def __new__(cls, text, log):
        made = super().__new__(cls, text)
        made.log = log
        return made

    def replace(self, *args, **kwargs):
        self.log.append(("replace", str(self), args, kwargs))
        return TracedText(str.replace(self, *args, **kwargs), self.log)


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=30)
       | st.text(alphabet="aAbBdDeEiIjJkKlLnNoOsStTuUyYzZ 0123456789-'\tß", max_size=30))
def test_plain_and_generic_paths_agree_with_the_statements(text):
    plain = glyphize.nameToPlusCode(text)
    generic = glyphize.nameToPlusCode(UpperName(text))
    assert type(plain) is str and plain == statements(text)
    assert type(generic) is TracedText and str(generic) == plain


def test_generic_path_makes_the_calls_of_the_statements():
    # The loop runs over the text as it stood before the first replacement,
    # repeats included, and tests the vowels before the keys.
    ours, theirs = UpperName("Anna Bly"), UpperName("Anna Bly")
    result = glyphize.nameToPlusCode(ours)
    expected = statements(theirs)
    assert str(result) == str(expected) == "6625J"
    log = result.log
    assert log == expected.log
    assert log[:2] == [("upper", (), {}), ("replace", "ANNA BLY", (" ", ""), {})]
    assert [args for _, _, args, _ in log[2:]] == [
        ("A", ""), ("N", "6"), ("N", "6"), ("A", ""), ("B", "2"), ("L", "5"), ("Y", "J")]


class ListOnReplace:
    """upper gives an object whose replace gives a list of the letters."""

    def __init__(self, letters):
        self.letters = letters

    def upper(self):
        letters = self.letters

        class Upper:
            def replace(self, old, new):
                return list(letters)

        return Upper()


class FailingIteration:
    """upper().replace() gives an iterable that fails after its first item."""

    class Error(Exception):
        pass

    def upper(self):
        return self

    def replace(self, old, new):
        def items():
            yield "C"
            raise FailingIteration.Error("iteration broke")

        return items()


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda: ListOnReplace("CF"), id="list without vowels or keys"),
        pytest.param(lambda: ListOnReplace("JO"), id="list with a vowel"),
        pytest.param(lambda: ListOnReplace("CB"), id="list with a key"),
        pytest.param(lambda: b"anna", id="bytes"),
        pytest.param(lambda: FailingIteration(), id="failing iteration"),
        pytest.param(lambda: None, id="None"),
        pytest.param(lambda: 5, id="int"),
        pytest.param(lambda: ["a"], id="list"),
    ],
)
def test_odd_objects_behave_like_the_statements(make):
    assert outcome(glyphize.nameToPlusCode, make()) == outcome(statements, make())


def test_a_list_without_vowels_or_keys_comes_back_itself():
    letters = ["C", "F"]

    class Upper:
        def replace(self, old, new):
            return letters

    class Name:
        def upper(self):
            return Upper()

    assert glyphize.nameToPlusCode(Name()) is letters


@pytest.mark.parametrize("name", [None, 5, 2.5])
def test_no_upper_method_raises_attribute_error(name):
    with pytest.raises(AttributeError) as caught:
        glyphize.nameToPlusCode(name)
    with pytest.raises(AttributeError) as host:
        name.upper()
    assert str(caught.value) == str(host.value)
    assert traceback_names(caught.value)[-1] == "glyphize.nameToPlusCode"


def test_error_inside_the_loop_propagates_with_its_traceback_entry():
    class Upper(str):
        def replace(self, old, new):
            if old == " ":
                return Upper(str.replace(self, old, new))
            raise KeyError(old)

    class Name:
        def upper(self):
            return Upper("T A")

    with pytest.raises(KeyError) as caught:
        glyphize.nameToPlusCode(Name())
    assert caught.value.args == ("T",)
    assert traceback_names(caught.value)[-2:] == ["glyphize.nameToPlusCode", "replace"]
