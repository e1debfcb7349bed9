"""Where a batch writes: a folder, or a store named by an fsspec URL.

A plain path or a file:// URL is a folder (FolderStore): today's code, with
hard links, the folder's lock and its sweeps. Any other URL (s3://bucket/prefix,
gcs://..., anything fsspec knows) is a store (UrlStore) that every worker
reaches through fsspec, with the filesystem installed and configured there:
credentials come from the filesystem's own configuration, never from the
command line.

On a store the images never pass through the parent. The parent lists the
prefix once at the start; the names found go to the workers as sorted 8-byte
keys (a file beside the local pool, one scattered copy per Dask worker), so
that a worker skips a file that is there without asking the store, and the
parent's memory holds 8 bytes per file found, nothing per row. failures.csv
and index.html are staged on the parent's own disk as the local batch stages
them, then written whole at the end.
"""
import contextlib
import hashlib
import mmap
import os
import re
import secrets
import shutil
import sys
import tempfile
from dataclasses import dataclass
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union
from urllib.parse import unquote, urlsplit

from ..errors import StudioError
from ..render import temporary_prefix
from .failures import FILE_NAME as FAILURES
from .lock import folder_locked
from .naming import to_write
from .targets import LOCAL_PROTOCOLS, is_url
from .sheet import FILE_NAME as SHEET
from .staged import _TEMPORARY as TEMPORARY, sweep
from .writer import FileWriter

# Stores where one whole-object PUT (pipe_file) is atomic: a reader sees the
# old object or the whole new one. On any other filesystem (sftp, smb, hdfs,
# ftp...) a write streams into the file, so each image goes to a temporary
# name in the same prefix and is moved into place, a rename there.
OBJECT_STORES = {"s3", "s3a", "gcs", "gs", "abfs", "abfss", "az", "oci", "oss"}
_USER_INFO = re.compile(r"(?<=://)[^/@]*@")
_KEY_BYTES = 8


def masked(url: str) -> str:
    """``url`` with any user and password before "@" hidden."""
    return _USER_INFO.sub("***@", url)


def open_store(target: str) -> "Store":
    """The store that ``target`` (the output as typed) names."""
    if not is_url(target):
        return FolderStore(target)
    parts = urlsplit(target)
    if parts.scheme.lower() in LOCAL_PROTOCOLS:
        if parts.netloc not in ("", "localhost"):
            raise StudioError("%s names a folder of another machine: a file address names this machine's "
                              "folders, for example file:///srv/emblems" % masked(target))
        return FolderStore(unquote(parts.path))
    return UrlStore(target)


def prepare_folder(folder: str) -> None:
    """The output folder, made when missing (its parent must exist)."""
    if not os.path.isdir(folder):
        if not os.path.isdir(os.path.dirname(os.path.abspath(folder))):
            raise StudioError("the folder %s does not exist, nor its parent" % folder)
        try:
            os.mkdir(folder)
        except OSError as err:
            raise StudioError("cannot make the folder %s: %s" % (folder, err.strerror or err)) from None
    if not os.access(folder, os.W_OK | os.X_OK):
        raise StudioError("cannot write in the folder %s" % folder)


class FolderStore:
    """A folder on a disk every worker reaches at the same path."""

    worker_store = None  # the workers write into task.folder themselves (work.py)

    def __init__(self, folder: str) -> None:
        self.folder = self.staging = folder

    @contextlib.contextmanager
    def opened(self) -> Iterator[None]:
        prepare_folder(self.folder)
        with folder_locked(self.folder):
            sweep(self.folder)
            try:
                yield
            finally:
                sweep(self.folder)  # what a killed worker left

    def to_write(self, names: List[str], force: bool, settled_ns: int = 0) -> List[str]:
        return to_write(self.folder, names, force, settled_ns)

    def writer(self) -> FileWriter:
        return FileWriter(self.folder)

    def publish(self) -> None:
        """The report and the sheet are in place already."""


def _filesystem_module() -> Any:
    try:
        import fsspec.core
    except ImportError:
        if sys.version_info < (3, 10):
            raise StudioError("an fsspec address needs Python 3.10 or newer (fsspec does); this is Python %d.%d"
                              % sys.version_info[:2]) from None
        raise StudioError("an fsspec address needs fsspec: pip install 'glyphize[remote]'") from None
    return fsspec.core


def _reason(err: BaseException) -> str:
    text = str(err).strip() or type(err).__name__
    return text.splitlines()[0]


_FILESYSTEMS: Dict[str, Tuple[Any, str]] = {}


