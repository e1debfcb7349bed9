"""An S3 server over the loopback (moto's), with s3fs as the client: the
store the batch writes into for `--out s3://...`."""
import logging
import os
import secrets
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Dict, List

import glyphize_studio

ACCESS = {"AWS_ACCESS_KEY_ID": "glyphize-test", "AWS_SECRET_ACCESS_KEY": "glyphize-test-secret",
          "AWS_DEFAULT_REGION": "us-east-1"}


@dataclass
class S3:
    fs: Any  # s3fs, without a listings cache: each look is the store's own answer
    endpoint: str
    env: Dict[str, str]  # for a batch's process: credentials and endpoint, as a person sets them

    def worker_env(self) -> Dict[str, str]:
        """The store's configuration for a process already running (the S3
        client reads it when it is made)."""
        return dict(ACCESS, AWS_ENDPOINT_URL_S3=self.endpoint)

    def bucket(self) -> str:
        name = "glyphize-" + secrets.token_hex(4)
        self.fs.mkdir(name)
        return name

    def objects(self, prefix: str) -> Dict[str, bytes]:
        """Every object under ``prefix``, by name, with its bytes."""
        paths = self.fs.find(prefix)
        return {path.rsplit("/", 1)[-1]: data for path, data in self.fs.cat(paths).items()} if paths else {}

    def batch(self, args: List[str], cwd: Path, **options: Any) -> "subprocess.CompletedProcess[str]":
        return subprocess.run(self.command(args), cwd=str(cwd), env=self.env, capture_output=True, text=True,
                              timeout=120, **options)

    def command(self, args: List[str]) -> List[str]:
        return [sys.executable, "-m", "glyphize_studio", "batch", *args]


def start_s3():
    """The server and its client; the caller stops the server."""
    from moto.server import ThreadedMotoServer
    import s3fs

    logging.getLogger("werkzeug").setLevel(logging.ERROR)  # a line per request otherwise
    server = ThreadedMotoServer(ip_address="127.0.0.1", port=0, verbose=False)
    server.start()
    host, port = server.get_host_and_port()
    endpoint = "http://%s:%d" % (host, port)
    env = {name: value for name, value in os.environ.items() if not name.startswith(("AWS_", "FSSPEC_"))}
    env.update(ACCESS, FSSPEC_S3_ENDPOINT_URL=endpoint,
               # The package under test, wherever pytest imported it from.
               PYTHONPATH=str(Path(glyphize_studio.__file__).parent.parent))
    fs = s3fs.S3FileSystem(endpoint_url=endpoint, key=ACCESS["AWS_ACCESS_KEY_ID"],
                           secret=ACCESS["AWS_SECRET_ACCESS_KEY"], use_listings_cache=False, skip_instance_cache=True)
    return server, S3(fs, endpoint, env)
