"""Folding text to plain ASCII letters, for names and for place look-ups.

Names (fold_to_ascii) are romanised letter by letter by anyascii, for every
script: "Zoë" -> "Zoe", "Дмитрий" -> "Dmitriy", "李小龍" -> "LiXiaoLong".
Everything that is not a letter or a digit (hyphens, apostrophes, blanks,
emoji) is dropped.

Place look-ups (search_key, is_foldable) keep their own small table, which
the gazetteer's index was built with: marks are dropped after compatibility
decomposition, a few Latin letters and Greek and Cyrillic are spelt out, and
letters of other scripts are dropped.
"""
import unicodedata
from typing import Dict

from anyascii import anyascii

SPELLED: Dict[str, str] = {
    # Latin letters without a decomposition.
    "ß": "ss", "æ": "ae", "œ": "oe", "ø": "o", "ł": "l", "đ": "d", "ð": "d",
    "þ": "th", "ı": "i", "ŋ": "ng", "ħ": "h", "ŧ": "t", "ĸ": "k", "ſ": "s",
    # Greek.
    "α": "a", "β": "v", "γ": "g", "δ": "d", "ε": "e", "ζ": "z", "η": "i",
    "θ": "th", "ι": "i", "κ": "k", "λ": "l", "μ": "m", "ν": "n", "ξ": "x",
    "ο": "o", "π": "p", "ρ": "r", "σ": "s", "ς": "s", "τ": "t", "υ": "y",
    "φ": "f", "χ": "ch", "ψ": "ps", "ω": "o",
    # Cyrillic (Russian, Ukrainian, Belarusian, Serbian, Macedonian letters).
    "а": "a", "б": "b", "в": "v", "г": "g", "д": "d", "е": "e", "ё": "e",
    "ж": "zh", "з": "z", "и": "i", "й": "y", "к": "k", "л": "l", "м": "m",
    "н": "n", "о": "o", "п": "p", "р": "r", "с": "s", "т": "t", "у": "u",
    "ф": "f", "х": "kh", "ц": "ts", "ч": "ch", "ш": "sh", "щ": "shch",
    "ъ": "", "ы": "y", "ь": "", "э": "e", "ю": "yu", "я": "ya", "і": "i",
    "ї": "yi", "є": "ye", "ґ": "g", "ў": "u", "ј": "j", "љ": "lj", "њ": "nj",
    "ћ": "c", "ђ": "dj", "џ": "dz", "ѓ": "g", "ќ": "k", "ѕ": "dz",
}


def _spell(char: str) -> str:
    """One character as ASCII letters or digits; "" when it has none."""
    if char.isascii():
        return char if char.isalnum() else ""
    spelled = SPELLED.get(char.lower())
    if spelled is None:
        return ""
    return spelled.capitalize() if char.isupper() else spelled


def _romanised(char: str) -> str:
    """One letter or digit in ASCII letters and digits, as anyascii spells it
    less its punctuation (Arabic "أ" is "'a" there)."""
    return "".join(c for c in anyascii(char) if c.isascii() and c.isalnum())


def fold_to_ascii(text: str) -> str:
    """The letters and digits of ``text`` in ASCII, case kept: "Zoë-Ø" -> "ZoeO"."""
    composed = unicodedata.normalize("NFC", text)  # a letter typed as letter and mark is one character
    return "".join(_romanised(c) for c in composed if c.isalnum())


def search_key(text: str) -> str:
    """Lower-case ASCII words joined by single blanks: "Saint-Étienne" -> "saint etienne"."""
    decomposed = unicodedata.normalize("NFKD", text)
    words = []
    word = []
    for char in decomposed:
        if unicodedata.combining(char):
            continue
        spelled = _spell(char)
        if spelled or char.isalnum():
            word.append(spelled.lower())
        else:
            words.append("".join(word))
            word = []
    words.append("".join(word))
    return " ".join(w for w in words if w)


def is_foldable(text: str) -> bool:
    """True when every letter of ``text`` folds to ASCII (none is dropped)."""
    decomposed = unicodedata.normalize("NFKD", text)
    return all(
        not char.isalpha() or char.isascii() or char.lower() in SPELLED
        for char in decomposed
        if not unicodedata.combining(char)
    )
