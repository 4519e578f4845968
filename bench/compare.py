#!/usr/bin/python3 -B
"""Measures our client beside the stock sftp command, against one OpenSSH server on loopback.

    compare.py CLIENT [bulk] [connect] [tree] [memory] [distant] [walk]    all by default

Both are timed as whole processes, in turn, with the same key, key exchange, cipher and MAC. Every
figure is a median, and every copy is compared with its source. The walk rows also count each
client's SFTP requests, on a second server that logs them.
"""

import collections
import contextlib
import os
import queue
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "peers"))
from peer import Peer, background, shut_down  # noqa: E402
from sftp_relay import REQUESTS, RelayedOpenSsh  # noqa: E402
from ssh_servers import OpenSsh  # noqa: E402

MIB = 1 << 20
CIPHERS = ["aes128-ctr", "aes128-gcm@openssh.com", "chacha20-poly1305@openssh.com"]
MAC = "hmac-sha2-256-etm@openssh.com"
LARGE_BUFFER = 262144
DIRECTIONS = {"down": "get", "up": "put"}

Work = collections.namedtuple("Work", "verb source cipher port", defaults=["", "", CIPHERS[0], 0])
Run = collections.namedtuple("Run", "seconds cpu output")


class Delay(Peer):
    """Relays to `port` and keeps every byte back for half the round trip.

    It also counts the client's waits: the times it speaks again after an answer has reached it.
    Where the client sends one request after the other, as a walk does, each is a round trip.
    """

    def start(self, port, round_trip):
        self.port, self.delay = port, round_trip / 2
        self.waits = queue.SimpleQueue()  # One count for each connection, once it has ended.
        return self.serve(self.relay)

    def relay(self, client):
        answered, waits = threading.Event(), []

        def spoken():
            if answered.is_set():
                answered.clear()
                waits.append(1)

        with socket.create_connection(("127.0.0.1", self.port)) as server:
            server.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            upstream = background(self.carry, client, server, spoken)
            self.carry(server, client, delivered=answered.set)
            upstream.join()
        self.waits.put(len(waits))

    def counted(self, client):
        """Runs the client with one connection through the relay; its output is the waits."""
        def run(work):
            result = client(work)
            return result._replace(output=self.waits.get(timeout=60))
        return run

    def carry(self, source, target, received=lambda: None, delivered=lambda: None):
        pieces = queue.SimpleQueue()

        def deliver():
            with contextlib.suppress(OSError):
                for due, data in iter(pieces.get, None):
                    time.sleep(max(0, due - time.monotonic()))
                    target.sendall(data)
                    delivered()
            shut_down(target)

        sender = background(deliver)
        with contextlib.suppress(OSError):
            while data := source.recv(MIB):
                received()
                pieces.put((time.monotonic() + self.delay, data))
        pieces.put(None)
        sender.join()


def timed(command, script=""):
    """The CPU time includes the command's children: for sftp, that is ssh."""
    def cpu():
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return usage.ru_utime + usage.ru_stime

    cpu_before, start = cpu(), time.perf_counter()
    output = subprocess.run(list(map(str, command)), input=script, stdout=subprocess.PIPE,
                            text=True, check=True).stdout
    return Run(time.perf_counter() - start, cpu() - cpu_before, output)


def row(title, ours, stock, unit, note=""):
    print(f"{title:<44}{ours:>9.2f}{stock:>9.2f}  {unit:<6}{ours / stock:>6.2f} x  {note}".rstrip(),
          flush=True)