def filesystem(url: str) -> Tuple[Any, str]:
    """The fsspec filesystem of ``url`` and the path it names in it, once
    per process."""
    if url not in _FILESYSTEMS:
        core = _filesystem_module()
        try:
            fs, root = core.url_to_fs(url)
        except ImportError as err:  # the filesystem's own package
            raise StudioError("%s needs a package that is not installed: %s" % (masked(url), _reason(err))) from None
        except ValueError as err:  # "Protocol not known"
            raise StudioError("%s: %s" % (masked(url), _reason(err))) from None
        except Exception as err:  # its configuration
            raise StudioError("cannot open %s: %s" % (masked(url), _reason(err)), exit_code=1) from None
        _FILESYSTEMS[url] = (fs, root.rstrip("/"))
    return _FILESYSTEMS[url]


def _key(name: str) -> bytes:
    return hashlib.blake2b(name.encode("utf-8", "surrogateescape"), digest_size=_KEY_BYTES).digest()


class Listing:
    """Names as sorted 8-byte keys; two names share a key once in about
    2**64 / (files found) look-ups."""

    def __init__(self, keys: Any) -> None:
        self.keys = keys
        self.count = len(keys) // _KEY_BYTES

    @classmethod
    def of(cls, names: List[str]) -> "Listing":
        return cls(b"".join(sorted({_key(name) for name in names})))

    def __contains__(self, name: str) -> bool:
        key, low, high = _key(name), 0, self.count
        while low < high:
            middle = (low + high) // 2
            found = self.keys[middle * _KEY_BYTES:(middle + 1) * _KEY_BYTES]
            if found == key:
                return True
            if found < key:
                low = middle + 1
            else:
                high = middle
        return False


# Listings by token, in this process: the parent's own, the ones Dask
# scattered (receive), and the ones read from the parent's file.
_LISTINGS: Dict[str, Listing] = {}


@dataclass(frozen=True)
class Shipment:
    """A listing on its way to a Dask worker."""

    token: str
    keys: bytes


def receive(shipment: Optional[Shipment]) -> None:
    if shipment is not None and shipment.token not in _LISTINGS:
        _LISTINGS[shipment.token] = Listing(shipment.keys)


@dataclass(frozen=True)
class WorkerStore:
    """What a worker needs of a store: its URL and the listing's token and
    local file; small, so that it goes with every task."""

    url: str
    object_store: bool
    token: str
    listing_path: str

    def listing(self) -> Listing:
        if self.token not in _LISTINGS:
            with open(self.listing_path, "rb") as stream:
                size = os.fstat(stream.fileno()).st_size
                keys: Any = mmap.mmap(stream.fileno(), 0, access=mmap.ACCESS_READ) if size else b""
            _LISTINGS[self.token] = Listing(keys)
        return _LISTINGS[self.token]

    def shipment(self) -> Shipment:
        return Shipment(self.token, bytes(self.listing().keys))

    def to_write(self, names: List[str], force: bool) -> List[str]:
        if force:
            return list(names)
        listing = self.listing()
        return [name for name in names if name not in listing]

    def path(self, name: str) -> str:
        return filesystem(self.url)[1] + "/" + name

    def temporary(self, name: str) -> str:
        """A temporary name beside ``name`` that the sweep knows (staged.py),
        random since workers of many machines write in one prefix."""
        return self.path(temporary_prefix(name) + secrets.token_hex(4) + ".part")

    def put(self, name: str, data: bytes, force: bool) -> Optional[str]:
        """Writes one image whole; returns None when it is in place, else
        the temporary object for the parent to move in row order (a file
        another row of this run made, or one --force replaces)."""
        try:
            fs, _ = filesystem(self.url)
        except StudioError as err:  # the same for every row: the batch stops
            raise StudioError("on this worker: %s" % err, exit_code=1) from None
        target = self.path(name)
        try:
            if self.object_store and not force:
                # Written only where nothing is (a conditional PUT), as the
                # local batch's hard link: of two rows of one run that write
                # the same name, the parent keeps the earlier.
                try:
                    fs.pipe_file(target, data, mode="create")
                    return None
                except FileExistsError:
                    pass
            temporary = self.temporary(name)
            fs.pipe_file(temporary, data)
            return temporary
        except Exception as err:
            raise store_error(err, "write", masked(self.url.rstrip("/") + "/" + name)) from None


def store_error(err: BaseException, doing: str, what: str) -> StudioError:
    """One line for a store that fails: the input's fault (exit 2) where the
    name or the rights are wrong, else the store's (exit 1)."""
    if isinstance(err, StudioError):
        return err
    if isinstance(err, (PermissionError, FileNotFoundError)):
        return StudioError("cannot %s %s: %s" % (doing, what, _reason(err)), field="file")
    return StudioError("cannot %s %s: %s" % (doing, what, _reason(err)), exit_code=1)


