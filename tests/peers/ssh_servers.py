"""OpenSSH and Dropbear, with throw-away keys and an account that only they can see.

Every SSH server gives `host`, `port`, `login`, `password`, `key_file` (an ECDSA key in PEM form),
`root` (an empty folder, where relative paths start) and `host_key_file` (its public ECDSA key). It
takes `host` ("::1" for IPv6) and `authorized_keys` (more public keys, one on a line).
"""

import contextlib
import os
import signal
import tempfile
import threading
from pathlib import Path

from peer import Peer, descendants, run

LOGIN = "tester"
PASSWORD = "open sesame"
PASSWORD_HASH = "$1$kestorin$aD6tEhng4eFFNNw.kwjai."  # From `openssl passwd -1`.

# Without these capabilities root is refused by file permissions like any other user.
AS_PLAIN_USER = "setpriv --bounding-set=-dac_override,-dac_read_search " if os.getuid() == 0 else ""
SFTP_SERVER = AS_PLAIN_USER + "/usr/lib/openssh/sftp-server"

KEY_TYPES = {"rsa": ("rsa", 2048), "dsa": ("dsa", 1024), "ecdsa256": ("ecdsa", 256),
             "ecdsa384": ("ecdsa", 384), "ecdsa521": ("ecdsa", 521)}
key_lock = threading.Lock()


def shared_key(owner, key_type):
    """The path of a PEM key with a .pub file beside it, made once for all peers of this run."""
    path = Path(tempfile.gettempdir()) / f"{owner}_{key_type}"
    algorithm, bits = KEY_TYPES[key_type]
    with key_lock:
        if not path.exists():
            run("ssh-keygen", "-q", "-t", algorithm, "-b", str(bits), "-m", "PEM", "-N", "", "-f",
                path)
    return path


class SshServer(Peer):
    sessions = ()

    def spawn(self, command, environment=None, **arguments):
        process = super().spawn(command, environment, **arguments)
        self.sessions = [*self.sessions, process]
        return process

    def freeze(self):
        """Stops every process of every session, as on a machine that hangs: the connections stay
        open and nothing more comes through them. They are killed when the peer stops.
        """
        for session in self.sessions:
            if session.poll() is None:
                for pid in [session.pid, *descendants(session.pid)]:
                    with contextlib.suppress(ProcessLookupError):
                        os.kill(pid, signal.SIGSTOP)

    def prepare(self, host, authorized_keys):
        """Lays out the account and returns every value but the port."""
        self.root = self.folder / "root"
        self.root.mkdir()
        key_file = shared_key("user", "ecdsa256")
        self.authorized_keys = self.folder / ".ssh" / "authorized_keys"
        self.authorized_keys.parent.mkdir(mode=0o700)
        self.authorized_keys.touch(mode=0o600)
        self.authorized_keys.write_text(f"{Path(f'{key_file}.pub').read_text()}{authorized_keys}\n")
        return {"host": host, "login": LOGIN, "password": PASSWORD, "key_file": key_file,
                "root": self.root, "host_key_file": f"{shared_key('host', 'ecdsa256')}.pub"}

    def environment(self):
        """Shows the server a user database of its own, in which the login is the current user."""
        passwd, group = self.folder / "passwd", self.folder / "group"
        passwd.write_text(
            f"{LOGIN}:{PASSWORD_HASH}:{os.getuid()}:{os.getgid()}::{self.folder}:/bin/sh\n"
            "sshd:*:65534:65534::/:/bin/false\n")
        group.write_text(f"{LOGIN}:x:{os.getgid()}:\n")
        return {"LD_PRELOAD": "libnss_wrapper.so", "NSS_WRAPPER_PASSWD": str(passwd),
                "NSS_WRAPPER_GROUP": str(group)}


class OpenSsh(SshServer):
    """`config` holds lines that win over ours, and `host_keys` names KEY_TYPES. `subsystem` is a
    shell command that starts in the root folder and in which {sftp_server} is the real one; when it
    is empty the server has no SFTP subsystem.
    """

    kind = "openssh"

    def start(self, host="127.0.0.1", authorized_keys="", config="", host_keys="ecdsa256",
              subsystem="exec {sftp_server}"):
        values = self.prepare(host, authorized_keys)
        lines = [config, f"AuthorizedKeysFile {self.authorized_keys}", "StrictModes no",
                 "UsePAM no", "PermitRootLogin yes", "KbdInteractiveAuthentication no"]
        lines += [f"HostKey {shared_key('host', key_type)}" for key_type in host_keys.split()]
        if subsystem:
            script = self.folder / "subsystem"
            subsystem = subsystem.replace("{sftp_server}", SFTP_SERVER)
            script.write_text(f"cd '{self.root}'\n{subsystem}\n")
            lines.append(f"Subsystem sftp . {script}")
        config_file = self.folder / "sshd_config"
        config_file.write_text("\n".join(lines) + "\n")
        if os.getuid() == 0:
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # Its empty jail until the login.
        command = ["/usr/sbin/sshd", "-i", "-e", "-f", config_file]
        return values | {"port": self.serve_program(command, host, self.environment())}


class Dropbear(SshServer):
    """`host_keys` names KEY_TYPES. Dropbear offers RSA even without such a key, and then fails."""

    kind = "dropbear"

    def start(self, host="127.0.0.1", authorized_keys="", host_keys="rsa ecdsa256"):
        values = self.prepare(host, authorized_keys)
        command = ["/usr/sbin/dropbear", "-i", "-c", f"cd '{self.root}' && exec {SFTP_SERVER}"]
        for key_type in host_keys.split():
            converted = self.folder / key_type
            run("dropbearconvert", "openssh", "dropbear", shared_key("host", key_type), converted)
            command += ["-r", converted]
        return values | {"port": self.serve_program(command, host, self.environment())}