class Bench:
    def __init__(self, client, server, folder):
        self.client, self.server, self.folder = client, server, folder
        self.target = folder / "copy"

    def ours(self, work, buffer_size=0):
        return timed([self.client, work.port or self.server["port"], self.server["login"],
                      self.server["key_file"], work.cipher, MAC, buffer_size, work.verb,
                      work.source, self.target])

    def ours_large(self, work):
        return self.ours(work, LARGE_BUFFER)

    def stock(self, work):
        options = [f"Ciphers={work.cipher}", f"MACs={MAC}", "KexAlgorithms=ecdh-sha2-nistp256",
                   "IdentitiesOnly=yes", "IdentityAgent=none", "StrictHostKeyChecking=no",
                   "UserKnownHostsFile=/dev/null", "LogLevel=ERROR"]
        return timed(["sftp", "-q", "-F", "none", "-b", "-", "-P", work.port or self.server["port"],
                      "-i", self.server["key_file"], *(f"-o{option}" for option in options),
                      f"{self.server['login']}@127.0.0.1"],
                     f'{work.verb} "{work.source}" "{self.target}"\n' if work.verb else "")

    def check_and_remove_copy(self, source):
        subprocess.run(["diff", "-rq", source, self.target], check=True)
        (shutil.rmtree if source.is_dir() else os.remove)(self.target)

    def medians(self, work, rounds, *clients):
        runs = {client: [] for client in clients}
        for _ in range(rounds):
            for client in clients:
                runs[client].append(client(work))
                if work.verb not in ("", "loop"):
                    self.check_and_remove_copy(work.source)
        return [Run(*map(statistics.median_low, zip(*runs[client]))) for client in clients]

    def random_file(self, mebibytes):
        path = self.folder / "source"
        with open(path, "wb") as file:
            for _ in range(mebibytes):
                file.write(os.urandom(MIB))
        return path

    def bulk(self):
        size = 512
        source = self.random_file(size)
        for cipher in CIPHERS:
            for direction, verb in DIRECTIONS.items():
                ours, stock, large = self.medians(Work(verb, source, cipher), 7, self.ours,
                                                  self.stock, self.ours_large)
                row(f"{size} MiB {direction}, {cipher}", size / ours.seconds, size / stock.seconds,
                    "MiB/s", f"({size / large.seconds:.0f} with BufferSize {LARGE_BUFFER})")
                row("  client CPU", ours.cpu * 1024 / size, stock.cpu * 1024 / size, "s/GiB")

    def connect(self):
        ours, stock = self.medians(Work(), 31, self.ours, self.stock)
        row("connect, log in, disconnect", ours.seconds * 1000, stock.seconds * 1000, "ms")

    def tree(self):
        source = self.folder / "tree"
        for number in range(2000):
            path = source / f"folder{number % 20}" / f"file{number}"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(os.urandom(4096))
        for direction, verb in DIRECTIONS.items():
            ours, stock = self.medians(Work(f"{verb} -r", source), 7, self.ours, self.stock)
            row(f"2,000 files of 4 KiB {direction}", ours.seconds, stock.seconds, "s")

    def memory(self):
        source = self.folder / "sparse"
        with open(source, "wb") as file:
            for mebibyte in range(1, 5 * 1024 + 1):
                file.seek(mebibyte * MIB - 16)
                file.write(os.urandom(16))
        for direction, verb in DIRECTIONS.items():
            ours, = self.medians(Work(verb, source), 1, self.ours)
            print(f"{'peak memory, 5 GiB ' + direction:<44}{int(ours.output) / 1024:>9.2f}"
                  f"{'':>9}  MiB", flush=True)

    def distant(self):
        size = 128
        relay = Delay()
        with relay.cleanup:
            work = Work("get", self.random_file(size), port=relay.start(self.server["port"], 0.05))
            ours, stock, large = self.medians(work, 3, self.ours, self.stock, self.ours_large)
        row(f"{size} MiB down, 50 ms round trip", size / ours.seconds, size / stock.seconds, "MiB/s")
        row(f"  with BufferSize {LARGE_BUFFER}", size / large.seconds, size / stock.seconds, "MiB/s")

    def walk(self):
        """Over a distant link a walk pays a round trip for each wait on a directory's requests, and
        a folder of small files for each wait on a file's. The round trips are found twice: from
        the time, less that of a bare connect, and as the waits that the relay counts. A walk that
        reports nothing must still have opened every directory."""
        round_trip, files = 0.02, 200
        tree = self.folder / "directories"
        for top in range(7):
            for below in range(9):
                (tree / f"folder{top}" / f"folder{below}").mkdir(parents=True)
        directories = 1 + sum(1 for _ in tree.rglob("*"))
        small = self.folder / "small"
        small.mkdir()
        for number in range(files):
            (small / f"file{number}").write_bytes(os.urandom(4096))

        counter, relay = RelayedOpenSsh(), Delay()
        with counter.cleanup, relay.cleanup:
            far, near = Work(port=relay.start(self.server["port"], round_trip)), Work(
                port=counter.start()["port"])
            clients = [relay.counted(self.ours), relay.counted(self.stock)]
            connects = self.medians(far, 5, *clients)
            bare = [self.requests(counter, near, client) for client in (self.ours, self.stock)]

            def explain(verb, source, runs, items, unit):
                times = [(run.seconds - connect.seconds) / items / round_trip
                         for run, connect in zip(runs, connects)]
                waits = [(run.output - connect.output) / items
                         for run, connect in zip(runs, connects)]
                names = ("ours", "stock")[:len(runs)]
                print(f"{f'  round trips {unit}, ' + ' / '.join(names):<44}"
                      f"{' / '.join(f'{time:.1f}' for time in times)} by time, "
                      f"{' / '.join(f'{wait:.1f}' for wait in waits)} counted", flush=True)
                for name, client, before in zip(names, (self.ours, self.stock), bare):
                    asked = self.requests(counter, near._replace(verb=verb, source=source),
                                          client) - before
                    if verb == "loop" and asked["OPENDIR"] != items:
                        raise RuntimeError(f"{items} directories, but the walk asked {asked}")
                    print(f"{f'  requests {unit}, {name}':<44}" + ", ".join(
                        f"{asked[request] / items:.2g} {request}" for request in REQUESTS.values()
                        if asked[request]), flush=True)

            loop, = self.medians(far._replace(verb="loop", source=tree), 3, clients[0])
            title = f"{directories} directories walked, {round_trip * 1000:.0f} ms round trip"
            print(f"{title:<44}{loop.seconds:>9.2f}{'':>9}  s", flush=True)
            explain("loop", tree, [loop], directories, "a directory")
            runs = self.medians(far._replace(verb="get -r", source=tree), 3, *clients)
            row("  the same down, get -r", runs[0].seconds, runs[1].seconds, "s")
            explain("get -r", tree, runs, directories, "a directory")
            for direction, verb in DIRECTIONS.items():
                runs = self.medians(far._replace(verb=f"{verb} -r", source=small), 3, *clients)
                row(f"{files} files of 4 KiB {direction}, {round_trip * 1000:.0f} ms round trip",
                    runs[0].seconds, runs[1].seconds, "s")
                explain(f"{verb} -r", small, runs, files, "a file")

    def requests(self, counter, work, client):
        """The SFTP requests of one run, as the server behind the relay saw them, by name."""
        counter.rules()
        client(work)
        if work.verb not in ("", "loop"):
            self.check_and_remove_copy(work.source)
        lines = counter.requests()["text"].decode().splitlines()
        return collections.Counter(line.split()[0] for line in lines
                                   if line.split()[0] in REQUESTS.values())


def main(client, *chosen):
    with tempfile.TemporaryDirectory() as folder:
        tempfile.tempdir = folder
        server = OpenSsh()
        with server.cleanup:
            bench = Bench(client, server.start(), Path(folder))
            print(f"{'':<44}{'ours':>9}{'stock':>9}{'ratio':>14}")
            for name in chosen or ["bulk", "connect", "tree", "memory", "distant", "walk"]:
                getattr(bench, name)()


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]) if sys.argv[1:] else __doc__)
