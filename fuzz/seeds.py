#!/usr/bin/python3 -B
"""Writes the inputs that the fuzzers start from, a folder for each: seeds.py FOLDER

The fuzzers' own sources say what the steps mean.
"""

import base64
import itertools
import re
import shutil
import struct
import sys
import tempfile
import zlib
from pathlib import Path

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec

sys.path.append(str(Path(__file__).parent.parent / "tests/peers"))
from key_files import der, integer, make_files, sequence, ssh  # noqa: E402

SEPARATOR = b"~|~"


def words(*numbers):
    return struct.pack(f">{len(numbers)}I", *numbers)


def step(letter, *parts):
    return letter.encode() + b"".join(bytes([p]) if isinstance(p, int) else p for p in parts)


def message(*parts):
    return step("M", *parts)


def filler(bits):
    """An odd number of that size with nothing special about it."""
    return 1 << bits - 1 | pow(3, bits, 1 << bits - 1)


# ---- Proxies, by their number in the ProxyType property

CHALLENGE = base64.b64encode(b"NTLMSSP\0\2\0\0\0" + bytes(8) + b"\1\2\0\0" + b"a nonce!")
ASK_NTLM = b"HTTP/1.1 407 Login\r\nProxy-Authenticate: NTLM " + CHALLENGE + b"\r\n"
GRANTED = b"HTTP/1.0 200 Connected\r\nVia: proxy\r\n\r\n"
PROXY_REPLIES = {
    5: [[b"\0\x5a", bytes(6)]],
    2: [[b"\5\0", b"\5\0\0\1" + bytes(6)], [b"\5\2", b"\1\0", b"\5\0\0\3\4host\0\0"],
        [b"\5\0", b"\5\0\0\4" + bytes(18)]],
    3: [[GRANTED[:10], GRANTED[10:]], [b"HTTP/1.1 100 Continue\r\n\r\n", GRANTED]],
    6: [[ASK_NTLM + b"Content-Length: 4\r\n\r\n", b"body", GRANTED],
        [ASK_NTLM + b"\r\nbody", GRANTED],
        [ASK_NTLM + b"Transfer-Encoding: chunked\r\n\r\n4;x\r\nbody\r\n", b"0\r\nX: y\r\n\r\n",
         GRANTED]],
}


def proxy():
    for choice, scripts in enumerate(PROXY_REPLIES.values()):
        for reads in scripts:
            yield [bytes([choice]), *reads, b"SSH-2.0-server\r\n"]


# ---- SSH

def point(bits):
    key = ec.derive_private_key(12345, getattr(ec, f"SECP{bits}R1")()).public_key()
    return key.public_bytes(serialization.Encoding.X962,
                            serialization.PublicFormat.UncompressedPoint)


def host_keys():
    """The algorithm, the key and a signature that is well-formed but wrong."""
    for name in b"ssh-rsa", b"rsa-sha2-512":
        yield name, ssh(b"ssh-rsa", 65537, filler(1024)), ssh(name, filler(1000))
    dsa = ssh(b"ssh-dss", filler(1024), 2**160 - 47, filler(1000), filler(1001))
    yield b"ssh-dss", dsa, ssh(b"ssh-dss", b"\1" * 40)
    yield b"ssh-dss", dsa, ssh(b"x509v3-sign-dss", sequence(*[integer(filler(159))] * 2))
    for bits in 256, 384, 521:
        name = b"ecdsa-sha2-nistp%d" % bits
        yield name, ssh(name, b"nistp%d" % bits, point(bits)), ssh(name, ssh(*[filler(250)] * 2))


def exchanges():
    """The method, the messages before its reply, the reply's type and the server's value."""
    yield b"curve25519-sha256", [], 31, bytes(range(32))
    yield b"diffie-hellman-group1-sha1", [], 31, filler(1000)
    yield b"diffie-hellman-group14-sha256", [], 31, filler(1000)
    yield b"diffie-hellman-group-exchange-sha256", [b"\x1f" + ssh(filler(1024), 2)], 33, filler(999)
    for bits in 256, 384, 521:
        yield b"ecdh-sha2-nistp%d" % bits, [], 31, point(bits)


