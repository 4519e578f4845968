"""OpenSSH with a relay in front of its SFTP server program, for the replies no real server gives.

A test sets rules, one on a line, of the form REQUEST WHICH ACTION [ARGUMENT]. REQUEST is a name
such as READ, or * for every request, and WHICH counts those requests from when the rules were set:
3, 3-5, 3- or *.

    status CODE   answers with that STATUS; of such requests only a CLOSE reaches the server
    reply HEX     likewise with any reply: its type, then what follows the id
    short COUNT   lets a READ return at most so many bytes
    overlong      lets a READ return one byte more than was asked
    truncate N    keeps N bytes of what follows the reply's id; a negative N drops so many
    hold          keeps the reply until the client falls silent, then sends the latest first
    twice         repeats the reply in front of the next one
    cut           sends half of the reply and ends the session
    late SECONDS  answers so many seconds after the request came, and so after the reply before
    stall         answers neither this request nor any after it, as a program stuck on its disk
    stray [N]     likewise, but sends every second a reply to an id that no request has, cut into N
                  pieces that leave one by one over the second

It takes `config`, lines for the OpenSSH server as that kind has them.

Run as a program, this file is the relay: sftp_relay.py FOLDER SERVER_COMMAND...
"""

import collections
import os
import select
import struct
import subprocess
import sys
import time
from pathlib import Path

from ssh_servers import OpenSsh

REQUESTS = {3: "OPEN", 4: "CLOSE", 5: "READ", 6: "WRITE", 7: "LSTAT", 9: "SETSTAT", 11: "OPENDIR",
            12: "READDIR", 13: "REMOVE", 14: "MKDIR", 15: "RMDIR", 16: "REALPATH", 17: "STAT",
            18: "RENAME", 19: "READLINK", 200: "EXTENDED"}
STATUS, HANDLE = 101, 102
HEADER = 5  # The type and the id.
SILENCE = 0.03  # Seconds.


class RelayedOpenSsh(OpenSsh):
    kind = "relay"

    def start(self, config=""):
        self.rules()
        relay = f"{sys.executable} -B '{Path(__file__).resolve()}' '{self.folder}'"
        return super().start(config=config, subsystem=f"exec {relay} {{sftp_server}}")

    def rules(self, text=""):
        """Replaces the rules and forgets the requests so far."""
        (self.folder / "requests").write_text("")
        (self.folder / "rules.new").write_text(text)
        (self.folder / "rules.new").rename(self.folder / "rules")

    def requests(self):
        """A line for each request, HANDLE for each handle granted, and RELEASE after a hold."""
        return {"text": (self.folder / "requests").read_bytes()}


def read_exactly(descriptor, count):
    data = b""
    while len(data) < count:
        data += os.read(descriptor, count - len(data)) or sys.exit()
    return data


def read_message(descriptor):
    return read_exactly(descriptor, int.from_bytes(read_exactly(descriptor, 4), "big"))


def framed(message):
    return struct.pack(">I", len(message)) + message


def send(stream, data):
    stream.write(data)
    stream.flush()


def split_string(data):
    end = 4 + int.from_bytes(data[:4], "big")
    return data[4:end], data[end:]


def describe(name, request):
    """The arguments of a request as they are logged; handles are left out."""
    first, rest = split_string(request[HEADER:])
    match name:
        case "READ" | "WRITE":
            return [b"%d" % number for number in struct.unpack_from(">QI", rest)]
        case "OPEN":
            return [first, b"%d" % struct.unpack_from(">I", rest)]
        case "RENAME":
            return [first, split_string(rest)[0]]
        case "SETSTAT" | "EXTENDED":
            return [first, rest[:64].hex().encode()]
        case "CLOSE" | "READDIR":
            return []
    return [first]


def applies(which, number):
    first, dash, last = which.replace("*", "1-").partition("-")
    return int(first) <= number <= int(last or number) if dash else number == int(first)


