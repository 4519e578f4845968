#!/usr/bin/python3 -B
"""Runs a command, starts peers for it on request, and leaves nothing behind when it ends.

    run.py [--peer KIND [NAME=VALUE]... --] COMMAND...

With --peer, that peer is started first and its values are in the environment as PEER_PORT,
PEER_LOGIN and so on. Test programs use tests/support/peer.h, which also works under Wine: it opens
one loopback connection per peer, and the peer lives as long as the connection. Each message is a
line of NAME=HEX words; the first request has a `kind`, later ones have a `method`.
"""

import contextlib
import functools
import importlib
import os
import secrets
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import warnings
from pathlib import Path

from peer import KINDS, Peer


@functools.cache
def import_kinds():
    """Returns why modules failed to load, which matters only to those who ask for their kinds."""
    warnings.filterwarnings("ignore", message=".* has been deprecated")  # The old ciphers.
    failures = ""
    for module in sorted(Path(__file__).parent.glob("*.py")):
        try:
            importlib.import_module(module.stem)
        except Exception:
            failures += traceback.format_exc()
    return failures


def make_peer(kind):
    failures = import_kinds()
    if kind not in KINDS:
        raise LookupError(f"no peer of the kind {kind}\n{failures}")
    return KINDS[kind]()


def as_bytes(value):
    return value if isinstance(value, (bytes, bytearray)) else os.fsencode(str(value))


def encode(values):
    words = (f"{name}={as_bytes(value).hex()}" for name, value in values.items())
    return " ".join(words).encode() + b"\n"


def decode(line):
    words = (word.split("=") for word in line.decode().split())
    return {name: os.fsdecode(bytes.fromhex(value)) for name, value in words}


class Daemon(Peer):
    """Serves the control connections. Every other temporary file lies in its folder."""

    kind = "peers"

    def start(self):
        tempfile.tempdir = str(self.folder)
        self.token = secrets.token_hex(16)  # Keeps the machine's other users out.
        self.sessions = []
        self.cleanup.callback(self.await_sessions)
        port = self.serve(self.session)
        # The system's security packages must see what peers provide, never the user's own logon.
        logon = {"KRB5_CONFIG": "krb5.conf", "KRB5CCNAME": "krb5.tickets",
                 "NTLM_USER_FILE": "ntlm.users"}
        return {"KESTORIN_PEERS": f"{port} {self.token}", "TMPDIR": str(self.folder),
                "PATH": f"{Path(__file__).resolve().parent / 'bin'}:{os.environ['PATH']}",
                **{name: str(self.folder / file) for name, file in logon.items()}}

    def await_sessions(self):
        for session in self.sessions:
            session.join()

    def session(self, connection):
        self.sessions.append(threading.current_thread())
        with connection.makefile("rb") as requests, contextlib.ExitStack() as cleanup:
            if requests.readline(100).strip() != self.token.encode():
                return
            for request in map(decode, requests):
                try:
                    if "kind" in request:
                        peer = make_peer(request.pop("kind"))
                        cleanup.callback(peer.stop)
                    reply = getattr(peer, request.pop("method", "start"))(**request) or {}
                except Exception:
                    reply = {"error": traceback.format_exc()}
                connection.sendall(encode(reply))


def main(command):
    for number in signal.SIGTERM, signal.SIGHUP, signal.SIGINT:
        signal.signal(number, lambda number, _: sys.exit(128 + number))
    with contextlib.ExitStack() as cleanup:
        daemon = Daemon()
        cleanup.callback(daemon.stop)
        environment = os.environ | daemon.start()
        if command[0] == "--peer":
            end = command.index("--")
            peer = make_peer(command[1])
            cleanup.callback(peer.stop)
            values = peer.start(**dict(option.split("=", 1) for option in command[2:end]))
            environment |= {f"PEER_{name.upper()}": str(value) for name, value in values.items()}
            command = command[end + 1:]
        started = time.monotonic()
        program = cleanup.enter_context(subprocess.Popen(command, env=environment))
        cleanup.callback(program.kill)
        status = program.wait()
        if status:
            report_end(command, status, time.monotonic() - started)
        return status if status >= 0 else 128 - status


def report_end(command, status, seconds):
    """Says how a program that failed ended: under Wine, one that dies while it starts prints nothing."""
    if status < 0:
        how = f"was ended by {signal.Signals(-status).name}"
    else:
        how = f"ended with status {status}"
    name = next((word for word in command if word.endswith(".exe")), command[0])
    print(f"run.py: {Path(name).name} {how} after {seconds:.2f} s", file=sys.stderr, flush=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]) if sys.argv[1:] else __doc__)
