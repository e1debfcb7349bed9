"""A person's name as typed, made into a sigil text the module can draw."""
from dataclasses import dataclass
from functools import lru_cache
from typing import List, Optional

from .errors import StudioError
from .folding import fold_to_ascii

# The characters the sigil functions have a point for.
PLUS_CODE_ALPHABET = frozenset("23456789CFGHJMPQRVWX")
# Longer texts cost the drawing package time that grows with the square of
# the length; 64 characters is far beyond any real name.
MAX_NAME_LENGTH = 64


@dataclass(frozen=True)
class SigilName:
    """One name: as typed, folded to ASCII, and the sigil text drawn from it."""

    role: str  # "first" or "last": the input field it came from
    typed: str
    folded: str
    sigil: str

    def note(self) -> str:
        """What the name became, for a person: "first name Zoë → sigil 9"."""
        return "%s name %s → sigil %s" % (self.role, self.typed, self.sigil or "(empty)")

    def warnings(self) -> List[str]:
        warning = sigil_warning(DRAWN_AS[self.role], self.sigil)
        return [] if warning is None else ["the %s name %s %s" % (self.role, self.typed, warning)]


# Which sigil each name is drawn as: the first name the magic square, the
# last name the radial sigil (drawSigil's squareGlyphize and radialGlyphize).
DRAWN_AS = {"first": "square", "last": "radial"}


def distinct_points(kind: str, sigil: str) -> int:
    """How many different points a sigil's path runs through. In the magic
    square a character has one point wherever it stands ("66" stays on one);
    in the radial sigil each position lies 20 units nearer the centre than
    the one before, so no two points meet."""
    return len(set(sigil)) if kind == "square" else len(sigil)


def sigil_warning(kind: str, sigil: str) -> Optional[str]:
    """Why a sigil can hardly be seen ("gives the sigil 66, ..."), or None
    when its path runs through two points or more."""
    if not sigil:
        return "leaves no sigil characters: its sigil is empty"
    if distinct_points(kind, sigil) < 2:
        return "gives the sigil %s, a path that stays on one point: it shows as a dot" % sigil
    return None


@lru_cache(maxsize=4096)  # a batch meets the same names again and again
def sigil_name(role: str, typed: str) -> SigilName:
    """Romanise, transliterate with the module's own rule, keep the alphabet."""
    from .extension import transliterate

    if len(typed) > MAX_NAME_LENGTH:
        raise StudioError(
            "the %s name is %d characters long: at most %d are drawn" % (role, len(typed), MAX_NAME_LENGTH),
            field=role,
        )
    folded = fold_to_ascii(typed)
    if not folded:
        raise StudioError(
            "the %s name %r has no letters or digits that can be drawn" % (role, typed),
            field=role,
        )
    sigil = "".join(c for c in transliterate(folded) if c in PLUS_CODE_ALPHABET)
    return SigilName(role=role, typed=typed, folded=folded, sigil=sigil)
