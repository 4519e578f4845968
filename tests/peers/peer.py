"""What a kind of peer is made from. A subclass with a `kind` registers itself."""

import collections
import contextlib
import os
import signal
import socket
import subprocess
import tempfile
import threading
import time
from pathlib import Path

DEADLINE = 60  # Seconds; generous, because the machine may be busy.
KINDS = {}


class Peer:
    """A server, tool or folder that lives as long as the test's `Peer` object.

    `start` gets the options as keyword arguments and returns the values that the test may read.
    `Call("name", ...)` in the test runs the method of that name likewise. Arguments are texts, with
    other bytes escaped as in file names (`os.fsencode` gives them back); results are a dict of
    texts, bytes, numbers or paths. Whatever is entered on `cleanup` is undone at the end.
    """

    kind = None

    def __init_subclass__(cls):
        if "kind" in vars(cls):
            KINDS[cls.kind] = cls

    def __init__(self):
        self.cleanup = contextlib.ExitStack()
        self.folder = Path(tempfile.mkdtemp(prefix=f"{self.kind}-"))
        self.cleanup.callback(remove_tree, self.folder)
        self.log_file = self.folder / "peer.log"

    def start(self):
        raise NotImplementedError

    def stop(self):
        self.cleanup.close()

    def log(self):
        """What the spawned programs have printed."""
        return {"text": self.log_file.read_bytes() if self.log_file.exists() else b""}

    def spawn(self, command, environment=None, **arguments):
        """Starts a program that is killed, with its descendants, when the peer stops."""
        with open(self.log_file, "ab") as log:
            streams = {"stdin": subprocess.DEVNULL, "stdout": log, "stderr": log}
            process = subprocess.Popen(command, env=os.environ | (environment or {}),
                                       cwd=self.folder, start_new_session=True,
                                       **(streams | arguments))
        self.cleanup.callback(kill_tree, process)
        return process

    def spawn_server(self, command_for_port, environment=None):
        """Starts a program that listens by itself, and returns its port once it accepts.

        Another process may take the port before the program does; then another port is tried.
        """
        for _ in range(5):
            port = free_port()
            process = self.spawn(command_for_port(port), environment)
            deadline = time.monotonic() + DEADLINE
            while process.poll() is None and time.monotonic() < deadline:
                with contextlib.suppress(OSError), socket.create_connection(("127.0.0.1", port)):
                    return port
                time.sleep(0.02)
        raise RuntimeError(f"{self.kind} does not start: {self.log()['text'].decode()}")

    def serve(self, handler, host="127.0.0.1"):
        """Calls `handler(connection)` in a thread for each connection; returns the port."""
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        listener = socket.create_server((host, 0), family=family)
        connections = []

        def handle(connection):
            # Tests drop their connections at any moment.
            with connection, contextlib.suppress(OSError, EOFError):
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                handler(connection)

        def accept():
            with listener, contextlib.suppress(OSError):
                while True:
                    connections.append(listener.accept()[0])
                    background(handle, connections[-1])

        def close():
            shut_down(listener)
            acceptor.join()
            for connection in connections:
                shut_down(connection)

        acceptor = background(accept)
        self.cleanup.callback(close)
        return listener.getsockname()[1]

    def serve_program(self, command, host="127.0.0.1", environment=None):
        """Runs a program on each connection as inetd would: no wait for it, no race for a port."""
        return self.serve(lambda connection: self.spawn(command, environment, stdin=connection,
                                                        stdout=connection), host)


def background(function, *arguments):
    thread = threading.Thread(target=function, args=arguments, daemon=True)
    thread.start()
    return thread


def shut_down(connection):
    """Unlike `close`, this wakes the threads that wait on the socket."""
    with contextlib.suppress(OSError):
        connection.shutdown(socket.SHUT_RDWR)


def free_port():
    with socket.create_server(("127.0.0.1", 0)) as probe:
        return probe.getsockname()[1]


def run(*command, **arguments):
    """Runs a tool to its end and returns what it printed."""
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=DEADLINE, **arguments)
    if result.returncode:
        raise RuntimeError(f"{command} gave {result.returncode}: {os.fsdecode(result.stderr)}")
    return result.stdout


def descendants(pid):
    children = collections.defaultdict(list)
    for process in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError):
            parent = Path(f"/proc/{process}/stat").read_bytes().rpartition(b")")[2].split()[1]
            children[int(parent)].append(int(process))
    found = list(children[pid])
    for child in found:
        found += children[child]
    return found


def kill_tree(process):
    if process.poll() is None:
        # Servers put their children into sessions of their own, out of reach of the group.
        for pid in [-process.pid] + descendants(process.pid):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        process.wait()


def remove_tree(folder):
    """Removes a folder, whatever permissions a test has left in it."""
    subprocess.run(["sh", "-c", 'chmod -Rf u+rwx "$0"; rm -rf "$0"', folder], check=False)