class UrlStore:
    """A prefix of a store that fsspec reaches."""

    def __init__(self, url: str) -> None:
        user = _USER_INFO.search(url)
        if user is not None and ":" in user.group(0):
            raise StudioError("%s holds a password: give the store's credentials in its own configuration "
                              "(its environment variables or configuration files), never in the address"
                              % masked(url))
        self.url = self.folder = url
        self.fs, self.root = filesystem(url)
        protocols = self.fs.protocol if isinstance(self.fs.protocol, tuple) else (self.fs.protocol,)
        self.object_store = bool(OBJECT_STORES.intersection(protocols))
        self.staging = ""
        self.found: Dict[str, int] = {}
        self.worker_store: Optional[WorkerStore] = None

    def where(self, name: str) -> str:
        return masked(self.url.rstrip("/") + "/" + name)

    @contextlib.contextmanager
    def opened(self) -> Iterator[None]:
        """Lists the prefix once, removes the temporary objects a killed run
        left, and stages the report and the sheet in a private folder."""
        self.staging = tempfile.mkdtemp(prefix="glyphize-store-")
        try:
            self._list()
            listing = Listing.of([name for name, size in self.found.items() if size > 0])
            token = secrets.token_hex(8)
            path = os.path.join(self.staging, "listing.bin")
            with open(path, "wb") as stream:
                stream.write(listing.keys)
            _LISTINGS[token] = listing
            self.worker_store = WorkerStore(self.url, self.object_store, token, path)
            if self.found.get(SHEET):
                self._get(SHEET)  # for the rows a rerun copies from the last sheet
            yield
        finally:
            shutil.rmtree(self.staging, ignore_errors=True)

    def _list(self) -> None:
        try:
            if self.object_store:
                bucket = self.root.split("/")[0]
                if not self.fs.isdir(bucket):
                    raise StudioError("%s: the bucket %s does not exist" % (masked(self.url), bucket))
            else:
                self.fs.makedirs(self.root, exist_ok=True)
            entries = self.fs.find(self.root, maxdepth=1, detail=True)
            # The workers write from here on: no answer is taken from a
            # listing the filesystem kept (s3fs keeps them).
            self.fs.invalidate_cache()
        except Exception as err:
            raise store_error(err, "list", masked(self.url)) from None
        left = []
        for path, info in entries.items():
            name = path.rstrip("/").rsplit("/", 1)[-1]
            if info.get("type", "file") != "file":
                continue
            if TEMPORARY.fullmatch(name):
                left.append(path)
            else:
                self.found[name] = int(info.get("size") or 0)
        if left:  # what a run killed outright left; one batch per prefix at a time
            with contextlib.suppress(Exception):
                self.fs.rm(left)

    def _get(self, name: str) -> None:
        with contextlib.suppress(Exception):  # without it, the rows are resolved again
            self.fs.get_file(self.root + "/" + name, os.path.join(self.staging, name))

    def to_write(self, names: List[str], force: bool, settled_ns: int = 0) -> List[str]:
        assert self.worker_store is not None
        return self.worker_store.to_write(names, force)

    def writer(self) -> "StoreWriter":
        return StoreWriter(self)

    def publish(self) -> None:
        """Writes the staged report and sheet whole; a run in which nothing
        failed removes the report an earlier run left."""
        for name in (FAILURES, SHEET):
            local = os.path.join(self.staging, name)
            try:
                if os.path.exists(local):
                    self._put_file(local, name)
                elif name in self.found:
                    self.fs.rm_file(self.root + "/" + name)
            except Exception as err:
                raise store_error(err, "write", self.where(name)) from None

    def _put_file(self, local: str, name: str) -> None:
        target = self.root + "/" + name
        if self.object_store:
            self.fs.put_file(local, target)
            return
        assert self.worker_store is not None
        temporary = self.worker_store.temporary(name)
        self.fs.put_file(local, temporary)
        self.fs.mv(temporary, target)


Store = Union[FolderStore, UrlStore]


class StoreWriter:
    """The parent's part on a store, as FileWriter's on a folder: moving the
    images that replace another into place in row order, and removing what
    a refused row wrote. Nothing to sync: a written object is durable."""

    def __init__(self, store: UrlStore) -> None:
        self.store = store
        self.fs = store.fs

    def place(self, pending: List[Tuple[str, str]]) -> None:
        for index, (name, temporary) in enumerate(pending):
            try:
                self.fs.mv(temporary, self.store.root + "/" + name)
            except Exception as err:
                self.remove(pending[index:], [], [])
                raise store_error(err, "write", self.store.where(name)) from None

    def remove(self, pending: List[Tuple[str, str]], placed: List[str], kept: List[str]) -> None:
        # Names on a store are exact: "lee.svg" is not "Lee.svg".
        doomed = [temporary for _, temporary in pending]
        doomed += [self.store.root + "/" + name for name in placed if name not in kept]
        if doomed:
            with contextlib.suppress(Exception):
                self.fs.rm(doomed)

    def close(self) -> None:
        pass

    def abandon(self) -> None:
        pass


Writer = Union[FileWriter, StoreWriter]
