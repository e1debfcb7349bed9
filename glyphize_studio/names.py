"""A person's name as typed, made into a sigil text the module can draw."""
from dataclasses import dataclass
from typing import List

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
        if not self.sigil:
            return ["the %s name %s leaves no sigil characters: its sigil is empty" % (self.role, self.typed)]
        if len(self.sigil) == 1:
            return ["the %s name %s leaves one sigil character: its sigil is a single point" % (self.role, self.typed)]
        return []


def sigil_name(role: str, typed: str) -> SigilName:
    """Fold, transliterate with the module's own rule, keep the alphabet."""
    from .extension import transliterate

    if len(typed) > MAX_NAME_LENGTH:
        raise StudioError(
            "the %s name is %d characters long: at most %d are drawn" % (role, len(typed), MAX_NAME_LENGTH),
            field=role,
        )
    folded = fold_to_ascii(typed)
    if not folded:
        raise StudioError(
            "the %s name %r has no letters or digits that can be drawn "
            "(Latin, Greek and Cyrillic letters and digits are)" % (role, typed),
            field=role,
        )
    sigil = "".join(c for c in transliterate(folded) if c in PLUS_CODE_ALPHABET)
    return SigilName(role=role, typed=typed, folded=folded, sigil=sigil)
