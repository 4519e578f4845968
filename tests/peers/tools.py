"""Peers that are no servers: a folder, a shell, and a port that refuses."""

import socket

from peer import Peer, run


class Scratch(Peer):
    """An empty folder, `root`."""

    kind = "scratch"

    def start(self):
        return {"root": self.folder}


class Shell(Peer):
    """Runs `command` in `folder` and gives its `output`. A failing command is an error."""

    kind = "shell"

    def start(self, command, folder):
        return {"output": run("bash", "-ec", command, cwd=folder)}


class ClosedPort(Peer):
    """A `port` on which nobody listens, and which nobody else can take meanwhile."""

    kind = "closed_port"

    def start(self):
        holder = self.cleanup.enter_context(socket.socket())
        holder.bind(("127.0.0.1", 0))
        return {"host": "127.0.0.1", "port": holder.getsockname()[1]}
