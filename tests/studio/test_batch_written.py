"""The names a batch has written, which refuse a later row's clash."""
from glyphize_studio.batch.written import WrittenNames


def test_a_refused_row_claims_none_of_its_names():
    written = WrittenNames()
    try:
        assert written.claim(2, ["Lee.svg", "Lee.png"]) == []
        # Row 3 clashes on its second name (case folded, as many disks fold it):
        # refused, its first name stays free for row 4.
        assert written.claim(3, ["Ann.svg", "LEE.png"]) == [(2, "Lee.png")]
        assert written.claim(4, ["Ann.svg"]) == []
        assert written.claim(5, ["ann.SVG", "lee.svg"]) == [(4, "Ann.svg"), (2, "Lee.svg")]
    finally:
        written.close()
