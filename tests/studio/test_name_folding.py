"""Real names as typed, and the sigil text each one gives."""
import pytest

from glyphize_studio.errors import StudioError
from glyphize_studio.names import PLUS_CODE_ALPHABET, sigil_name


@pytest.mark.parametrize(
    "typed, folded, sigil",
    [
        ("Jane", "Jane", "J6"),
        ("Zoë", "Zoe", "9"),  # the mark goes
        ("Dvořák", "Dvorak", "3VR4"),
        ("Anne-Marie", "AnneMarie", "66MR"),  # hyphen dropped
        ("O'Brien", "OBrien", "2R6"),  # apostrophe dropped
        ("Jean Luc", "JeanLuc", "J65C"),
        ("Straße", "Strasse", "78R77"),  # ß is spelt ss
        ("ﬁona", "fiona", "F6"),  # the ligature splits
        ("Ørsted", "Orsted", "R783"),
        ("Łukasz", "Lukasz", "5479"),
        ("Þórr", "Thorr", "8HRR"),
        ("Αλέξανδρος", "Alexandros", "5X63R7"),  # Greek, transliterated
        ("Дмитрий", "Dmitrii", "3M8R"),  # Cyrillic, transliterated
        ("R2-D2", "R2D2", "R232"),  # digits 2 to 9 are in the alphabet
        ("Ann1", "Ann1", "66"),  # 0 and 1 are not, and are dropped
        ("Zoë 😀", "Zoe", "9"),  # emoji dropped
        ("Mary 李", "Mary", "MRJ"),  # a script without a table is dropped
    ],
)
def test_names_fold_and_transliterate(typed, folded, sigil):
    name = sigil_name("first", typed)
    assert (name.folded, name.sigil) == (folded, sigil)
    assert set(name.sigil) <= PLUS_CODE_ALPHABET


def test_the_note_says_what_each_name_became():
    assert sigil_name("first", "Zoë").note() == "first name Zoë → sigil 9"
    assert sigil_name("last", "Eau").note() == "last name Eau → sigil (empty)"


@pytest.mark.parametrize(
    "typed, warnings",
    [
        ("Eau", ["the last name Eau leaves no sigil characters: its sigil is empty"]),
        ("Al", ["the last name Al leaves one sigil character: its sigil is a single point"]),
        ("Jane", []),
    ],
)
def test_invisible_sigils_are_warned_about(typed, warnings):
    assert sigil_name("last", typed).warnings() == warnings


@pytest.mark.parametrize(
    "role, typed, words",
    [
        ("first", "李", "no letters or digits that can be drawn"),
        ("last", "😀-'", "no letters or digits that can be drawn"),
        ("first", "A" * 65, "65 characters long: at most 64"),
    ],
)
def test_names_that_cannot_be_drawn_are_refused(role, typed, words):
    with pytest.raises(StudioError) as raised:
        sigil_name(role, typed)
    assert words in str(raised.value)
    assert raised.value.field == role


def test_a_name_of_64_characters_is_drawn():
    assert sigil_name("first", "B" * 64).sigil == "2" * 64
