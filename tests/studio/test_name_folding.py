"""Real names as typed, and the sigil text each one gives."""
import pytest

from glyphize_studio.emblem import EmblemRequest, resolve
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
        ("Αλέξανδρος", "Alexandros", "5X63R7"),  # Greek, romanised
        ("Дмитрий", "Dmitriy", "3M8RJ"),  # Cyrillic, as anyascii spells it
        ("李小龍", "LiXiaoLong", "5X56G"),  # Chinese, in pinyin
        ("أحمد", "hmd", "HM3"),  # Arabic: its hamza, spelt "'", dropped
        ("김정은", "GimJeongEun", "GMJ6G6"),  # Korean
        ("たろう", "tarou", "8R"),  # Japanese kana
        ("Ｊａｎｅ", "Jane", "J6"),  # full-width letters
        ("e\u0301mile", "emile", "M5"),  # a letter and a separate mark
        ("R2-D2", "R2D2", "R232"),  # digits 2 to 9 are in the alphabet
        ("Ann1", "Ann1", "66"),  # 0 and 1 are not, and are dropped
        ("Zoë 😀", "Zoe", "9"),  # emoji dropped
        ("Mary 李", "MaryLi", "MRJ5"),  # scripts mix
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
    "role, typed, warnings",
    [
        ("last", "Eau", ["the last name Eau leaves no sigil characters: its sigil is empty"]),
        ("first", "Al", ["the first name Al gives the sigil 5, a path that stays on one point: it shows as a dot"]),
        ("first", "Ann", ["the first name Ann gives the sigil 66, a path that stays on one point: it shows as a dot"]),
        ("first", "Otto", ["the first name Otto gives the sigil 88, a path that stays on one point: it shows as a dot"]),
        ("first", "Bob", ["the first name Bob gives the sigil 22, a path that stays on one point: it shows as a dot"]),
        ("last", "Doe", ["the last name Doe gives the sigil 3, a path that stays on one point: it shows as a dot"]),
        # The radial sigil steps 20 units inwards at every character, so a
        # repeated character is a short stroke, not a dot.
        ("last", "Bob", []),
        ("first", "Jane", []),
        ("first", "Hannah", []),  # "H66H": two points, visited twice
    ],
)
def test_invisible_sigils_are_warned_about(role, typed, warnings):
    assert sigil_name(role, typed).warnings() == warnings


@pytest.mark.parametrize(
    "role, typed, words",
    [
        ("first", "😀", "no letters or digits that can be drawn"),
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


@pytest.mark.parametrize(
    "first, last, file_name",
    [("李小龍", "김정은", "GimJeongEun_LiXiaoLong.svg"), ("أحمد", "Дмитрий", "Dmitriy_hmd.svg")],
)
def test_names_of_other_scripts_draw_without_warnings(studio, tmp_path, first, last, file_name):
    outcome = studio("draw", "--at=37.5665,126.978", "--when", "1990-05-17 14:30Z", "--first", first, "--last", last)
    assert outcome.code == 0, outcome.err
    assert "warning" not in outcome.err
    assert outcome.out.endswith("→ %s\n" % file_name)
    assert (tmp_path / file_name).read_bytes().startswith(b"<?xml")


@pytest.mark.parametrize(
    "at, expected",
    [
        ("48.85341,2.3488", []),  # 8FW4V83X+9G: "V83X9G" and "8FW4"
        # 6FH42222+22: the magic square's text "222222" runs through one point.
        ("1,2", ["the plus code 6FH42222+22 gives the sigil 222222, a path that stays on one point: "
                 "it shows as a dot"]),
    ],
)
def test_a_plus_code_sigil_on_one_point_is_warned_about(at, expected):
    lat, lon = at.split(",")
    emblem = resolve(EmblemRequest(lat=lat, lon=lon, when="2000-01-01 00:00Z"))
    assert emblem.warnings == expected
