"""What a batch's output names, told from its text alone: a folder, or a
store that an fsspec URL names (store.py), and what the workers of a batch
into it import."""
import re
from typing import List
from urllib.parse import urlsplit

_URL = re.compile(r"[A-Za-z][A-Za-z0-9+.-]*://")
LOCAL_PROTOCOLS = ("file", "local")
# The packages of the common stores, imported by the process the local
# pool's workers are forked from (each worker would otherwise import its own,
# about a second for s3fs); any other protocol's package is imported in each
# worker at its first write.
_PACKAGES = {"s3": "s3fs", "s3a": "s3fs", "gcs": "gcsfs", "gs": "gcsfs", "abfs": "adlfs", "abfss": "adlfs",
             "az": "adlfs", "oci": "ocifs", "oss": "ossfs"}


def is_url(target: str) -> bool:
    return bool(_URL.match(target)) or "::" in target


def is_folder(target: str) -> bool:
    """A plain path or a file:// URL: the folder code writes it."""
    return not is_url(target) or urlsplit(target).scheme.lower() in LOCAL_PROTOCOLS


def preload(target: str) -> List[str]:
    """The modules the workers of a batch into ``target`` import to write."""
    if is_folder(target):
        return []
    protocol = target.split("://", 1)[0].rsplit("::", 1)[-1].lower()
    return ["fsspec", _PACKAGES[protocol]] if protocol in _PACKAGES else ["fsspec"]
