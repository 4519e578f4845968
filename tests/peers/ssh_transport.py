"""The server's half of the SSH packet layer (RFC 4253), for the scripted server."""

import hashlib
import hmac
import struct
import zlib

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# Name: algorithm, mode, key size. Triple DES with one key is single DES.
CIPHERS = {
    "aes128-ctr": (algorithms.AES, modes.CTR, 16),
    "rijndael128-cbc": (algorithms.AES, modes.CBC, 16),
    "rijndael192-cbc": (algorithms.AES, modes.CBC, 24),
    "rijndael256-cbc": (algorithms.AES, modes.CBC, 32),
    "rijndael-cbc@lysator.liu.se": (algorithms.AES, modes.CBC, 32),
    "des-cbc": (algorithms.TripleDES, modes.CBC, 8),
    "user@example.com": (algorithms.TripleDES, modes.CBC, 8),
}


def string(value):
    value = value.encode() if isinstance(value, str) else value
    return struct.pack(">I", len(value)) + value


def mpint(number):
    return string(number.to_bytes(number.bit_length() // 8 + 1, "big") if number else b"")


def pack(*fields):
    """Encodes a bool as a boolean, an int as a uint32 and a str as a string. Bytes stay bytes."""
    encoders = {bool: lambda flag: bytes([flag]), int: struct.Struct(">I").pack, str: string,
                bytes: bytes}
    return b"".join(encoders[type(field)](field) for field in fields)


class Reader:
    def __init__(self, data):
        self.rest = data

    def take(self, count):
        taken, self.rest = self.rest[:count], self.rest[count:]
        assert len(taken) == count, "the client's message is cut short"
        return taken

    def number(self):
        return int.from_bytes(self.take(4), "big")

    def string(self):
        return self.take(self.number())


class Direction:
    """The packets of one direction, in the clear until `set_keys`."""

    def __init__(self, sending):
        self.sending, self.sequence, self.block = sending, 0, 8
        self.crypt, self.mac_key, self.zlib = bytes, None, None

    def set_keys(self, cipher, mac, compression, derive):
        iv, key, mac_key = map(derive, b"BDF" if self.sending else b"ACE")
        if cipher != "none":
            algorithm, mode, key_size = CIPHERS[cipher]
            self.block = algorithm.block_size // 8
            made = Cipher(algorithm(key[:key_size]), mode(iv[:self.block]))
            self.crypt = (made.encryptor() if self.sending else made.decryptor()).update
        if mac != "none":
            self.mac_key = mac_key
        if compression == "zlib":
            self.zlib = zlib.compressobj() if self.sending else zlib.decompressobj()

    def next_mac(self, packet):
        self.sequence += 1
        signed = pack(self.sequence - 1, packet)
        return hmac.digest(self.mac_key, signed, hashlib.sha256) if self.mac_key else b""

    def compress(self, payload):
        if not self.zlib:
            return payload
        return self.zlib.compress(payload) + self.zlib.flush(zlib.Z_SYNC_FLUSH)

    def seal(self, payload, claimed_length=None, claimed_padding=None):
        padding = 4 + -(len(payload) + 9) % self.block
        packet = pack(claimed_length or 1 + len(payload) + padding,
                      bytes([claimed_padding or padding]), payload, bytes(padding))
        return self.crypt(packet) + self.next_mac(packet)

    def open(self, read):
        packet = self.crypt(read(self.block))
        size = 4 + Reader(packet).number()
        assert size <= 1 << 18 and size % self.block == 0, "the client's packet is garbled"
        packet += self.crypt(read(size - self.block))
        mac = self.next_mac(packet)
        assert read(len(mac)) == mac, "the client's MAC is wrong"
        payload = packet[5:-packet[4]]
        return self.zlib.decompress(payload) if self.zlib else payload
