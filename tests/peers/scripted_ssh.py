"""A small SSH server that misbehaves to order, for what no real server does.

Left alone it takes the password "secret" and answers every SFTP request with OK. An option named
after a `@step` replaces that step with Python statements. They see the session's methods, this
module's names, and `usual()` for the step as it was:

    Peer("scripted_ssh", {{"accept_service", "send(USERAUTH_SUCCESS); usual()"}})

Output leaves in one piece when the server next waits for the client, or at `pause`.

With STRICT_SERVER in its "kex" list the server takes strict key exchange when the client offers it:
both sequence numbers then restart at every NEWKEYS. It enforces none of the order.
"""

import enum
import functools
import hashlib
import socket
import threading
import time
import traceback

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, utils, x25519
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

from peer import DEADLINE, Peer
from ssh_transport import Direction, Reader, mpint, pack, string

Message = enum.IntEnum("Message", dict(
    DISCONNECT=1, IGNORE=2, UNIMPLEMENTED=3, DEBUG=4, SERVICE_REQUEST=5, SERVICE_ACCEPT=6,
    EXT_INFO=7, KEXINIT=20, NEWKEYS=21, KEX_INIT=30, KEX_REPLY=31, GEX_INIT=32, GEX_REPLY=33,
    GEX_REQUEST=34, USERAUTH_REQUEST=50, USERAUTH_FAILURE=51, USERAUTH_SUCCESS=52,
    USERAUTH_BANNER=53, USERAUTH_60=60, INFO_RESPONSE=61, GSSAPI_ERROR=64, GLOBAL_REQUEST=80,
    REQUEST_SUCCESS=81, REQUEST_FAILURE=82, CHANNEL_OPEN=90,
    OPEN_CONFIRMATION=91, OPEN_FAILURE=92, WINDOW_ADJUST=93, CHANNEL_DATA=94, EXTENDED_DATA=95,
    CHANNEL_EOF=96, CHANNEL_CLOSE=97, CHANNEL_REQUEST=98, CHANNEL_SUCCESS=99, CHANNEL_FAILURE=100))

FXP_INIT, FXP_VERSION, FXP_STATUS = b"\x01", b"\x02", b"\x65"
ECDSA = "ecdsa-sha2-nistp256"
STRICT_CLIENT, STRICT_SERVER = "kex-strict-c-v00@openssh.com", "kex-strict-s-v00@openssh.com"
OUR_CHANNEL = 7
SETTINGS = {"identification": "SSH-2.0-Scripted", "kex": "curve25519-sha256",
            "cipher": "aes128-ctr", "mac": "hmac-sha2-256", "compression": "none",
            "methods": "password"}
# The fixed groups by their size, and the curves of ECDH.
MODP_BITS = {"diffie-hellman-group1-sha1": 1024, "diffie-hellman-group14-sha1": 2048,
             "diffie-hellman-group14-sha256": 2048, "diffie-hellman-group16-sha512": 4096,
             "diffie-hellman-group18-sha512": 8192}
CURVES = {"nistp256": ec.SECP256R1, "nistp384": ec.SECP384R1, "nistp521": ec.SECP521R1}


@functools.cache
def modp_prime(bits):
    """The MODP prime of this size, by the formula of RFC 2409 section 6.2 and RFC 3526."""
    addend = {1024: 129093, 2048: 124476, 4096: 240904, 8192: 4743158}[bits]
    return 2**bits - 2**(bits - 64) - 1 + 2**64 * (pi_times_power_of_two(bits - 130) + addend)


