#!/usr/bin/env python3
"""Writes crypto_vectors.json: known answers for the device key exchange, computed with
Python's cryptography package, independently of the program's own code.

    python3 tests/device/make_crypto_vectors.py > tests/device/data/crypto_vectors.json

Secondary authentication: PBKDF2-HMAC-SHA256 over the Latin-1 password (characters
outside Latin-1 become "?", cut at the first NUL) with the Base64-decoded salt; as many
derived bytes as the salt has; Base64 without line breaks.

Encrypted password: X25519 between our private key and the device's public key;
HKDF-SHA256 expand only (the shared secret is the PRK) with info "expand key" for the
32-byte key and "expand keyexpand iv" for the 12-byte IV; AES-256-GCM without AAD;
Base64 of ciphertext || IV || tag. Our public key is sent as Base64 too. Both texts go
out with the marker "0" in front; the device key text arrives with a marker of its own.
"""

import base64
import json
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def b64(data):
    return base64.b64encode(data).decode("ascii")


def latin1(text):
    raw = text.encode("latin-1", errors="replace")
    return raw.split(b"\0", 1)[0]


def secondary_auth(password, salt_text, iterations):
    salt = base64.b64decode(salt_text, validate=True)
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=len(salt), salt=salt, iterations=iterations)
    return b64(kdf.derive(latin1(password)))


def raw_public(private_key):
    return private_key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)


def encrypt_password(password, own_private_hex, device_public):
    own = X25519PrivateKey.from_private_bytes(bytes.fromhex(own_private_hex))
    shared = own.exchange(X25519PublicKey.from_public_bytes(device_public))
    key = HKDFExpand(algorithm=hashes.SHA256(), length=32, info=b"expand key").derive(shared)
    iv = HKDFExpand(algorithm=hashes.SHA256(), length=12, info=b"expand keyexpand iv").derive(shared)
    sealed = AESGCM(key).encrypt(iv, latin1(password), None)  # ciphertext || tag
    ciphertext, tag = sealed[:-16], sealed[-16:]
    return "0" + b64(raw_public(own)), "0" + b64(ciphertext + iv + tag)


def main():
    auth = [
        ("admin123", "AAECAwQFBgcICQoLDA0ODw==", 1000),
        ("Admin@2024", "EBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8=", 10000),
        ("p\u00e4ssw\u00f6rd\u20ac", b64(b"\xaa" * 16), 1),
        ("", b64(bytes(range(16))), 2),
        ("one-byte salt", b64(b"\x5a"), 3),
        ("thirty-three", b64(bytes(range(100, 133))), 5),
        ("cut\0after nul", b64(b"\x01" * 16), 7),
        ("\u4e2d\u6587 only", b64(b"\x02" * 16), 4),
    ]
    auth_out = [{"password": p, "salt": s, "iterations": i, "cipher": secondary_auth(p, s, i)}
                for p, s, i in auth]

    # RFC 7748 section 6.1: the device is Bob, the program Alice.
    device_private = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"
    own_private = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"
    device_public = raw_public(X25519PrivateKey.from_private_bytes(bytes.fromhex(device_private)))
    other_own = "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"
    other_device = "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d"
    other_device_public = raw_public(X25519PrivateKey.from_private_bytes(bytes.fromhex(other_device)))

    enc = [
        ("Admin123", own_private, device_public),
        ("", own_private, device_public),
        ("p\u00e4ssw\u00f6rd\u20ac", own_private, device_public),
        ("x" * 127, own_private, device_public),
        ("Secret#99", other_own, other_device_public),
    ]
    enc_out = []
    for password, own_hex, dev_pub in enc:
        peer_key, cipher = encrypt_password(password, own_hex, dev_pub)
        enc_out.append({
            "password": password,
            "own_private_hex": own_hex,
            "device_key_text": "X" + b64(dev_pub),
            "peer_key": peer_key,
            "cipher": cipher,
        })

    json.dump({"secondary_auth": auth_out, "encrypt_password": enc_out}, sys.stdout,
              indent=2, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
