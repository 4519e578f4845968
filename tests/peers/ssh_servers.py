"""OpenSSH and Dropbear, with throw-away keys and an account that only they can see.

Every SSH server gives `host`, `port`, `login`, `password`, `key_file` (an ECDSA key in PEM form),
`root` (an empty folder, where relative paths start) and `host_key_file` (its public ECDSA key). It
takes `host` ("::1" for IPv6) and `authorized_keys` (more public keys, one on a line).
"""

import contextlib
import os
import secrets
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
    """The path of a PEM key with a .pub file beside it, made once for all peers of this run. The
    type is a name of KEY_TYPES, or "dsa" and a number of bits, for a size that the tools do not
    make.
    """
    path = Path(tempfile.gettempdir()) / f"{owner}_{key_type}"
    with key_lock:
        if not path.exists():
            make_key(path, key_type)
    return path


def make_key(path, key_type):
    dsa_bits = key_type.removeprefix("dsa")
    if dsa_bits.isdigit():
        return make_dsa_key(path, int(dsa_bits))
    algorithm, bits = KEY_TYPES[key_type]
    run("ssh-keygen", "-q", "-t", algorithm, "-b", str(bits), "-m", "PEM", "-N", "", "-f", path)


def make_dsa_key(path, bits):
    """A DSA key whose p has `bits` bits, with the 160-bit q that "ssh-dss" signs with (RFC 4253
    section 6.6). ssh-keygen makes only 1,024 bits, and openssl rounds the size up to a multiple of
    64, so the numbers are drawn here and openssl tells which are prime and writes the file.
    """
    q = int(run("openssl", "prime", "-generate", "-bits", "160"))
    p = None
    while p is None:
        tops = (secrets.randbits(bits) | 1 << (bits - 1) for _ in range(500))
        candidates = [top - top % (2 * q) + 1 for top in tops]  # q divides p - 1.
        verdicts = run("openssl", "prime", *map(str, candidates)).decode().splitlines()
        p = next((candidate for candidate, verdict in zip(candidates, verdicts)
                  if verdict.endswith(" is prime") and candidate.bit_length() == bits), None)
    g = next(g for h in range(2, p) if (g := pow(h, (p - 1) // q, p)) != 1)
    x = secrets.randbelow(q - 1) + 1
    # The traditional form of a DSA private key: a version of 0, p, q, g, y and x.
    body = b"".join(der_integer(number) for number in (0, p, q, g, pow(g, x, p), x))
    der = path.with_suffix(".der")
    der.write_bytes(b"\x30" + der_length(len(body)) + body)
    run("openssl", "dsa", "-inform", "DER", "-in", der, "-out", path)
    der.unlink()
    path.chmod(0o600)
    Path(f"{path}.pub").write_bytes(run("ssh-keygen", "-y", "-f", path))


def der_length(length):
    if length < 0x80:
        return bytes([length])
    encoded = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(encoded)]) + encoded


def der_integer(number):
    encoded = number.to_bytes(number.bit_length() // 8 + 1, "big")
    return b"\x02" + der_length(len(encoded)) + encoded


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
