"""What the web tests share: the query of an emblem as `draw` arguments."""
from typing import Dict, List

PASSED_ON = ("when", "zone", "calendar", "first", "last")


def draw_args(query: Dict[str, str]) -> List[str]:
    """The `glyphize-studio draw` command for the same inputs as `query`."""
    args = ["draw"]
    if "place" in query:
        args += ["--place", query["place"]]
    if "lat" in query or "lon" in query:
        args.append("--at=%s,%s" % (query.get("lat", ""), query.get("lon", "")))
    for name in PASSED_ON:
        if name in query:
            args += ["--" + name, query[name]]
    return args
