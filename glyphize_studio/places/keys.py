"""The search key of a place name: the form in which names are compared.

Case and the accents of Latin, Greek and Cyrillic letters are folded, a few
Latin letters without a decomposition are spelt out (ø, ł, æ, ...), and
punctuation and blanks separate words ("Saint-Étienne" -> "saint etienne"),
and a few usual short forms are written out ("St" -> "saint").
Every other script is kept as it is, so that 東京 matches GeoNames' 東京 and
no two names in Chinese or Japanese collide through a transliteration.

The gazetteer's keys are computed with this function when its data is built
(tools/build_gazetteer.py); a query is keyed the same way.
"""
import re
import unicodedata
from typing import Dict

SPELLED: Dict[int, str] = {
    ord(letter): spelled for letter, spelled in {
        "æ": "ae", "œ": "oe", "ø": "o", "ł": "l", "đ": "d", "ð": "d", "þ": "th",
        "ı": "i", "ŋ": "ng", "ħ": "h", "ŧ": "t", "ĸ": "k", "ſ": "s", "ß": "ss",
    }.items()
}
# Marks on these letters are accents; in other scripts (kana's voicing
# marks, Indic vowel signs) they are part of the letter and are kept.
_ACCENTED = re.compile(r"([\u0000-\u052f])[\u0300-\u036f]+")
# Blanks and punctuation, in the blocks where place names have them.
_SEPARATORS = re.compile(
    "[%s]+" % "".join(
        re.escape(chr(c)) for block in ((0, 0x2FF), (0x2000, 0x206F), (0x3000, 0x303F), (0x30FB, 0x30FB), (0xFF00, 0xFF65))
        for c in range(block[0], block[1] + 1)
        if unicodedata.category(chr(c))[0] in "PSZC"
    )
)
# Words that place names shorten, written out: "St Petersburg" is "Saint Petersburg".
SHORTENED = {"st": "saint", "ste": "sainte", "mt": "mount", "ft": "fort"}


def search_key(text: str) -> str:
    """``text`` folded for comparison: "Óbidos" -> "obidos", "東京" -> "東京",
    "St. Louis" -> "saint louis"."""
    decomposed = _ACCENTED.sub(r"\1", unicodedata.normalize("NFKD", text))
    folded = unicodedata.normalize("NFC", decomposed).casefold().translate(SPELLED)
    return " ".join(SHORTENED.get(word, word) for word in _SEPARATORS.sub(" ", folded).split())
