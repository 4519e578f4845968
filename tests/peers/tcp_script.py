"""A plain TCP server for the tests of the socket layer."""

import contextlib
import socket
import struct
import threading

from peer import DEADLINE, Peer


def pattern(count):
    """Its period is prime, so a lost or repeated piece shows."""
    return (bytes(range(251)) * (count // 251 + 1))[:count]


class TcpScript(Peer):
    """Runs the words of `script` on a connection, and then closes it.

    send:N     sends N bytes of the pattern     flood   sends without end
    expect:N   resets unless those N arrive     pause   waits for `Call("resume")`
    drain      reads until the client closes    reset   ends with a reset
    """

    kind = "tcp_script"

    def start(self, script, host="127.0.0.1"):
        self.steps = [word.partition(":") for word in script.split()]
        self.resumed = threading.Semaphore(0)
        self.ended = threading.Event()
        self.cleanup.callback(self.resume)
        return {"port": self.serve(self.perform, host)}

    def resume(self):
        self.resumed.release()

    def await_end(self):
        """Returns once the connection is closed."""
        if not self.ended.wait(DEADLINE):
            raise TimeoutError("the connection is still open")

    def perform(self, connection):
        with connection, contextlib.suppress(OSError):
            for step, _, count in self.steps:
                if not self.perform_step(connection, step, int(count or 0)):
                    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                          struct.pack("ii", 1, 0))
                    break
        self.ended.set()

    def perform_step(self, connection, step, count):
        """False asks for a reset."""
        match step:
            case "send":
                connection.sendall(pattern(count))
            case "flood":
                while True:
                    connection.sendall(bytes(1 << 20))
            case "expect":
                return connection.recv(count, socket.MSG_WAITALL) == pattern(count)
            case "pause":
                self.resumed.acquire(timeout=DEADLINE)
            case "drain":
                while connection.recv(1 << 16):
                    pass
        return step != "reset"
