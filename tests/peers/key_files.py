"""Private keys in every format that the component reads, made afresh for each test program.

The real tools write what they can. The rest, and the hostile files, are put together here.
"""

import base64
import hashlib
import struct
import tempfile
import textwrap
import threading
from pathlib import Path

from cryptography.hazmat.primitives import serialization

from peer import Peer, run

PASSPHRASE = "correct horse"
ORIGINALS = ["rsa", "dsa", "ecdsa256", "ecdsa384", "ecdsa521"]

ORIGINALS_SCRIPT = """
make_key() { ssh-keygen -q -t $2 -b $3 -m PEM -N '' -f $1; }
make_key dsa dsa 1024
for bits in 256 384 521; do make_key ecdsa$bits ecdsa $bits; done
"""

CONVERSIONS_SCRIPT = f"""
echo '{PASSPHRASE}' > passphrase
out='-passout file:passphrase'
old='-provider default -provider legacy'
for key in rsa dsa ecdsa256; do
  cp $key $key.aes.pem; ssh-keygen -q -p -m PEM -N '{PASSPHRASE}' -f $key.aes.pem
  openssl pkcs8 -topk8 -nocrypt -in $key -out $key.p8
  openssl req -x509 -subj /CN=test -key $key -out $key.crt
  openssl pkcs12 -export -inkey $key -in $key.crt $out -out $key.p12
done
for key in rsa dsa; do
  puttygen $key --ppk-param version=2 -o $key.ppk
  puttygen $key --ppk-param version=2 -P --new-passphrase passphrase -o $key.aes.ppk
  puttygen $key -O private-sshcom -o $key.ssh2
  puttygen $key -O private-sshcom -P --new-passphrase passphrase -o $key.3des.ssh2
done
openssl rsa $old -traditional -des -in rsa $out -out rsa.des.pem
openssl pkcs8 -topk8 -in rsa $out -out rsa.aes.p8
openssl pkcs8 -topk8 -scrypt -in rsa $out -out rsa.scrypt.p8
openssl pkcs8 $old -topk8 -v1 PBE-MD5-DES -in rsa $out -out rsa.des.p8
openssl pkcs12 -export -legacy -inkey rsa -in rsa.crt $out -out rsa.rc2.p12
openssl pkcs8 -topk8 -nocrypt -in dsa -outform DER -out dsa.p8.der
openssl pkcs8 -topk8 -in dsa $out -outform DER -out dsa.aes.p8.der
openssl pkcs12 -export -legacy -inkey dsa -in dsa.crt $out -out dsa.legacy.p12
openssl pkcs12 -export -descert -inkey dsa -in dsa.crt $out -out dsa.descert.p12
openssl pkcs12 -export -inkey rsa -in rsa.crt -passout pass: -out rsa.empty.p12
openssl pkcs12 -export -nokeys -in rsa.crt $out -out certificate.p12
openssl ec -in ecdsa256 -param_enc explicit -conv_form compressed -out ecdsa256.explicit.pem
cat rsa.crt rsa > rsa.after_certificate.pem
openssl genrsa -primes 3 -out three_primes.pem 1024
openssl genpkey -algorithm ed25519 -out ed25519.pem
openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 \
  -pkeyopt dsa_paramgen_q_bits:256 -out wide_q.param 2>/dev/null
openssl genpkey -paramfile wide_q.param -out dsa_wide_q.pem
openssl ecparam -genkey -name secp256k1 -out secp256k1.pem
puttygen ecdsa256 --ppk-param version=2 -o ecdsa256.ppk
puttygen -q -t ed25519 --ppk-param version=2 --new-passphrase /dev/null -o ed25519.ppk
puttygen -q -t rsa1 -b 1024 --new-passphrase /dev/null -o other.ssh1
puttygen other.ssh1 -P --new-passphrase passphrase -o other.3des.ssh1
"""


