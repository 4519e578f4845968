"""Real proxies, and one that follows a script. Each gives its `host` and `port`."""

import contextlib
import os
import socket
import tempfile
import time
from pathlib import Path

from peer import Peer, background, shut_down
from ssh_servers import OpenSsh

HOST = "127.0.0.1"


class Proxy(Peer):
    def listen(self, command, config):
        """Starts `command`, whose last argument becomes a file with the text of `config(port)`."""
        def command_for_port(port):
            file = self.folder / "proxy.conf"
            file.write_text(config(port))
            return command + [file]

        return {"host": HOST, "port": self.spawn_server(command_for_port)}


class Dante(Proxy):
    """SOCKS4, and SOCKS5 without a login."""

    kind = "dante"

    def start(self):
        return self.listen(["/usr/sbin/danted", "-p", self.folder / "pid", "-f"], lambda port: f"""
logoutput: stderr
internal: {HOST} port = {port}
external: {HOST}
clientmethod: none
socksmethod: none
client pass {{ from: 127.0.0.0/8 to: 0/0 }}
socks pass {{ from: 127.0.0.0/8 to: 127.0.0.0/8 }}
""")


class Microsocks(Peer):
    """SOCKS5 with `login` and `password`."""

    kind = "microsocks"

    def start(self, login, password):
        port = self.spawn_server(
            lambda port: ["microsocks", "-i", HOST, "-p", str(port), "-u", login, "-P", password])
        return {"host": HOST, "port": port}


class SshForwarder(Peer):
    """SOCKS4A through `ssh -D`, and an OpenSSH server of its own."""

    kind = "ssh_forwarder"

    def start(self):
        server = OpenSsh()
        self.cleanup.callback(server.stop)
        values = server.start()
        port = self.spawn_server(lambda port: [
            "ssh", "-F", "none", "-N", "-D", f"{HOST}:{port}", "-i", values["key_file"],
            "-oBatchMode=yes", "-oIdentitiesOnly=yes", "-oExitOnForwardFailure=yes",
            "-oStrictHostKeyChecking=no", "-oUserKnownHostsFile=/dev/null",
            "-p", str(values["port"]), f"{values['login']}@{values['host']}"])
        return {"host": HOST, "port": port}


class Tinyproxy(Proxy):
    """HTTP CONNECT, with Basic authentication when there is a `login`."""

    kind = "tinyproxy"

    def start(self, login="", password=""):
        credentials = f"BasicAuth {login} {password}\n" if login else ""
        return self.listen(["tinyproxy", "-d", "-c"],
                           lambda port: f"Listen {HOST}\nPort {port}\nTimeout 600\n{credentials}")


class Squid(Proxy):
    """HTTP CONNECT with NTLM. Samba's helper checks the response against `password`."""

    kind = "squid"

    def start(self, login, password):
        domain, user = login.split("\\")
        helper = ("/usr/bin/ntlm_auth --helper-protocol=squid-2.5-ntlmssp --configfile=/dev/null "
                  f"--option=ntlmauth=yes --domain={domain} --username={user} "
                  f"--password={password}")
        # The name keeps its shared memory apart from that of others; killed, it leaves that behind.
        name = f"kestorin{os.getpid()}x{id(self)}"
        self.cleanup.callback(remove_shared_memory, name)
        return self.listen(["/usr/sbin/squid", "-N", "-d1", "-n", name, "-f"], lambda port: f"""
http_port {HOST}:{port}
udp_incoming_address {HOST}
visible_hostname proxy.test
pid_filename none
access_log none
cache_log /dev/null
netdb_filename none
pinger_enable off
cache_mem 0
auth_param ntlm program {helper}
auth_param ntlm children 1
acl authenticated proxy_auth REQUIRED
http_access allow authenticated
http_access deny all
""")


def remove_shared_memory(name):
    for file in Path("/dev/shm").glob(f"{name}-*"):
        file.unlink()


class NtlmLogon(Peer):
    """Makes `login` the current logon of the system's NTLM package."""

    kind = "ntlm_logon"

    def start(self, login, password):
        users = Path(tempfile.gettempdir()) / "ntlm.users"  # Named by run.py.
        users.write_text(":".join(login.split("\\") + [password]) + "\n")
        self.cleanup.callback(users.unlink)


class ScriptedProxy(Peer):
    """Answers the client's first bytes with `reply`, after `pause` seconds; given a `first`, that
    answers them, after as long, and `reply` the next, after `reply_pause` seconds when that is
    given. What it does `then` is "close", "listen", "repeat" `again` every `every` seconds without
    end, or "tunnel" to `server_port`; in a tunnel the server's identification and first packet go
    out in one piece with the reply, or `greet_pause` seconds after it. Given the SOCKS5 methods
    that it `prefers`, in order, it puts its choice among those offered in front of the reply
    (RFC 1928 section 3).
    """

    kind = "scripted_proxy"

    def start(self, reply, then, pause="0", server_port=None, prefers=None, first=None, again="",
              every="0", reply_pause=None, greet_pause="0"):
        self.received = b""
        self.repeated = 0

        def converse(client, reply=reply):
            greeting = self.receive(client)
            if first is not None:
                time.sleep(float(pause))
                client.sendall(os.fsencode(first))
                self.receive(client)
            if prefers is not None:
                offered = greeting[2:2 + greeting[1]]
                choice = next((m for m in os.fsencode(prefers) if m in offered), 0xFF)
                reply = os.fsdecode(bytes([5, choice])) + reply
            time.sleep(float(pause if reply_pause is None else reply_pause))
            if then == "tunnel":
                self.tunnel(client, os.fsencode(reply), int(server_port), float(greet_pause))
            elif then == "repeat":
                client.sendall(os.fsencode(reply))
                self.repeat(client, os.fsencode(again), float(every))
            elif then == "close":
                client.sendall(os.fsencode(reply), socket.MSG_MORE)  # Leaves with the close.
                client.shutdown(socket.SHUT_WR)
            else:
                client.sendall(os.fsencode(reply))
            while True:
                self.receive(client)

        return {"host": HOST, "port": self.serve(converse)}

    def heard(self):
        """All that the client has sent."""
        return {"bytes": self.received}

    def sent(self):
        """How many bytes of `again` have gone out so far."""
        return {"bytes": self.repeated}

    def repeat(self, client, piece, every):
        while True:
            client.sendall(piece)
            self.repeated += len(piece)
            time.sleep(every)

    def receive(self, client):
        if not (data := client.recv(65536)):
            raise EOFError
        self.received += data
        return data

    def tunnel(self, client, reply, port, greet_pause):
        def downstream():
            with contextlib.suppress(OSError):
                while data := server.recv(65536):
                    client.sendall(data)
            shut_down(client)

        with socket.create_connection((HOST, port)) as server, contextlib.ExitStack() as cleanup:
            cleanup.callback(shut_down, server)
            with server.makefile("rb", buffering=0) as unbuffered:
                identification = unbuffered.readline()
            length = server.recv(4, socket.MSG_WAITALL)
            packet = server.recv(int.from_bytes(length, "big"), socket.MSG_WAITALL)
            greeting = identification + length + packet
            if greet_pause:
                client.sendall(reply)
                time.sleep(greet_pause)
                reply = b""
            client.sendall(reply + greeting)
            background(downstream)
            while True:
                server.sendall(self.receive(client))
