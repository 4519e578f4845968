"""AsyncSSH, which has every algorithm that we have and the login methods that others lack."""

import asyncio
import functools
import os
import posixpath
from concurrent.futures import Future

import asyncssh

from peer import DEADLINE, background
from ssh_servers import LOGIN, PASSWORD, SshServer, shared_key


@functools.cache
def host_key(key_type):
    """A name of KEY_TYPES, or "rsa" and a number of bits, for a size that the tools do not make."""
    bits = key_type.removeprefix("rsa")
    if bits.isdigit():
        return asyncssh.generate_private_key("ssh-rsa", key_size=int(bits))
    return asyncssh.read_private_key(shared_key("host", key_type))


class Account(asyncssh.SSHServer):
    """Decides on the login of one connection."""

    def __init__(self, peer):
        self.peer = peer
        self.rounds = list(peer.rounds)

    def connection_made(self, connection):
        self.peer.connections.append(connection)

    def begin_auth(self, username):
        return "none" not in self.peer.methods

    def password_auth_supported(self):
        return "password" in self.peer.methods

    def validate_password(self, username, password):
        if (username, password) != (self.peer.login, self.peer.password):
            return False
        if self.peer.expired:
            raise asyncssh.PasswordChangeRequired("Your password has expired")
        return True

    def change_password(self, username, old_password, new_password):
        if old_password != self.peer.password or not new_password:
            return False
        self.peer.password, self.peer.expired = new_password, False
        return True

    def kbdint_auth_supported(self):
        return "keyboard-interactive" in self.peer.methods

    def get_kbdint_challenge(self, username, lang, submethods):
        return "", "", "", [(prompt, False) for prompt in self.rounds[0]]

    def validate_kbdint_response(self, username, responses):
        if list(responses) != list(self.rounds[0].values()):
            return False
        if len(self.rounds) == 1:
            return True
        del self.rounds[0]
        return self.get_kbdint_challenge(username, "", "")


class AsyncSsh(SshServer):
    """`methods` lists the login methods. `prompts` has a line for each keyboard-interactive round,
    made of PROMPT=ANSWER pairs with commas between them. An `expired` password must be changed.
    `rekey_bytes` makes the server start a re-exchange whenever it has sent as much.
    """

    kind = "asyncssh"

    def start(self, host="127.0.0.1", authorized_keys="", host_keys="ecdsa256", login=LOGIN,
              password=PASSWORD, methods="publickey,password", prompts="", expired="",
              rekey_bytes=1 << 30):
        values = self.prepare(host, authorized_keys)
        self.login, self.password, self.expired = login, password, bool(expired)
        self.connections, self.stopping = [], Future()
        self.methods = methods.split(",")
        self.rounds = [dict(pair.split("=") for pair in line.split(",") if pair)
                       for line in prompts.split("\n")]
        options = dict(
            server_factory=lambda: Account(self), sftp_factory=self.make_sftp_server,
            server_host_keys=[host_key(key_type) for key_type in host_keys.split()],
            authorized_client_keys=str(self.authorized_keys), gss_host=None,
            public_key_auth="publickey" in self.methods, rekey_bytes=int(rekey_bytes),
            kex_algs="*", encryption_algs="*", mac_algs="*", signature_algs="*",
            compression_algs="*")
        port = Future()
        thread = background(asyncio.run, self.listen(host, options, port))
        self.cleanup.callback(thread.join)
        self.cleanup.callback(self.stopping.set_result, None)
        return values | {"port": port.result(DEADLINE), "login": login, "password": password}

    async def listen(self, host, options, port):
        async with asyncssh.listen(host, 0, **options) as listener:
            port.set_result(listener.sockets[0].getsockname()[1])
            await asyncio.wrap_future(self.stopping)
        for connection in self.connections:
            connection.abort()

    def make_sftp_server(self, channel):
        server = asyncssh.SFTPServer(channel)
        server.map_path = lambda path: os.path.join(os.fsencode(self.root), path)
        return server


class TextPaths(AsyncSsh):
    """Answers REALPATH by cleaning the text of the path, following no link, as some servers do."""

    kind = "asyncssh_text"

    def make_sftp_server(self, channel):
        server = super().make_sftp_server(channel)
        server.realpath = lambda path: posixpath.normpath(server.map_path(path))
        return server


class StatListing(TextPaths):
    """Lists with stat(), so that a link has the attributes of its target, and so does LSTAT; as on
    the server before, REALPATH only cleans the text.
    """

    kind = "asyncssh_stat"

    def make_sftp_server(self, channel):
        server = super().make_sftp_server(channel)
        server.lstat = server.stat
        server.listdir = functools.partial(stat_listing, server)
        return server


class NoReadLink(AsyncSsh):
    """Lists with stat() and answers READLINK with "operation unsupported", as some servers do;
    LSTAT still tells a link, and REALPATH resolves links.
    """

    kind = "asyncssh_noreadlink"

    def make_sftp_server(self, channel):
        server = super().make_sftp_server(channel)
        server.listdir = functools.partial(stat_listing, server)
        server.readlink = unsupported
        return server


class NoLinkTold(NoReadLink):
    """Like the server before, but without LSTAT either, so that nothing tells a link."""

    kind = "asyncssh_nolstat"

    def make_sftp_server(self, channel):
        server = super().make_sftp_server(channel)
        server.lstat = unsupported
        return server


def unsupported(*_):
    raise asyncssh.SFTPError(asyncssh.FX_OP_UNSUPPORTED, "Operation unsupported")


def stat_listing(server, path):
    folder = server.map_path(path)
    return [asyncssh.SFTPName(name, name, asyncssh.SFTPAttrs.from_local(attributes(
        os.path.join(folder, name)))) for name in os.listdir(folder)]


def attributes(path):
    """Those of the target, and of the link itself only when it leads nowhere."""
    try:
        return os.stat(path)
    except OSError:
        return os.lstat(path)
