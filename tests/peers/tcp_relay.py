"""A network that goes wrong between the client and a real server."""

import socket
import struct
import time

from peer import Peer, background, shut_down


class TcpRelay(Peer):
    """Relays to the server at `port` and counts the bytes that come from it.

    With `piece`, those bytes are passed on in pieces of at most that size, and with `pause` that
    many seconds apart, as over a slow link. `fault` and `after` are as for `arm`, counted from the
    start.
    """

    kind = "tcp_relay"

    def start(self, port, piece=65536, pause=0, fault="", after=0):
        self.server_port, self.piece, self.pause, self.count = int(port), int(piece), float(pause), 0
        self.arm(fault, after)
        return {"host": "127.0.0.1", "port": self.serve(self.relay)}

    def arm(self, fault, after=0):
        """After so many more bytes from the server, once: "flip" a bit, "cut" the connection in
        good order, "reset" it, or "stall" for good.
        """
        self.fault, self.fault_at = fault, self.count + int(after)

    def relayed(self):
        return {"bytes": self.count}

    def relay(self, client):
        with socket.create_connection(("127.0.0.1", self.server_port)) as server:
            server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            upstream = background(self.pass_up, client, server)
            try:
                if self.pass_down(server, client) == "reset":
                    client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    client.shutdown(socket.SHUT_RD)
            finally:
                upstream.join()

    @staticmethod
    def pass_up(client, server):
        try:
            while data := client.recv(65536):
                server.sendall(data)
        except OSError:
            pass
        shut_down(server)

    def pass_down(self, server, client):
        """Returns the fault that ended the stream."""
        fault = "cut"
        while data := bytearray(server.recv(self.piece)):
            offset = self.fault_at - self.count
            self.count += len(data)
            if self.fault and offset < len(data):
                armed, self.fault = self.fault, ""
                if armed != "flip":
                    fault = armed
                    client.sendall(data[:offset])
                    break
                data[offset] ^= 1
            client.sendall(data)
            time.sleep(self.pause)
        if fault == "cut":
            client.shutdown(socket.SHUT_WR)
        return fault