def forged_exchanges():
    for (method, before, kind, value), (name, key, signature) in zip(exchanges(), host_keys()):
        lists = [method, name, *[b"aes128-ctr"] * 2, *[b"hmac-sha1"] * 2, *[b"none"] * 2, b"", b""]
        yield [b"\x14" + bytes(16) + ssh(*lists) + bytes(5), *before,
               bytes([kind]) + ssh(key, value, signature)]


def packet(payload):
    padding = 4 + -(len(payload) + 9) % 8
    return words(1 + len(payload) + padding) + bytes([padding]) + payload + bytes(padding)


def ssh_handshake():
    identify = b"VSSH-2.0-server"
    for messages in forged_exchanges():
        yield [b"\0", identify, *map(message, messages)]
        yield [b"\0", b"RWelcome\r\nSSH-1.99-server\n" + b"".join(map(packet, messages))]
    for kind, scripts in PROXY_REPLIES.items():
        yield [bytes([kind]), *(step("r", read) for read in scripts[0]), identify, b"K\1\1"]
    yield [b"\0", b"S\5", identify, b"K\1\1", message(2, ssh(b"")), b"K", message(4), b"K"]
    yield [b"\0", b"I\3\0", identify, b"K\2", b"k", b"K", b"T", b"T", b"T"]
    yield [b"\0", identify, message(1, words(11), ssh(b"bye", b""))]


ACCEPT = message(6, ssh(b"ssh-userauth"))
REFUSE = message(51, ssh(b"gssapi-with-mic,publickey,password,keyboard-interactive"), 0)
SUCCEED = message(52)
CONFIRM = message(91, words(0, 7, 100, 50))
VERSION = step("D", ssh(b"\2" + words(3) + ssh(b"extension", b"1")))
OPEN_CHANNEL = [CONFIRM, message(99, words(0)), VERSION]
CHANNEL_TALK = [
    b"L", message(93, words(0, 1000)), message(95, words(0, 1), ssh(b"warning")),
    message(98, words(0), ssh(b"keepalive"), 1), message(80, ssh(b"global"), 0), b"T", b"T",
    message(96, words(0)), message(97, words(0))]


def ssh_session():
    def header(key=0, authentication=0, suite=b"\1\1\0\0", software=b"server"):
        return bytes([key, 1, 0, authentication]) + suite + software

    extensions = message(7, words(1), ssh(b"server-sig-algs", b"rsa-sha2-256,rsa-sha2-512"))
    prompts = message(60, ssh(b"", b"", b""), words(2), ssh(b"Name:"), 1, ssh(b"Code:"), 0)
    logins = [
        [header(0), ACCEPT, message(53, ssh(b"banner", b"")), REFUSE, b"P", SUCCEED],
        [header(1), extensions, ACCEPT, REFUSE, b"P", REFUSE, REFUSE, prompts, SUCCEED],
        [header(0, 1), ACCEPT, REFUSE, message(60, ssh(b"New password:", b"")), SUCCEED],
        [header(0, 5), ACCEPT, REFUSE, message(60, ssh(der(6, b"oid"))), message(61, ssh(b"x"))],
        [header(0, 2, software=b"CoreFTP-0.3"), ACCEPT, REFUSE, b"P", ACCEPT, SUCCEED],
    ]
    for login in logins:
        yield [*login, *OPEN_CHANNEL, *CHANNEL_TALK]
    for cipher in range(9):
        suite = bytes([cipher, cipher, cipher, 0])
        yield [header(suite=suite), ACCEPT, SUCCEED, *OPEN_CHANNEL, step("K", suite), b"L", b"K",
               b"K", step("R", packet(b"\x5d" + words(0, 1))), message(1, words(11))]
    for messages in itertools.islice(forged_exchanges(), 4):
        yield [header(), ACCEPT, SUCCEED, *OPEN_CHANNEL, *map(message, messages)]
    yield [header(), ACCEPT, SUCCEED, message(92, words(0, 1), ssh(b"prohibited", b""))]
    yield [header(), b"I\3\0", ACCEPT, SUCCEED, CONFIRM, message(100), message(99), VERSION, b"C"]

    stream = zlib.compressobj()
    texts = [ACCEPT[1:], b"\2" + ssh(bytes(20_000)), SUCCEED[1:], b"\2" + ssh(bytes(300_000))]
    yield [header(suite=b"\1\1\1\1"),
           *(message(stream.compress(text), stream.flush(zlib.Z_SYNC_FLUSH)) for text in texts)]


