#!/usr/bin/env python3
"""Known answers for the device key exchange, computed with Python's cryptography package
(independent of the C++ code under test). Writes keyexchange_vectors.json beside this file.

Fixed inputs so that the file is reproducible: PBKDF2-HMAC-SHA256 proofs for two salt sizes,
and one protected password (X25519, HKDF-SHA256 expand with the info "expand key" for the key
and "expand key" + "expand iv" for the IV, AES-256-GCM; blob = ciphertext || IV || tag)."""
import base64
import json
import os

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

b64 = lambda b: base64.b64encode(b).decode()
raw = serialization.Encoding.Raw


def pbkdf2(password, salt, iterations):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=len(salt), salt=salt, iterations=iterations)
    return kdf.derive(password.encode("latin-1"))


def expand(shared, info, length):
    return HKDFExpand(algorithm=hashes.SHA256(), length=length, info=info).derive(shared)


def protect(device_private, client_private, password, iv_info):
    shared = client_private.exchange(device_private.public_key())
    key = expand(shared, b"expand key", 32)
    iv = expand(shared, iv_info, 12)
    sealed = AESGCM(key).encrypt(iv, password.encode("latin-1"), None)
    return sealed[:-16] + iv + sealed[-16:]


pbkdf2_cases = []
for password, salt, iterations in [
    ("Admin123", bytes(range(16)), 1000),
    ("p@ss word", bytes(range(100, 132)), 2048),
    ("caf\u00e9", b"\x00" * 16, 1),
]:
    pbkdf2_cases.append({"password": password, "salt": b64(salt), "iter": iterations,
                         "cipher": b64(pbkdf2(password, salt, iterations))})

device = X25519PrivateKey.from_private_bytes(bytes(range(1, 33)))
client = X25519PrivateKey.from_private_bytes(bytes(range(200, 232)))
password = "NewPass#2024"
vector = {
    "device_private": b64(device.private_bytes(raw, serialization.PrivateFormat.Raw, serialization.NoEncryption())),
    "device_public": b64(device.public_key().public_bytes(raw, serialization.PublicFormat.Raw)),
    "client_public": b64(client.public_key().public_bytes(raw, serialization.PublicFormat.Raw)),
    "password": password,
    "blob": b64(protect(device, client, password, b"expand keyexpand iv")),
    "blob_iv_from_expand_iv_alone": b64(protect(device, client, password, b"expand iv")),
}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "keyexchange_vectors.json")
with open(out, "w") as f:
    json.dump({"pbkdf2": pbkdf2_cases, "x25519": vector}, f, indent=1, sort_keys=True)
    f.write("\n")
