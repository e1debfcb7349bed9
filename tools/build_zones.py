#!/usr/bin/env python3
"""Rebuilds glyphize_studio/moments/zones.zip, the studio's one zone database.

The source is Debian's tzdata package: its `tzdata.zi` is the IANA data as
Debian builds it, with `backzone` (the history before 1970 of zones that the
IANA's default build merges into others). The zones are compiled with zic
(Debian's libc-bin) into TZif files, stored in one archive whose comment
records the version:

    python3 tools/build_zones.py                 # apt-get download tzdata
    python3 tools/build_zones.py tzdata_….deb    # a package already fetched

Every zone and link of `tzdata.zi` is kept but "Factory"; the same archive is
read on every machine and every Python, never the system's own files.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from typing import List, Optional

ARCHIVE = Path(__file__).resolve().parent.parent / "glyphize_studio" / "moments" / "zones.zip"
SOURCE = "usr/share/zoneinfo/tzdata.zi"
LEFT_OUT = {"Factory"}
# A fixed date for every member, so that the same source gives the same bytes.
STAMP = (1980, 1, 1, 0, 0, 0)


def fetch(folder: str) -> Path:
    subprocess.run(["apt-get", "download", "tzdata"], cwd=folder, check=True)
    (package,) = Path(folder).glob("tzdata_*.deb")
    return package


def zone_names(source: str) -> List[str]:
    """The zones ("Z name …") and links ("L target name") of a tzdata.zi."""
    names = []
    for line in source.splitlines():
        fields = line.split()
        if fields[:1] == ["Z"]:
            names.append(fields[1])
        elif fields[:1] == ["L"]:
            names.append(fields[2])
    return sorted(set(names) - LEFT_OUT)


def build(package: Optional[str]) -> None:
    with tempfile.TemporaryDirectory() as folder:
        deb = Path(package).resolve() if package else fetch(folder)
        tree = os.path.join(folder, "tree")
        subprocess.run(["dpkg-deb", "-x", str(deb), tree], check=True)
        source_path = os.path.join(tree, SOURCE)
        source = Path(source_path).read_text(encoding="utf-8")
        version = re.search(r"^# version (\S+)", source, re.MULTILINE)
        if version is None or "backzone" not in source.split("\n# This", 1)[0]:
            sys.exit("%s: %s has no version line or was not built with backzone" % (deb.name, SOURCE))
        compiled = os.path.join(folder, "compiled")
        # Slim files: the rules after the last transition are the TZif footer,
        # which zoneinfo reads.
        subprocess.run(["zic", "-b", "slim", "-d", compiled, source_path], check=True)
        names = zone_names(source)
        comment = {
            "version": version.group(1),
            "source": "Debian package %s, compiled with zic -b slim" % deb.name,
            "zones": len(names),
        }
        ARCHIVE.parent.mkdir(parents=True, exist_ok=True)
        with zipfile.ZipFile(ARCHIVE, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
            archive.comment = json.dumps(comment, sort_keys=True).encode()
            for name in names:
                member = zipfile.ZipInfo(name, STAMP)
                member.compress_type = zipfile.ZIP_DEFLATED
                member.external_attr = 0o644 << 16
                archive.writestr(member, Path(compiled, name).read_bytes())
    print("%s: %d zones, tzdata %s, %d bytes" % (ARCHIVE, len(names), comment["version"], ARCHIVE.stat().st_size))


if __name__ == "__main__":
    build(sys.argv[1] if len(sys.argv) > 1 else None)