def magnitude(number, spare_bits=0):
    return number.to_bytes((number.bit_length() + spare_bits + 7) // 8 if number else 0, "big")


def ssh(*fields):
    """SSH strings and mpints."""
    encoded = [magnitude(field, 1) if isinstance(field, int) else field for field in fields]
    return b"".join(struct.pack(">I", len(field)) + field for field in encoded)


def der(tag, *parts):
    body = b"".join(parts)
    size = magnitude(len(body))
    return bytes([tag, len(body)] if len(body) < 128 else [tag, 128 + len(size), *size]) + body


def sequence(*parts):
    return der(0x30, *parts)


def integer(number):
    return der(0x02, magnitude(number, 1) or b"\0")


def pkcs(*arcs):
    """The object identifier 1.2.840.113549.1 with these arcs below it."""
    return der(0x06, bytes.fromhex("2a864886f70d01"), bytes(arcs))


def armour(begin, data, end):
    return "\n".join([begin, *textwrap.wrap(base64.b64encode(data).decode(), 64), end, ""]).encode()


def pem(label, data):
    return armour(f"-----BEGIN {label}-----", data, f"-----END {label}-----")


def van_dyke(public, private, cipher=b"none"):
    data = bytes(8) + ssh(*public, cipher, ssh(b"", b"", b"", *private))
    return armour("---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----\nSubject: tester\nComment: a key",
                  data, "---- END VAN DYKE SSH2 PRIVATE KEY ----")


def ssh1(public, private, des_folder=None):
    def bignums(numbers):
        return b"".join(struct.pack(">H", n.bit_length()) + magnitude(n) for n in numbers)

    secret = b"\x12\x34\x12\x34" + bignums(private)
    secret += bytes(-len(secret) % 8)
    if des_folder:
        (des_folder / "plain").write_bytes(secret)
        secret = run("openssl", "enc", "-provider", "legacy", "-des-cbc", "-nopad", "-iv", "00" * 8,
                     "-K", hashlib.md5(PASSPHRASE.encode()).hexdigest()[:16], "-in",
                     des_folder / "plain")
    header = b"SSH PRIVATE KEY FILE FORMAT 1.1\n\0" + bytes([2 if des_folder else 0]) + bytes(8)
    return header + bignums(public) + ssh(b"a key") + secret


def tagged(kind, value):
    """A PKCS#7 item or a PKCS#12 bag."""
    return sequence(kind, der(0xA0, value))


def data_item(*parts):
    return tagged(pkcs(7, 1), der(0x04, sequence(*parts)))


def pkcs12(*items):
    return sequence(integer(3), data_item(*items))


def nested(bag, depth):
    return nested(tagged(pkcs(12, 10, 1, 6), sequence(bag)), depth - 1) if depth else bag


def load(path):
    return serialization.load_pem_private_key(path.read_bytes(), None)


def make_rsa(folder):
    """With p above q, so that no tool turns them round."""
    while True:
        run("bash", "-c", "rm -f rsa; ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f rsa", cwd=folder)
        key = load(folder / "rsa").private_numbers()
        if key.p > key.q:
            return


def rsa_files(folder):
    key = load(folder / "rsa").private_numbers()
    n, e = key.public_numbers.n, key.public_numbers.e
    d, p, q, dmp1, dmq1, iqmp = private = key.d, key.p, key.q, key.dmp1, key.dmq1, key.iqmp
    return {
        "rsa.blob": ssh(b"ssh-rsa", n, e, *private),
        "rsa.putty.blob": ssh(b"ssh-rsa", n, e, d, p, q, 0, 0, iqmp),
        "rsa.ssh2.blob": ssh(b"ssh-rsa", n, e, d, q, p, dmq1, dmp1, iqmp),
        "rsa.vandyke": van_dyke([b"ssh-rsa", e, n], private),
        "rsa.encrypted.vandyke": van_dyke([b"ssh-rsa", e, n], private, b"3des-cbc"),
        "rsa.ssh1": ssh1([n, e], [d, iqmp, q, p]),
        "rsa.des.ssh1": ssh1([n, e], [d, iqmp, q, p], folder),
        "prime_of_one.ssh1": ssh1([n, e], [d, iqmp, 1, n]),
    }


def dsa_files(folder):
    key = load(folder / "dsa").private_numbers()
    group = key.public_numbers.parameter_numbers
    public = [b"ssh-dss", group.p, group.q, group.g, key.public_numbers.y]
    der = (folder / "dsa.p8.der").read_bytes()
    g = magnitude(group.g)
    at = der.index(g) + len(g) // 2
    doubled = group.p - group.g  # Of order 2q, as q is odd.
    return {
        # The library derives a y from the damaged g, so the numbers still belong together.
        "damaged_group.dsa.p8": pem("PRIVATE KEY", der[:at] + bytes([der[at] ^ 4]) + der[at + 1:]),
        "dsa.blob": ssh(*public, key.x),
        "dsa.vandyke": van_dyke(public, [key.x]),
        # Gives the same y, but no signer takes an x that is not below q.
        "x_above_q.vandyke": van_dyke(public, [key.x + group.q]),
        # Consistent, and a signature that anyone could make.
        "trivial_group.vandyke": van_dyke([b"ssh-dss", group.p, group.q, 1, 1], [key.x]),
        # Consistent too, but its g has order 2q: a signature verifies only when the exponent of
        # the check, k plus some multiple of q, has an even multiple, about half of the time.
        "double_order.vandyke": van_dyke(
            [b"ssh-dss", group.p, group.q, doubled, pow(doubled, key.x, group.p)], [key.x]),
    }


def ecdsa_blob(folder, bits):
    key = load(folder / f"ecdsa{bits}")
    point = key.public_key().public_bytes(serialization.Encoding.X962,
                                          serialization.PublicFormat.UncompressedPoint)
    return ssh(b"ecdsa-sha2-nistp%d" % bits, b"nistp%d" % bits, key.private_numbers().private_value,
               point)


def container_files(folder):
    def key_bag(name):
        return tagged(pkcs(12, 10, 1, 1), load(folder / name).private_bytes(
            serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
            serialization.NoEncryption()))

    return {
        "rsa.second_of_two.p12": pkcs12(data_item(key_bag("dsa"), nested(key_bag("rsa"), 2))),
        "rsa.before_bad_item.p12": pkcs12(data_item(key_bag("rsa")), sequence(pkcs(7, 6))),
        "deep.p12": pkcs12(data_item(nested(key_bag("rsa"), 400))),
    }


def endless_files():
    """Each would keep the crypto library busy for many minutes."""
    salt, secret, rounds = der(0x04, bytes(8)), bytes(64), integer(2**31 - 1)
    aes = sequence(der(0x06, bytes.fromhex("608648016503040102")), der(0x04, bytes(16)))
    scrypt = der(0x06, bytes.fromhex("2b06010401da47040b"))
    triple_des = sequence(pkcs(12, 1, 3), sequence(salt, rounds))

    def pbes2_key(function, *parameters):
        derivation = sequence(function, sequence(salt, *parameters))
        return sequence(sequence(pkcs(5, 13), sequence(derivation, aes)), der(0x04, secret))

    pbkdf2_key = pbes2_key(pkcs(5, 12), rounds)
    label = "ENCRYPTED PRIVATE KEY"
    encrypted_item = sequence(integer(0), sequence(pkcs(7, 1), triple_des, der(0x80, secret)))
    huge_group = sequence(integer(3**150_000), integer(7), integer(2))
    dsa = sequence(der(0x06, bytes.fromhex("2a8648ce380401")), huge_group)
    huge_dsa_key = sequence(integer(0), dsa, der(0x04, integer(5**100_000)))
    return {
        "endless.dsa.p8": pem("PRIVATE KEY", huge_dsa_key),
        "endless.dsa.p12": pkcs12(data_item(tagged(pkcs(12, 10, 1, 1), huge_dsa_key))),
        "endless.p8": pem(label, pbkdf2_key),
        "endless.3des.p8": pem(label, sequence(triple_des, der(0x04, secret))),
        "endless.scrypt.p8": pem(label, pbes2_key(scrypt, *map(integer, [16384, 4, 40000]))),
        "endless.key.p12": pkcs12(data_item(tagged(pkcs(12, 10, 1, 2), pbkdf2_key))),
        "endless.item.p12": pkcs12(tagged(pkcs(7, 6), encrypted_item)),
    }


def make_files(folder):
    make_rsa(folder)
    run("bash", "-ec", ORIGINALS_SCRIPT + CONVERSIONS_SCRIPT, cwd=folder)
    files = rsa_files(folder) | dsa_files(folder) | container_files(folder) | endless_files()
    files |= {f"ecdsa{bits}.blob": ecdsa_blob(folder, bits) for bits in (256, 384, 521)}
    for name, content in files.items():
        (folder / name).write_bytes(content)


class KeyFiles(Peer):
    """`root` holds the files, to be read only. A name begins with that of the key in it, whose
    private-key blob is in NAME.blob. `passphrase` opens them, and `authorized_keys` lets them in.
    """

    kind = "key_files"
    lock = threading.Lock()
    made = None

    def start(self):
        with KeyFiles.lock:
            if not KeyFiles.made:
                folder = Path(tempfile.mkdtemp(prefix="keys-"))
                make_files(folder)
                KeyFiles.made = folder
        public = "".join((KeyFiles.made / f"{name}.pub").read_text() for name in ORIGINALS)
        return {"root": KeyFiles.made, "passphrase": PASSPHRASE, "authorized_keys": public}