class Relay:
    """Passes on one request at a time, so that only the rules change the order of replies."""

    def __init__(self, folder, command):
        self.rules_file = folder / "rules"
        self.log_file = open(folder / "requests", "ab", buffering=0)
        self.server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.rules, self.counts = [], collections.Counter()
        self.held, self.repeated = [], b""

    def run(self):
        send(sys.stdout.buffer, framed(self.ask_server(read_message(0))))  # INIT and VERSION.
        while True:
            if self.held and not select.select([0], [], [], SILENCE)[0]:
                self.log(b"RELEASE")
                send(sys.stdout.buffer, b"".join(reversed(self.held)))
                self.held = []
            request = read_message(0)
            came = time.monotonic()
            name = REQUESTS[request[0]]
            actions = self.actions_for(name)
            self.log(name.encode(), *describe(name, request))
            if "stall" in actions or "stray" in actions:
                self.stop_answering(request, actions.get("stray"))
            reply = self.answer(name, request, actions)
            if "late" in actions:
                time.sleep(max(came + float(actions["late"]) - time.monotonic(), 0))
            self.deliver(reply, actions)

    def log(self, *words):
        self.log_file.write(b" ".join(words) + b"\n")

    def actions_for(self, name):
        if self.rules_file.exists():
            self.rules = [line.split() for line in self.rules_file.read_text().splitlines()]
            self.rules_file.unlink()
            self.counts.clear()
        self.counts[name] += 1
        return {action: "".join(argument) for request, which, action, *argument in self.rules
                if request in (name, "*") and applies(which, self.counts[name])}

    def stop_answering(self, request, stray):
        """Reads no more, as a program stuck on its disk, and ends with the session. `stray` is
        None, or the number of pieces of each stray reply as text, which may be empty for one."""
        stray_id = int.from_bytes(request[1:HEADER], "big") ^ 0x80000000  # Far from any we saw.
        stray_reply = framed(struct.pack(">BIIII", STATUS, stray_id, 0, 0, 0))
        pieces = int(stray or 1)
        bounds = [len(stray_reply) * index // pieces for index in range(pieces + 1)]
        session = select.poll()
        session.register(0, 0)  # Only its end, which is always reported.
        next_stray = time.monotonic() + 1
        while True:
            for index in range(pieces):
                moment = next_stray + index / pieces
                wait = max(moment - time.monotonic(), 0) * 1000 if stray is not None else None
                if session.poll(wait):
                    sys.exit()
                send(sys.stdout.buffer, stray_reply[bounds[index]:bounds[index + 1]])
            next_stray += 1

    def ask_server(self, request):
        send(self.server.stdin, framed(request))
        return read_message(self.server.stdout.fileno())

    def answer(self, name, request, actions):
        if "status" in actions:
            actions["reply"] = struct.pack(">BIII", STATUS, int(actions["status"]), 0, 0).hex()
        if "reply" in actions:
            if name == "CLOSE":
                self.ask_server(request)
            canned = bytes.fromhex(actions["reply"])
            return canned[:1] + request[1:HEADER] + canned[1:]
        if "short" in actions or "overlong" in actions:
            asked = int.from_bytes(request[-4:], "big")
            length = min(asked, int(actions["short"])) if "short" in actions else asked + 1
            request = request[:-4] + struct.pack(">I", length)
        reply = self.ask_server(request)
        if "truncate" in actions:
            return reply[:HEADER] + reply[HEADER:][:int(actions["truncate"])]
        if reply[0] == HANDLE:
            self.log(b"HANDLE")
        return reply

    def deliver(self, reply, actions):
        data = self.repeated + framed(reply)
        self.repeated = framed(reply) if "twice" in actions else b""
        if "cut" in actions:
            send(sys.stdout.buffer, data[:len(data) // 2])
            sys.exit()
        if "hold" in actions:
            self.held.append(data)
        else:
            send(sys.stdout.buffer, data)


if __name__ == "__main__":
    Relay(Path(sys.argv[1]), sys.argv[2:]).run()