# ---- SFTP

KIND_COUNT = 27
GET_FILE, PUT_FILE, LIST_NAMES, OPEN_RAW, RAW_READ, RAW_WRITE, GET_FILES = 0, 5, 16, 19, 20, 21, 23
RESUME, TEXT, PRESERVE_TIMES, FORGIVING = 1, 2, 4, 8
ANSWER = b"A\0\0"


def job(kind, options=0, buffer=0, path=0, offset=0):
    return step("O", kind, options, buffer, b"\x80\x50", path, offset, b"\x90\x00")


def forge(*parts):
    return step("F", 0, *parts)


def attributes(permissions):
    return words(0x8000000F, 0, 50, 1, 2, permissions, 10**9, 10**9, 1) + ssh(b"name", b"value")


def listing(*names):
    kinds = itertools.cycle([0o100644, 0o40755, 0o120777])
    entries = [ssh(name, b"long name") + attributes(kind) for name, kind in zip(names, kinds)]
    return forge(104, words(len(names)), *entries)


def sftp():
    refusal, end = forge(101, words(3), ssh(b"", b"")), forge(101, words(1))
    lies = [refusal, end, forge(102, ssh(b"h")), forge(103, ssh(b"data")), listing(b"f"),
            forge(105, attributes(0o100644)), forge(201, b"data")]
    for kind in range(KIND_COUNT):
        before = [job(OPEN_RAW)] if kind in (RAW_READ, RAW_WRITE) else []
        yield [*before, job(kind, PRESERVE_TIMES, buffer=kind % 3, offset=3)]
        for answered, lie in itertools.product([0, 2], lies):
            yield [*before, job(kind, FORGIVING), *[ANSWER] * answered, lie]
    for kind, options, path in itertools.product([GET_FILE, PUT_FILE], [RESUME, TEXT], range(3)):
        yield [job(kind, options, path=path, offset=9), *[ANSWER] * 4, b"A\1\0", b"P\1\2", end]
    for kind, action in itertools.product([GET_FILE, PUT_FILE, LIST_NAMES, GET_FILES], range(4)):
        yield [b"S\2", step("I", action, 2), job(kind), *[b"A\0\5"] * 4, b"C"]
    for kind in range(GET_FILES, KIND_COUNT):
        names = b"..", b"../up", b"a\\..\\..\\up", b"/top", b"\xff", b"link", b"\xfe", b"", b"a\0b"
        yield [job(kind, FORGIVING), ANSWER, listing(*names)]
    yield [job(GET_FILE), step("D", ssh(b"\2" + words(3) + ssh(b"extension", b"1")), words(9))]


# ---- Key files

BASE64_LINES = re.compile(rb"^((?:[A-Za-z0-9+/]+=*\n)+)", re.MULTILINE)


def key_file():
    with tempfile.TemporaryDirectory() as folder:
        make_files(Path(folder))
        for path in sorted(Path(folder).iterdir()):
            data = path.read_bytes()
            # Only text has base64 lines: in DER or an SSH-1 file a run of such bytes is chance.
            parts = BASE64_LINES.split(data) if data.isascii() else [data]
            # A key that is slow to open by design would take most of the time.
            if path.suffix not in (".pub", ".crt") and path.name != "rsa.scrypt.p8":
                yield [base64.b64decode(part) if i % 2 else part for i, part in enumerate(parts)]


def main(root):
    shutil.rmtree(root, ignore_errors=True)
    for scripts in ssh_handshake, ssh_session, sftp, proxy, key_file:
        folder = root / scripts.__name__
        folder.mkdir(parents=True)
        for number, steps in enumerate(scripts()):
            (folder / str(number)).write_bytes(SEPARATOR.join(steps))


if __name__ == "__main__":
    main(Path(sys.argv[1]))