def pi_times_power_of_two(exponent):
    """The whole part of pi * 2**exponent, by Machin's formula."""
    guard = 64
    one = 1 << (exponent + guard)

    def arctan_of_inverse(x):
        total = term = one // x
        divisor, sign = 1, -1
        while term:
            term //= x * x
            divisor += 2
            total += sign * (term // divisor)
            sign = -sign
        return total

    return (16 * arctan_of_inverse(5) - 4 * arctan_of_inverse(239)) >> guard


def step(usual):
    @functools.wraps(usual)
    def scripted(session):
        if usual.__name__ not in session.options:
            return usual(session)
        names = {name: getattr(session, name) for name in dir(session)}
        exec(session.options[usual.__name__], globals() | Message.__members__ | names
             | {"usual": functools.partial(usual, session)})

    scripted.is_step = True
    return scripted


class Session:
    def __init__(self, connection, options):
        self.connection, self.options = connection, options
        self.input, self.output = connection.makefile("rb"), b""
        self.inbound, self.outbound = Direction(sending=False), Direction(sending=True)
        self.algorithms = options["cipher"], options["mac"], options["compression"]
        self.host_key = ec.generate_private_key(ec.SECP256R1())
        self.session_id = self.our_kexinit = None
        self.requests = b""
        self.raw, self.heard, self.kex_lists = b"", [], []
        self.strict = False
        self.group = MODP_BITS.get(options["kex"]) and modp_prime(MODP_BITS[options["kex"]])
        self.reply_number = Message.KEX_REPLY

    def run(self):
        self.greet()
        self.await_client_line()
        self.offer()
        while True:
            self.dispatch()

    # ---- For scripts ----

    def write(self, data):
        self.output += data

    def send(self, number, *fields, **lies):
        payload = bytes([number]) + pack(*fields)
        self.send_payload(self.outbound.compress(payload), **lies)
        if number == Message.NEWKEYS and self.strict:
            self.outbound.sequence = 0

    def await_client_line(self):
        """Reads the client's identification line, unless that is done already."""
        while not self.raw.endswith(b"\n"):
            self.read(1)
        self.client_line = self.raw.rstrip(b"\r\n")

    def send_payload(self, payload, **lies):
        self.write(self.outbound.seal(payload, **lies))

    def send_data(self, data, extended=False):
        """Keeps within the client's window and packet size."""
        header = (Message.EXTENDED_DATA, 0, 1) if extended else (Message.CHANNEL_DATA, 0)
        while data:
            while not self.window:
                self.dispatch()
            count = min(len(data), self.window, self.max_packet)
            self.send(*header, string(data[:count]))
            data, self.window = data[count:], self.window - count

    def take(self, number):
        """The string in the client's next message, which must have this number."""
        payload = self.inbound.open(self.read)
        assert payload[0] == number, f"message {payload[0]} in place of {number}"
        return Reader(payload[1:]).string()

    def pause(self, seconds=0.1):
        self.flush()
        time.sleep(seconds)

    def hang_up(self):
        self.flush()
        self.connection.shutdown(socket.SHUT_WR)

    def check_signature(self, prefix):
        """Fails unless this login request is signed, with ECDSA, behind `prefix`."""
        fields = Reader(self.message.rest)
        _, _, blob, signature = fields.take(1), fields.string(), fields.string(), fields.string()
        key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), blob[-65:])
        numbers = Reader(signature[len(string(ECDSA)) + 4:])
        r, s = (int.from_bytes(numbers.string(), "big") for _ in range(2))
        signed = prefix + self.payload[:-len(string(signature))]
        key.verify(utils.encode_dss_signature(r, s), signed, ec.ECDSA(hashes.SHA256()))

    # ---- The steps, in their order ----

    @step
    def greet(self):
        self.write(self.options["identification"].encode() + b"\r\n")

    @step
    def offer(self):
        self.rekey()

    @step
    def reply(self):
        self.send_reply()

    @step
    def new_keys(self):
        self.send(Message.NEWKEYS)
        self.set_keys(self.outbound)

    @step
    def accept_service(self):
        self.send(Message.SERVICE_ACCEPT, "ssh-userauth")

    @step
    def list_methods(self):
        self.refuse()

    @step
    def authenticate(self):
        """Every login request but "none"; `method` is its name and `message` its rest."""
        if self.message.rest == pack(False, "secret"):
            self.send(Message.USERAUTH_SUCCESS)
        else:
            self.refuse()

    @step
    def open_channel(self):
        self.send(Message.OPEN_CONFIRMATION, 0, OUR_CHANNEL, 1 << 24, 32768)

    @step
    def subsystem(self):
        self.send(Message.CHANNEL_SUCCESS, 0)

    @step
    def command(self):
        self.send(Message.CHANNEL_SUCCESS, 0)

    @step
    def version(self):
        self.send_data(string(pack(FXP_VERSION, 3)))

    @step
    def answer(self):
        self.send_data(string(pack(FXP_STATUS, self.request[1:5], 0, "", "")))

    # ---- Key exchange (RFC 8731) ----

    def rekey(self):
        ways = [name for name in self.algorithms for _ in range(2)]
        self.our_kexinit = pack(bytes(16), self.options["kex"], ECDSA, *ways, "", "", False, 0)
        self.send(Message.KEXINIT, self.our_kexinit)

    def host_key_blob(self, key_type=ECDSA):
        key = self.host_key.public_key()
        point = key.public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
        return pack(key_type, "nistp256", string(point))

    def send_reply(self, key_type=ECDSA, public=None, forged=False):
        theirs, ours = self.message.string(), x25519.X25519PrivateKey.generate()
        public = public or ours.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        shared = ours.exchange(x25519.X25519PublicKey.from_public_bytes(theirs))
        self.secret = mpint(int.from_bytes(shared, "big"))
        blob = self.host_key_blob(key_type)
        hashed = [self.client_line, self.options["identification"], self.their_kexinit,
                  bytes([Message.KEXINIT]) + self.our_kexinit, blob, theirs, public]
        self.hash = hashlib.sha256(b"".join(map(string, hashed)) + self.secret).digest()
        self.session_id = self.session_id or self.hash
        r, s = utils.decode_dss_signature(self.host_key.sign(self.hash, ec.ECDSA(hashes.SHA256())))
        signature = pack(ECDSA, string(mpint(r) + mpint(s + forged)))
        self.send(Message.KEX_REPLY, string(blob), string(public), string(signature))

    # ---- Public values that the client should refuse before it looks at the signature ----

    def send_value(self, value):
        """A reply around `value`, an encoded mpint f or string Q_S, with an empty signature."""
        self.send(self.reply_number, string(self.host_key_blob()), value, "")

    def send_group(self, p, g=2):
        """The group of a group exchange (RFC 4419); returns when the client has sent its value."""
        self.group, self.reply_number = p, Message.GEX_REPLY
        self.send(Message.KEX_REPLY, mpint(p), mpint(g))
        self.dispatch()

    def prime(self):
        """p of the fixed group that `kex` names, or of the group sent."""
        return self.group

    def curve_point(self, flip=0):
        """A point of the exchange's curve, uncompressed, with its last byte XOR `flip`."""
        curve = CURVES[self.options["kex"].split("-")[-1]]
        key = ec.generate_private_key(curve()).public_key()
        point = key.public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
        return point[:-1] + bytes([point[-1] ^ flip])

    def set_keys(self, direction):
        def derive(letter):
            material = self.secret + self.hash + bytes([letter]) + self.session_id
            return hashlib.sha256(material).digest()

        direction.set_keys(*self.algorithms, derive)

    # ---- What the client sends ----

    def flush(self):
        self.connection.sendall(self.output)
        self.output = b""

    def read(self, count):
        self.flush()
        data = self.input.read(count)
        self.raw += data
        if len(data) < count:
            raise EOFError
        return data

    def refuse(self):
        self.send(Message.USERAUTH_FAILURE, self.options["methods"], False)

    def dispatch(self):
        self.payload = self.inbound.open(self.read)
        self.message = Reader(self.payload[1:])
        number = Message(self.payload[0])
        self.heard.append(number.name)
        if number == Message.NEWKEYS and self.strict:
            self.inbound.sequence = 0
        if number > Message.OPEN_FAILURE:
            assert self.message.number() == OUR_CHANNEL, "the client names the wrong channel"
        getattr(self, f"on_{number.name.lower()}", lambda: None)()

    def note(self, *details):
        self.heard[-1] += f"({','.join(map(str, details))})"

    def on_disconnect(self):
        self.note(self.message.number(), self.message.string().decode())

    def on_kexinit(self):
        self.their_kexinit = self.payload
        self.kex_lists.append(Reader(self.payload[17:]).string().decode())
        if not self.session_id:
            offered = self.kex_lists[-1].split(",")
            self.strict = STRICT_CLIENT in offered and STRICT_SERVER in self.options["kex"]

    def on_unimplemented(self):
        self.note(self.message.number())

    def on_open_failure(self):
        self.note(self.message.number(), self.message.number())

    def on_kex_init(self):
        self.reply()
        if self.session_id:  # Unless the script has sent something else.
            self.new_keys()

    def on_gex_request(self):
        self.reply()

    def on_newkeys(self):
        self.set_keys(self.inbound)

    def on_service_request(self):
        self.accept_service()

    def on_userauth_request(self):
        _, _, self.method = (self.message.string().decode() for _ in range(3))
        self.heard[-1] = self.method
        self.list_methods() if self.method == "none" else self.authenticate()

    def on_info_response(self):
        self.refuse()

    def on_channel_open(self):
        self.message.take(len(pack("session", 0)))
        self.window, self.max_packet = self.message.number(), self.message.number()
        self.note(self.window, self.max_packet)
        self.open_channel()

    def on_channel_request(self):
        name, _, argument = self.message.string(), self.message.take(1), self.message.string()
        self.note(name.decode(), argument.decode())
        self.subsystem() if name == b"subsystem" else self.command()

    def on_window_adjust(self):
        self.window += self.message.number()

    def on_channel_data(self):
        data = self.message.string()
        self.note(len(data))
        self.requests += data
        while len(self.requests) >= 4 + int.from_bytes(self.requests[:4], "big"):
            stream = Reader(self.requests)
            self.request, self.requests = stream.string(), stream.rest
            self.version() if self.request.startswith(FXP_INIT) else self.answer()


class ScriptedSsh(Peer):
    """Takes SETTINGS and steps as options."""

    kind = "scripted_ssh"

    def start(self, **options):
        for name in options.keys() - SETTINGS.keys():
            assert getattr(Session, name).is_step
        self.options, self.failure = SETTINGS | options, ""
        self.session, self.ended = None, threading.Event()
        return {"port": self.serve(self.converse), "login": "tester", "password": "secret"}

    def converse(self, connection):
        self.session = session = Session(connection, self.options)
        try:
            session.run()
        except (OSError, EOFError):
            pass
        except Exception:
            self.failure = traceback.format_exc()
            raise
        finally:
            session.input.close()
            self.ended.set()

    def heard(self, until_closed=""):
        """The client's `messages` by name, its `raw` bytes and the key exchange lists of its
        KEXINITs, one on a line: so far, or up to its close."""
        assert not until_closed or self.ended.wait(DEADLINE), "the client keeps the connection"
        assert not self.failure, self.failure
        session = self.session
        return {"messages": " ".join(session.heard) if session else "",
                "raw": session.raw if session else b"",
                "kex_lists": "\n".join(session.kex_lists) if session else ""}
