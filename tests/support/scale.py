"""How large the fuzz, leak and thread runs are.

Plain `pytest` runs them small, so that a whole run takes about a minute;
GLYPHIZE_TEST_SCALE=1 runs them at full size (.ci/run does so on 3.8):
100,000 fuzzed calls, 100,000 calls per leak path, 16 threads x 200 images.
"""
import os

SCALE = float(os.environ.get("GLYPHIZE_TEST_SCALE", "0.05"))


def scaled(full: int, least: int, scale: float = SCALE) -> int:
    """`full` at scale 1, shrunk in proportion, never below `least`."""
    return max(least, int(full * scale))
