#!/usr/bin/env python3
"""An ONVIF client apart from the device libraries, on Python's standard library (and curl),
driving the simulator (the devsim program) as an ordinary ONVIF tool would: WS-Discovery by
multicast (probes for either device type, the Hello and Bye the devices multicast), then the
device service of every device found, with a UsernameToken or, where the device takes only that,
HTTP digest (computed here with hashlib, and by curl --digest). Each reply's HTTP status, content
type, element names and namespaces are checked; so are a restart that new settings wait for, a
second device behind one address, and a device waiting for activation, which says so in its
scopes and lets no one in. Then the demo's farm is searched once by a socket with the receive
buffer the system gives it, as an ordinary WS-Discovery client has: every ONVIF device of it is
heard.

Multicast never meets a real interface: the suite runs in a network namespace of its own
(it starts one with `unshare -n`, or `unshare -rn` where it is not root) and refuses to run
where any interface but loopback exists. Every unicast peer is on 127.0.0.0/8.

    onvif_client.py --devsim build/sim/devsim
Exit status: 0 all checks held, 1 some failed, 77 no private network namespace to be had.
"""

import argparse
import base64
import hashlib
import http.client
import io
import ipaddress
import json
import os
import re
import select
import shutil
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import uuid
import xml.etree.ElementTree as ET

SKIP = 77
NS_MARK = "TQ_ONVIF_CLIENT_NAMESPACE"

SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
WSA = "http://schemas.xmlsoap.org/ws/2004/08/addressing"
WSD = "http://schemas.xmlsoap.org/ws/2005/04/discovery"
DN = "http://www.onvif.org/ver10/network/wsdl"
TDS = "http://www.onvif.org/ver10/device/wsdl"
TT = "http://www.onvif.org/ver10/schema"
TER = "http://www.onvif.org/ver10/error"
TRT = "http://www.onvif.org/ver10/media/wsdl"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
DIGEST = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest"

GROUP = ("239.255.255.250", 3702)
DISCOVERY = "127.71.0.1"
USER, PASSWORD = "admin", "Admin123"
DEVICES = [
    {"ip": "127.71.1.1", "web_port": 8000},
    {"ip": "127.71.1.2", "web_port": 8000, "onvif_path": "/onvif/services", "mac_scope": False},
    {"ip": "127.71.1.3", "web_port": 8000, "https": True, "https_port": 8443},
    {"ip": "127.71.1.4", "web_port": 8000, "onvif_reboot_needed": True, "onvif_wifi_first": True},
    {"ip": "127.71.1.5", "web_port": 8000, "onvif_device_type_only": True},
    {"ip": "127.71.1.6", "web_port": 8000, "onvif_digest": "SHA-256"},
    {"ip": "127.71.1.7", "web_port": 8000, "onvif_digest": "MD5"},
    {"ip": "127.71.1.8", "web_port": 8000, "onvif_second_port": 8001, "onvif_matches_together": True},
    {"ip": "127.71.1.9", "web_port": 8000, "activated": False},
]
MOVED = ("127.71.1.4", "127.71.2.4")  # the device whose new address waits for a restart, and that address
SECOND_PATH = "/onvif/channel2"
WAITING_SCOPE = "onvif://www.onvif.org/activation/waiting"  # a device that waits for its first password
# The demo's farm (devsim --farm 200): where it starts, its discovery address, and how many of its
# devices are ONVIF devices (the recorders are not).
FARM_BASE, FARM_DISCOVERY, FARM_DEVICES, FARM_ONVIF = "127.71.10.1", "127.71.0.2", 200, 150


# ---- the namespace ------------------------------------------------------------------------------

def only_loopback():
    return [name for _, name in socket.if_nameindex()] == ["lo"]


def enter_private_namespace():
    """Re-runs this script in a network namespace of its own; returns its exit status, or None
    when no namespace could be made."""
    unshare = shutil.which("unshare")
    if not unshare:
        return None
    env = dict(os.environ, **{NS_MARK: "1"})
    for flags in (["-n"], ["-r", "-n"]):
        if subprocess.run([unshare] + flags + ["true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            continue
        return subprocess.run([unshare] + flags + [sys.executable] + sys.argv, env=env).returncode
    return None


def loopback_up():
    ip = shutil.which("ip") or "/usr/sbin/ip"
    subprocess.run([ip, "link", "set", "lo", "up"], check=True)


# ---- checks -------------------------------------------------------------------------------------

class Checks:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL: " + what, flush=True)
        return condition


C = Checks()


def on_loopback(host):
    return ipaddress.ip_address(host) in ipaddress.ip_network("127.0.0.0/8")


def parse(text):
    """The document's root and every namespace prefix it declares (for QName values)."""
    prefixes = {}
    root = None
    for event, item in ET.iterparse(io.BytesIO(text), events=("start-ns", "start")):
        if event == "start-ns":
            prefixes.setdefault(item[0], item[1])
        elif root is None:
            root = item
    return root, prefixes


def qname(text, prefixes):
    prefix, _, local = text.strip().rpartition(":")
    return "{%s}%s" % (prefixes.get(prefix, "?" + prefix), local)


def q(ns, local):
    return "{%s}%s" % (ns, local)


# ---- WS-Discovery -------------------------------------------------------------------------------

def probe_text(message_id, types="dn:NetworkVideoTransmitter"):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<e:Envelope xmlns:e="%s" xmlns:w="%s" xmlns:d="%s" xmlns:dn="%s" xmlns:tds="%s">'
            '<e:Header><w:MessageID>%s</w:MessageID><w:To e:mustUnderstand="true">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>'
            '<w:Action e:mustUnderstand="true">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action></e:Header>'
            '<e:Body><d:Probe><d:Types>%s</d:Types></d:Probe></e:Body></e:Envelope>'
            % (SOAP12, WSA, WSD, DN, TDS, message_id, types)).encode()


def discover(expected, types="dn:NetworkVideoTransmitter", seconds=15):
    """Multicasts a Probe on loopback from a socket with the receive buffer the system gives it;
    the ProbeMatches messages of the devices that answer, by source, until every expected source
    has answered (or the time is up)."""
    message_id = "uuid:" + str(uuid.uuid4())
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    s.bind(("127.0.0.1", 0))
    s.sendto(probe_text(message_id, types), GROUP)
    found = {}
    deadline = time.monotonic() + seconds
    while not set(expected) <= set(found) and time.monotonic() < deadline:
        ready, _, _ = select.select([s], [], [], deadline - time.monotonic())
        if not ready:
            break
        data, (host, _) = s.recvfrom(65536)
        found.setdefault(host, []).append((data, message_id))
    # Late answers of devices the probe should not reach show here.
    while select.select([s], [], [], 0.5)[0]:
        data, (host, _) = s.recvfrom(65536)
        found.setdefault(host, []).append((data, message_id))
    s.close()
    return found


def read_match(match, prefixes, where):
    """One ProbeMatch (or Hello): its endpoint reference, types, scopes and XAddrs."""
    address = match.findtext(q(WSA, "EndpointReference") + "/" + q(WSA, "Address")) or ""
    C.check(address.startswith("urn:uuid:"), where + ": wsa:EndpointReference/wsa:Address")
    types = {qname(t, prefixes) for t in (match.findtext(q(WSD, "Types")) or "").split()}
    C.check(q(TDS, "Device") in types, where + ": d:Types names tds:Device")
    C.check((match.findtext(q(WSD, "MetadataVersion")) or "").strip().isdigit(), where + ": d:MetadataVersion")
    scopes = (match.findtext(q(WSD, "Scopes")) or "").split()
    xaddrs = (match.findtext(q(WSD, "XAddrs")) or "").split()
    C.check(bool(scopes) and bool(xaddrs), where + ": d:Scopes and d:XAddrs")
    return {"epr": address, "types": types, "scopes": scopes, "xaddrs": xaddrs}


def read_probe_matches(host, data, message_id):
    """Checks one ProbeMatches message; each of its matches."""
    root, prefixes = parse(data)
    where = "ProbeMatches from %s" % host
    C.check(root.tag == q(SOAP12, "Envelope"), where + ": a SOAP 1.2 envelope")
    header = root.find(q(SOAP12, "Header"))
    body = root.find(q(SOAP12, "Body"))
    if not C.check(header is not None and body is not None, where + ": header and body"):
        return []
    C.check(header.findtext(q(WSA, "Action")) == "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches",
            where + ": wsa:Action")
    C.check(header.findtext(q(WSA, "RelatesTo")) == message_id, where + ": wsa:RelatesTo names the probe")
    C.check((header.findtext(q(WSA, "MessageID")) or "").startswith("uuid:"), where + ": wsa:MessageID")
    matches = body.findall(q(WSD, "ProbeMatches") + "/" + q(WSD, "ProbeMatch"))
    C.check(bool(matches), where + ": d:ProbeMatches/d:ProbeMatch")
    return [read_match(m, prefixes, where) for m in matches]


class Announcements:
    """Listens on the WS-Discovery group (as any peer may, beside the simulator) for the Hello and
    Bye messages the devices multicast."""

    def __init__(self):
        self.s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.s.bind(GROUP)
        self.s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                          socket.inet_aton(GROUP[0]) + socket.inet_aton("127.0.0.1"))
        self.numbers = {}
        self.instances = {}  # endpoint reference -> the AppSequence InstanceId of each Hello, in order

    def collect(self, action, done, seconds=20):
        """The announcements of this action ("Hello", "Bye") by endpoint reference: (source,
        XAddrs), until done(them) holds or the time is up."""
        got = {}
        deadline = time.monotonic() + seconds
        while not done(got) and time.monotonic() < deadline:
            ready, _, _ = select.select([self.s], [], [], deadline - time.monotonic())
            if not ready:
                break
            data, (host, _) = self.s.recvfrom(65536)
            root, prefixes = parse(data)
            header = root.find(q(SOAP12, "Header"))
            body = root.find(q(SOAP12, "Body"))
            if header is None or body is None or \
                    header.findtext(q(WSA, "Action")) != "http://schemas.xmlsoap.org/ws/2005/04/discovery/" + action:
                continue  # a probe, or the other kind
            where = "%s from %s" % (action, host)
            C.check(on_loopback(host), where + ": from loopback")
            C.check(header.findtext(q(WSA, "To")) == "urn:schemas-xmlsoap-org:ws:2005:04:discovery", where + ": wsa:To")
            sequence = header.find(q(WSD, "AppSequence"))
            if C.check(sequence is not None, where + ": d:AppSequence"):
                number = int(sequence.get("MessageNumber") or 0)
                key = (host, sequence.get("InstanceId"))
                C.check(number > self.numbers.get(key, 0), where + ": its message number grows")
                self.numbers[key] = number
            element = body.find(q(WSD, action))
            if not C.check(element is not None, where + ": d:" + action):
                continue
            if action == "Hello":
                m = read_match(element, prefixes, where)
                got[m["epr"]] = (host, m["xaddrs"])
                if sequence is not None and (sequence.get("InstanceId") or "").isdigit():
                    self.instances.setdefault(m["epr"], []).append(int(sequence.get("InstanceId")))
            else:
                got[element.findtext(q(WSA, "EndpointReference") + "/" + q(WSA, "Address"))] = (host, [])
        return got

    def close(self):
        self.s.close()


def other_client_may_bind():
    """Another WS-Discovery peer in the namespace can take port 3702 beside the simulator."""
    for address in ("0.0.0.0", GROUP[0]):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((address, GROUP[1]))
            ok = True
        except OSError as e:
            ok = False
            print("bind %s:%d: %s" % (address, GROUP[1], e))
        s.close()
        C.check(ok, "another discovery client binds %s:3702" % address)


# ---- the device service -------------------------------------------------------------------------

def token(user, password, created=None, ns=WSSE):
    nonce = os.urandom(16)
    created = created or time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    return ('<e:Header><o:Security xmlns:o="%s" xmlns:u="%s" e:mustUnderstand="1"><o:UsernameToken>'
            '<o:Username>%s</o:Username><o:Password Type="%s">%s</o:Password><o:Nonce>%s</o:Nonce>'
            '<u:Created>%s</u:Created></o:UsernameToken></o:Security></e:Header>'
            % (ns, WSU, user, DIGEST, digest, base64.b64encode(nonce).decode(), created))


def envelope(body, header="", ns=SOAP12):
    return ('<?xml version="1.0" encoding="UTF-8"?><e:Envelope xmlns:e="%s" xmlns:tds="%s" xmlns:tt="%s" xmlns:trt="%s">'
            '%s<e:Body>%s</e:Body></e:Envelope>' % (ns, TDS, TT, TRT, header, body)).encode()


class Service:
    def __init__(self, url, ca_file):
        scheme, rest = url.split("://", 1)
        hostport, _, path = rest.partition("/")
        self.https = scheme == "https"
        self.host, _, port = hostport.partition(":")
        self.port = int(port or (443 if self.https else 80))
        self.path = "/" + path
        self.ca_file = ca_file
        if not on_loopback(self.host):
            raise SystemExit("refusing a peer outside 127.0.0.0/8: " + url)

    def post(self, data, path=None, https=None, port=None, headers=None):
        status, ctype, body, _ = self.exchange(data, path, https, port, headers)
        return status, ctype, body

    def exchange(self, data, path=None, https=None, port=None, headers=None):
        """HTTP status, content type, body and the answer's headers."""
        https = self.https if https is None else https
        port = port or self.port
        if https:
            context = ssl.create_default_context(cafile=self.ca_file)  # host and chain checked
            conn = http.client.HTTPSConnection(self.host, port, timeout=10, context=context)
        else:
            conn = http.client.HTTPConnection(self.host, port, timeout=10)
        try:
            conn.request("POST", path or self.path, body=data,
                         headers=dict({"Content-Type": "application/soap+xml; charset=utf-8"}, **(headers or {})))
            r = conn.getresponse()
            return r.status, r.getheader("Content-Type") or "", r.read(), r.getheaders()
        finally:
            conn.close()

    def call(self, op_body, header="", headers=None):
        """An operation's answer: HTTP status, the Body's first element, the document's prefixes."""
        status, ctype, data = self.post(envelope(op_body, header), headers=headers)
        where = "%s %s" % (self.host, op_body[:40])
        C.check(ctype.startswith("application/soap+xml"), where + ": content type %r" % ctype)
        root, prefixes = parse(data)
        C.check(root.tag == q(SOAP12, "Envelope"), where + ": a SOAP 1.2 envelope answers")
        body = root.find(q(SOAP12, "Body"))
        first = body[0] if body is not None and len(body) else None
        return status, first, prefixes


# ---- HTTP digest (RFC 7616), as a client computes it ------------------------------------------

def digest_challenge(headers):
    """The parameters of the first Digest challenge among the answer's WWW-Authenticate headers."""
    for name, value in headers:
        if name.lower() != "www-authenticate" or not value.lower().startswith("digest "):
            continue
        params = {}
        for key, quoted, plain in re.findall(r'(\w+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', value[7:]):
            params[key.lower()] = re.sub(r"\\(.)", r"\1", quoted) if quoted else plain
        return params
    return None


def digest_authorization(challenge, user, password, uri, nc, cnonce, nonce=None):
    algorithm = challenge.get("algorithm", "MD5")
    hash_name = {"MD5": "md5", "SHA-256": "sha256"}[algorithm]
    h = lambda text: hashlib.new(hash_name, text.encode()).hexdigest()
    nonce = nonce or challenge["nonce"]
    count = "%08x" % nc
    response = h("%s:%s:%s:%s:auth:%s" % (h("%s:%s:%s" % (user, challenge["realm"], password)), nonce, count, cnonce,
                                         h("POST:" + uri)))
    return ('Digest username="%s", realm="%s", nonce="%s", uri="%s", algorithm=%s, response="%s", qop=auth, nc=%s, '
            'cnonce="%s"' % (user, challenge["realm"], nonce, uri, algorithm, response, count, cnonce))


def drive_digest_device(svc, algorithm):
    """A device that takes HTTP digest only: the challenge, a right and a wrong password, a replayed
    nonce count, a nonce it never handed out."""
    who = svc.host
    op = envelope("<tds:GetDeviceInformation/>")
    status, _, data, headers = svc.exchange(envelope("<tds:GetDeviceInformation/>", token(USER, PASSWORD)))
    C.check(status == 401, "%s: a UsernameToken is answered 401 (HTTP %d)" % (who, status))
    root, prefixes = parse(data)
    fault = root.find(q(SOAP12, "Body") + "/" + q(SOAP12, "Fault"))
    C.check(fault is not None and fault_codes(fault, prefixes)[:2] == [q(SOAP12, "Sender"), q(TER, "NotAuthorized")],
            who + ": the 401 is a NotAuthorized fault")
    challenge = digest_challenge(headers)
    if not C.check(challenge is not None, who + ": the 401 carries a Digest challenge"):
        return
    C.check(challenge.get("algorithm") == algorithm and challenge.get("qop") == "auth" and bool(challenge.get("realm")),
            who + ": the challenge names %s, qop auth and a realm: %s" % (algorithm, challenge))
    cnonce = uuid.uuid4().hex

    def attempt(password, nc, nonce=None):
        auth = digest_authorization(challenge, USER, password, svc.path, nc, cnonce, nonce)
        status, _, data, headers = svc.exchange(op, headers={"Authorization": auth})
        return status, data, digest_challenge(headers)

    status, data, _ = attempt(PASSWORD, 1)
    C.check(status == 200 and b"GetDeviceInformationResponse" in data, "%s: the right digest is answered (HTTP %d)" % (who, status))
    status, _, _ = attempt(PASSWORD, 1)
    C.check(status == 401, "%s: the same nonce count again is refused (HTTP %d)" % (who, status))
    status, _, _ = attempt(PASSWORD, 2)
    C.check(status == 200, "%s: the next nonce count is answered (HTTP %d)" % (who, status))
    status, _, again = attempt("wrong-password", 3)
    C.check(status == 401 and again is not None and again.get("stale") is None,
            "%s: a wrong password is refused, not stale (HTTP %d)" % (who, status))
    status, _, again = attempt(PASSWORD, 1, nonce="0123456789abcdef0123456789abcdef")
    C.check(status == 401 and again is not None and again.get("stale", "").lower() == "true",
            "%s: a nonce the device never handed out is stale (HTTP %d, %s)" % (who, status, again))
    expect_answer(svc, "<tds:GetSystemDateAndTime/>", "", "GetSystemDateAndTimeResponse", [], who + " the clock without credentials")


def drive_curl_digest(svc, algorithm, logins, work):
    """curl --digest, a client nobody here wrote, against a device that takes HTTP digest only:
    its first POST goes without a body and must meet the challenge; each of many logins (more
    than the device keeps nonces for) answers a fresh one and is let in; a wrong password is not."""
    who = svc.host
    for body, what in ((b"", "an empty body"), (b"<not-xml", "a body that is no XML"),
                       (envelope("<tds:GetDeviceInformation/>"), "an operation")):
        status, _, _, headers = svc.exchange(body)
        challenge = digest_challenge(headers)
        C.check(status == 401 and challenge is not None and challenge.get("algorithm") == algorithm,
                "%s: a POST of %s without credentials meets the challenge (HTTP %d, %s)" % (who, what, status, challenge))
    curl = shutil.which("curl")
    if not C.check(curl is not None, "curl is installed"):
        return
    request = os.path.join(work, "get-device-information.xml")
    with open(request, "wb") as f:
        f.write(envelope("<tds:GetDeviceInformation/>"))
    answer = os.path.join(work, "answer.xml")
    url = "http://%s:%d%s" % (svc.host, svc.port, svc.path)

    def run(password):
        """curl's final HTTP status, its answer and the requests it sent (their head lines)."""
        r = subprocess.run([curl, "-q", "-sS", "-v", "--noproxy", "*", "--max-time", "10", "--digest",
                            "-u", USER + ":" + password, "-H", "Content-Type: application/soap+xml; charset=utf-8",
                            "--data-binary", "@" + request, "-o", answer, "-w", "%{http_code}", url],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(answer, "rb") as f:
            data = f.read()
        requests = re.findall(r"^> POST .*?(?=^> \r?$)", r.stderr.decode(errors="replace"), re.S | re.M)
        return r.stdout.decode(), data, requests

    status, data, requests = run(PASSWORD)
    C.check(status == "200" and b"GetDeviceInformationResponse" in data, "%s: curl --digest logs in (HTTP %s)" % (who, status))
    C.check(len(requests) == 2 and "Content-Length: 0" in requests[0] and "Authorization: Digest" in requests[1],
            "%s: curl sent a bodiless POST, then the one with its digest: %s" % (who, requests))
    # Let in at the first answer: curl would try again on a nonce called stale, which hides a
    # device that forgets the nonce it has just handed out.
    refused = [(status, len(requests)) for status, data, requests in (run(PASSWORD) for _ in range(logins))
               if status != "200" or b"GetDeviceInformationResponse" not in data or len(requests) != 2]
    C.check(not refused, "%s: %d curl --digest logins in a row, each let in at its first answer: %d not (%s)"
            % (who, logins, len(refused), refused[:10]))
    status, _, _ = run("wrong-password")
    C.check(status == "401", "%s: curl --digest with a wrong password is refused (HTTP %s)" % (who, status))


def fault_codes(fault, prefixes):
    """The fault's code and subcodes as {namespace}local names."""
    codes = []
    code = fault.find(q(SOAP12, "Code"))
    while code is not None:
        value = code.findtext(q(SOAP12, "Value"))
        if value:
            codes.append(qname(value, prefixes))
        code = code.find(q(SOAP12, "Subcode"))
    return codes


def expect_answer(svc, op, header, response, children, where):
    status, first, _ = svc.call(op, header)
    ok = C.check(status == 200, "%s: HTTP %d" % (where, status))
    ok = C.check(first is not None and first.tag == q(TDS, response), "%s: %s" % (where, first.tag if first is not None else None)) and ok
    if first is None:
        return None
    for path in children:
        C.check(first.find(path) is not None, "%s: %s present" % (where, path))
    return first if ok else None


def expect_fault(svc, op, header, status_wanted, codes_wanted, where, raw=None):
    if raw is None:
        status, first, prefixes = svc.call(op, header)
    else:
        status, ctype, data = svc.post(raw)
        C.check(ctype.startswith("application/soap+xml"), where + ": content type %r" % ctype)
        root, prefixes = parse(data)
        body = root.find(q(SOAP12, "Body"))
        first = body[0] if body is not None and len(body) else None
    C.check(status == status_wanted, "%s: HTTP %d, wanted %d" % (where, status, status_wanted))
    if not C.check(first is not None and first.tag == q(SOAP12, "Fault"), where + ": a SOAP 1.2 Fault"):
        return
    codes = fault_codes(first, prefixes)
    C.check(codes[:len(codes_wanted)] == codes_wanted, "%s: codes %s, wanted %s" % (where, codes, codes_wanted))
    C.check(bool(first.findtext(q(SOAP12, "Reason") + "/" + q(SOAP12, "Text"))), where + ": a reason")


def drive_device(url, scopes, epr, ca_file):
    svc = Service(url, ca_file)
    who = svc.host
    auth = lambda: token(USER, PASSWORD)
    cap_children = [q(TDS, "Capabilities") + "/" + q(TDS, n) for n in ("Network", "Security", "System")]

    # Pre-authentication operations answer without a token.
    expect_answer(svc, "<tds:GetSystemDateAndTime/>", "", "GetSystemDateAndTimeResponse",
                  [q(TDS, "SystemDateAndTime") + "/" + q(TT, "UTCDateTime") + "/" + q(TT, "Date") + "/" + q(TT, "Year")],
                  who + " GetSystemDateAndTime")
    services = expect_answer(svc, "<tds:GetServices><tds:IncludeCapability>true</tds:IncludeCapability></tds:GetServices>",
                             "", "GetServicesResponse", [q(TDS, "Service")], who + " GetServices with capabilities")
    if services is not None:
        listed = services.findall(q(TDS, "Service"))
        C.check([s.findtext(q(TDS, "Namespace")) for s in listed] == [TDS], who + ": GetServices lists the device service")
        for s in listed:
            C.check(s.findtext(q(TDS, "XAddr")) == url, who + ": the service's XAddr is the one discovery named")
            for path in cap_children:
                C.check(s.find(q(TDS, "Capabilities") + "/" + path) is not None, who + ": service capability " + path)
            C.check((s.findtext(q(TDS, "Version") + "/" + q(TT, "Major")) or "").isdigit(), who + ": service version")
    plain = expect_answer(svc, "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>",
                          "", "GetServicesResponse", [q(TDS, "Service")], who + " GetServices without capabilities")
    if plain is not None:
        C.check(plain.find(q(TDS, "Service") + "/" + q(TDS, "Capabilities")) is None,
                who + ": no capabilities unless asked for")
    caps = expect_answer(svc, "<tds:GetServiceCapabilities/>", "", "GetServiceCapabilitiesResponse", cap_children,
                         who + " GetServiceCapabilities")
    if caps is not None:
        security = caps.find(q(TDS, "Capabilities") + "/" + q(TDS, "Security"))
        C.check(security.get("UsernameToken") == "true", who + ": UsernameToken capability")
        C.check(security.get("TLS1.2") == ("true" if svc.https else "false"), who + ": TLS1.2 capability")
    expect_answer(svc, "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>", "",
                  "GetCapabilitiesResponse", [q(TDS, "Capabilities") + "/" + q(TT, "Device") + "/" + q(TT, "XAddr")],
                  who + " GetCapabilities")
    expect_answer(svc, "<tds:GetHostname/>", "", "GetHostnameResponse", [q(TDS, "HostnameInformation")], who + " GetHostname")
    expect_answer(svc, "<tds:GetWsdlUrl/>", "", "GetWsdlUrlResponse", [q(TDS, "WsdlUrl")], who + " GetWsdlUrl")
    reference = expect_answer(svc, "<tds:GetEndpointReference/>", "", "GetEndpointReferenceResponse", [q(TDS, "GUID")],
                              who + " GetEndpointReference")
    if reference is not None:
        C.check(reference.findtext(q(TDS, "GUID")) == epr, who + ": the endpoint reference discovery named")

    # The others want a token, and the right password.
    not_authorized = [q(SOAP12, "Sender"), q(TER, "NotAuthorized")]
    expect_fault(svc, "<tds:GetDeviceInformation/>", "", 400, not_authorized, who + " GetDeviceInformation without a token")
    expect_fault(svc, "<tds:GetDeviceInformation/>", token(USER, "wrong-password"), 400, not_authorized,
                 who + " GetDeviceInformation with a wrong password")
    expect_fault(svc, "<tds:GetDeviceInformation/>", token(USER, PASSWORD, ns="http://example.com/not-wsse"), 400,
                 not_authorized, who + " a Security header in another namespace")
    expect_answer(svc, "<tds:GetDeviceInformation/>", auth(), "GetDeviceInformationResponse",
                  [q(TDS, n) for n in ("Manufacturer", "Model", "FirmwareVersion", "SerialNumber", "HardwareId")],
                  who + " GetDeviceInformation")
    scoped = expect_answer(svc, "<tds:GetScopes/>", auth(), "GetScopesResponse", [q(TDS, "Scopes")], who + " GetScopes")
    if scoped is not None:
        items = [s.findtext(q(TT, "ScopeItem")) for s in scoped.findall(q(TDS, "Scopes"))]
        C.check(sorted(items) == sorted(scopes), who + ": GetScopes names the scopes discovery carried")
        C.check(all(s.findtext(q(TT, "ScopeDef")) in ("Fixed", "Configurable") for s in scoped.findall(q(TDS, "Scopes"))),
                who + ": every scope has its tt:ScopeDef")
    interfaces = expect_answer(svc, "<tds:GetNetworkInterfaces/>", auth(), "GetNetworkInterfacesResponse",
                               [q(TDS, "NetworkInterfaces") + "/" + q(TT, "Info") + "/" + q(TT, "HwAddress"),
                                q(TDS, "NetworkInterfaces") + "/" + q(TT, "IPv4") + "/" + q(TT, "Config")],
                               who + " GetNetworkInterfaces")
    if interfaces is not None:
        C.check("eth0" in [i.get("token") for i in interfaces.findall(q(TDS, "NetworkInterfaces"))],
                who + ": the wired interface's token")
    expect_answer(svc, "<tds:GetNetworkDefaultGateway/>", auth(), "GetNetworkDefaultGatewayResponse",
                  [q(TDS, "NetworkGateway")], who + " GetNetworkDefaultGateway")
    expect_answer(svc, "<tds:GetDNS/>", auth(), "GetDNSResponse", [q(TDS, "DNSInformation")], who + " GetDNS")
    protocols = expect_answer(svc, "<tds:GetNetworkProtocols/>", auth(), "GetNetworkProtocolsResponse",
                              [q(TDS, "NetworkProtocols")], who + " GetNetworkProtocols")
    if protocols is not None:
        names = {p.findtext(q(TT, "Name")): p.findtext(q(TT, "Port")) for p in protocols.findall(q(TDS, "NetworkProtocols"))}
        C.check(names.get("HTTPS" if svc.https else "HTTP") == str(svc.port), who + ": the service's port is listed")
    users = expect_answer(svc, "<tds:GetUsers/>", auth(), "GetUsersResponse", [q(TDS, "User") + "/" + q(TT, "Username"),
                                                                                q(TDS, "User") + "/" + q(TT, "UserLevel")],
                          who + " GetUsers")
    if users is not None:
        C.check([u.findtext(q(TT, "Username")) for u in users.findall(q(TDS, "User"))] == [USER], who + ": the users listed")
        C.check(users.find(".//" + q(TT, "Password")) is None, who + ": no password among them")
    expect_fault(svc, "<tds:GetUsers/>", "", 400, [q(SOAP12, "Sender"), q(TER, "NotAuthorized")], who + " GetUsers without a token")

    # Names are matched by namespace: what the device does not serve is a Receiver fault (500).
    not_supported = [q(SOAP12, "Receiver"), q(TER, "ActionNotSupported")]
    expect_fault(svc, "<tds:SetSystemFactoryDefault><tds:FactoryDefault>Hard</tds:FactoryDefault></tds:SetSystemFactoryDefault>",
                 auth(), 500, not_supported, who + " an operation it does not serve")
    expect_fault(svc, "<trt:GetProfiles/>", auth(), 500, not_supported, who + " a media operation")
    expect_fault(svc, '<GetDeviceInformation xmlns="http://example.com/not-onvif"/>', auth(), 500, not_supported,
                 who + " GetDeviceInformation in another namespace")
    expect_fault(svc, "<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>", "", 500,
                 not_supported + [q(TER, "NoSuchService")], who + " capabilities of a service it lacks")
    expect_fault(svc, None, None, 500, [q(SOAP12, "VersionMismatch")], who + " a SOAP 1.1 envelope",
                 raw=envelope("<tds:GetSystemDateAndTime/>", ns=SOAP11))
    return svc


def drive_waiting_device(url, scopes, ca_file):
    """A device waiting for activation, as a standard client meets it: its scopes say it waits;
    what anyone may ask is answered; whatever needs an account is refused as not authorized, with
    the device's own password too (the device's code below that says why), and nothing is done."""
    svc = Service(url, ca_file)
    who = svc.host
    C.check(WAITING_SCOPE in scopes, "%s: discovery says the device waits for activation: %s" % (who, scopes))
    expect_answer(svc, "<tds:GetSystemDateAndTime/>", "", "GetSystemDateAndTimeResponse", [], who + " GetSystemDateAndTime")
    expect_answer(svc, "<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>", "",
                  "GetServicesResponse", [q(TDS, "Service")], who + " GetServices")
    expect_answer(svc, "<tds:GetCapabilities/>", "", "GetCapabilitiesResponse", [], who + " GetCapabilities")
    refused = [q(SOAP12, "Sender"), q(TER, "NotAuthorized")]
    for op in ("<tds:GetDeviceInformation/>", "<tds:GetScopes/>", "<tds:GetNetworkInterfaces/>", "<tds:GetUsers/>",
               "<tds:GetNetworkProtocols/>", "<tds:SetNetworkDefaultGateway><tds:IPv4Address>127.0.0.2</tds:IPv4Address>"
               "</tds:SetNetworkDefaultGateway>", "<tds:SystemReboot/>"):
        status, first, prefixes = svc.call(op, token(USER, PASSWORD))
        where = "%s %s with the device's password" % (who, op[:40])
        C.check(status == 400, "%s: HTTP %d, wanted 400" % (where, status))
        codes = fault_codes(first, prefixes) if first is not None and first.tag == q(SOAP12, "Fault") else []
        C.check(codes[:2] == refused and codes[2:] and codes[2].endswith("}NotActivated"),
                "%s: codes %s, wanted %s and the device's NotActivated" % (where, codes, refused))
    # A wrong password is refused as any other device refuses it: the device says nothing more to
    # it. And nothing it refused was done: it did not restart.
    try:
        status, first, prefixes = svc.call("<tds:GetDeviceInformation/>", token(USER, "wrong-password"))
        codes = fault_codes(first, prefixes) if first is not None and first.tag == q(SOAP12, "Fault") else []
        C.check(status == 400 and codes == refused, "%s a wrong password: HTTP %d, codes %s" % (who, status, codes))
    except OSError as e:
        C.check(False, "%s: gone after the restart it refused: %s" % (who, e))


def answering_own_address(devices, wanted, seconds=30):
    """The devices that answer a Probe sent to each one's own address (each answers it at once),
    once `wanted` of them have (or the time is up). A receive buffer as large as the system lets
    this socket have: here the answers are only counted."""
    message_id = "uuid:" + str(uuid.uuid4())
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
    s.bind(("127.0.0.1", 0))
    answered = set()

    def take(wait):
        while select.select([s], [], [], wait)[0]:
            _, (host, _) = s.recvfrom(65536)
            answered.add(host)
            wait = 0

    for ip in devices:
        s.sendto(probe_text(message_id, "tds:Device"), (ip, GROUP[1]))
        take(0)
    deadline = time.monotonic() + seconds
    while len(answered) < wanted and time.monotonic() < deadline:
        take(max(0.0, deadline - time.monotonic()))
    s.close()
    return answered


def search_as_ordinary_client(expected, seconds=15):
    """One search as an ordinary WS-Discovery client makes it: a multicast Probe from a socket with
    the receive buffer the system gives it, each answer read and parsed as it comes, until every
    expected device has answered (or the time is up). The addresses whose ProbeMatch names the
    probe, and the socket's receive buffer."""
    message_id = "uuid:" + str(uuid.uuid4())
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    s.bind(("127.0.0.1", 0))
    buffer = s.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF)
    s.sendto(probe_text(message_id, "tds:Device"), GROUP)
    heard = set()
    deadline = time.monotonic() + seconds
    while not expected <= heard and time.monotonic() < deadline:
        if not select.select([s], [], [], max(0.0, deadline - time.monotonic()))[0]:
            break
        data, (host, _) = s.recvfrom(65536)
        root = ET.fromstring(data)
        header = root.find(q(SOAP12, "Header"))
        match = root.find(q(SOAP12, "Body") + "/" + q(WSD, "ProbeMatches") + "/" + q(WSD, "ProbeMatch"))
        if header is not None and header.findtext(q(WSA, "RelatesTo")) == message_id and match is not None and \
                (match.findtext(q(WSD, "XAddrs")) or "").split():
            heard.add(host)
    s.close()
    return heard, buffer


def hear_whole_farm(devsim):
    """The demo's farm, searched as an ordinary WS-Discovery client searches: one multicast Probe,
    the answers read from a socket with the system's default receive buffer. Every ONVIF device is
    heard (each answers after its own random wait, so that the answers do not come all at once).
    Which devices those are is asked of each device at its own address first."""
    sim = subprocess.Popen([devsim, "--farm", str(FARM_DEVICES), "--base", FARM_BASE, "--discovery-addr", FARM_DISCOVERY,
                            "--ws-multicast"], stdout=subprocess.PIPE, stderr=sys.stderr)
    try:
        line = next_line(sim)
        if not C.check("devices up" in line, "the farm started: %r" % line):
            return
        # The control interface listens only once it says so, after the devices are up.
        line = next_line(sim)
        if not C.check("control on" in line, "the farm's control interface listens: %r" % line):
            return
        conn = http.client.HTTPConnection(FARM_DISCOVERY, 47020, timeout=10)
        conn.request("GET", "/devices")
        devices = json.loads(conn.getresponse().read())["devices"]
        conn.close()
        C.check(len(devices) == FARM_DEVICES, "the farm has %d devices: %d" % (FARM_DEVICES, len(devices)))
        onvif = answering_own_address(devices, FARM_ONVIF)
        C.check(len(onvif) == FARM_ONVIF, "%d of the farm's devices are ONVIF devices: %d" % (FARM_ONVIF, len(onvif)))
        heard, default_buffer = search_as_ordinary_client(onvif)
        C.check(heard == onvif, "one search with the default receive buffer (%d bytes) hears every ONVIF device of the "
                                "farm: %d of %d, missing %s" % (default_buffer, len(heard & onvif), len(onvif),
                                                               sorted(onvif - heard)[:10]))
    finally:
        stop(sim)


def set_interface(interface, address):
    return ("<tds:SetNetworkInterfaces><tds:InterfaceToken>%s</tds:InterfaceToken><tds:NetworkInterface>"
            "<tt:Enabled>true</tt:Enabled><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Manual><tt:Address>%s</tt:Address>"
            "<tt:PrefixLength>8</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP></tt:IPv4></tds:NetworkInterface>"
            "</tds:SetNetworkInterfaces>" % (interface, address))


def drive_restart(svc, announcements, epr, ca_file):
    """A device listing a disabled Wi-Fi interface first, whose new address waits for a restart:
    the interfaces as listed, an unknown interface refused, RebootNeeded, the address kept until
    SystemReboot, then the Hello from the new address, where the device answers."""
    who = svc.host
    interfaces = expect_answer(svc, "<tds:GetNetworkInterfaces/>", token(USER, PASSWORD), "GetNetworkInterfacesResponse",
                               [], who + " GetNetworkInterfaces")
    if interfaces is not None:
        listed = interfaces.findall(q(TDS, "NetworkInterfaces"))
        C.check([i.get("token") for i in listed] == ["wlan0", "eth0"], who + ": the Wi-Fi interface listed first")
        C.check(listed[0].findtext(q(TT, "Enabled")) == "false" and listed[0].find(q(TT, "IPv4")) is None,
                who + ": switched off, without IPv4")
    expect_fault(svc, set_interface("eth9", MOVED[1]), token(USER, PASSWORD), 400,
                 [q(SOAP12, "Sender"), q(TER, "InvalidArgVal"), q(TER, "InvalidNetworkInterface")],
                 who + " an interface it does not have")
    answer = expect_answer(svc, set_interface("eth0", MOVED[1]), token(USER, PASSWORD), "SetNetworkInterfacesResponse",
                           [q(TDS, "RebootNeeded")], who + " SetNetworkInterfaces")
    if answer is not None:
        C.check(answer.findtext(q(TDS, "RebootNeeded")) == "true", who + ": RebootNeeded")
    expect_answer(svc, "<tds:GetSystemDateAndTime/>", "", "GetSystemDateAndTimeResponse", [],
                  who + " still at its address until it restarts")
    before = list(announcements.instances.get(epr, []))
    restart = expect_answer(svc, "<tds:SystemReboot/>", token(USER, PASSWORD), "SystemRebootResponse", [q(TDS, "Message")],
                            who + " SystemReboot")
    if restart is None:
        return
    hello = announcements.collect("Hello", lambda got: epr in got)
    moved = "http://%s:8000/onvif/device_service" % MOVED[1]
    C.check(hello.get(epr) == (MOVED[1], [moved]), "%s: Hello from the new address: %s" % (who, hello.get(epr)))
    # The service restarted: its AppSequence is a new instance, numbered above the one before.
    after = announcements.instances.get(epr, [])
    C.check(len(before) == 1 and len(after) == 2 and after[1] > after[0],
            "%s: the Hello after the restart has a greater InstanceId: %s" % (who, after))
    there = Service(moved, ca_file)
    interfaces = expect_answer(there, "<tds:GetNetworkInterfaces/>", token(USER, PASSWORD), "GetNetworkInterfacesResponse",
                               [], MOVED[1] + " GetNetworkInterfaces after the restart")
    if interfaces is not None:
        C.check(interfaces.findtext(".//" + q(TT, "Manual") + "/" + q(TT, "Address")) == MOVED[1],
                MOVED[1] + ": the device holds its new address")


def next_line(sim, seconds=60):
    """The simulator's next line of output ("... devices up ..." once it serves, then "... control
    on ..."), empty when it said nothing within a minute. Read a byte at a time from the pipe
    itself: a buffered reader may take both lines in one read, and a wait on the pipe would then
    miss the second one already in its buffer."""
    fd = sim.stdout.fileno()
    deadline = time.monotonic() + seconds
    line = b""
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        byte = os.read(fd, 1)
        if not byte:
            break
        line += byte
    return line.decode(errors="replace")


def stop(sim):
    sim.terminate()
    try:
        sim.wait(10)
    except subprocess.TimeoutExpired:
        sim.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--devsim", required=True)
    args = parser.parse_args()

    if os.environ.get(NS_MARK) != "1":
        status = enter_private_namespace()
        if status is not None:
            return status
        if not only_loopback():
            print("SKIP: no network namespace of our own could be made, and this one has real interfaces")
            return SKIP
    if not only_loopback():
        print("refusing to multicast: interfaces other than loopback exist here")
        return 1
    loopback_up()

    work = tempfile.mkdtemp(prefix="onvif-client-")
    config = os.path.join(work, "devices.json")
    ca_file = os.path.join(work, "ca.pem")
    with open(config, "w") as f:
        json.dump(DEVICES, f)
    announcements = Announcements()  # before the devices start: their Hello comes then
    sim = subprocess.Popen([args.devsim, "--config", config, "--discovery-addr", DISCOVERY, "--ca-file", ca_file,
                            "--ws-multicast", "--reboot-ms", "300"], stdout=subprocess.PIPE, stderr=sys.stderr)
    endpoints = {}  # endpoint reference -> (source, XAddrs) of every device discovery found
    try:
        line = next_line(sim)
        if "devices up" not in line:
            print("the simulator did not start: %r" % line)
            return 1

        other_client_may_bind()
        everyone = [d["ip"] for d in DEVICES]
        older = [d["ip"] for d in DEVICES if not d.get("onvif_device_type_only")]
        # Every device is a tds:Device; the older type is not every device's.
        by_type = {"tds:Device": discover(everyone, "tds:Device"), "dn:NetworkVideoTransmitter": discover(older)}
        for types, wanted in (("tds:Device", everyone), ("dn:NetworkVideoTransmitter", older)):
            C.check(sorted(by_type[types]) == sorted(wanted), "a probe for %s is answered by %s" % (types, sorted(by_type[types])))
        for device in DEVICES:
            ip = device["ip"]
            messages = by_type["tds:Device"].get(ip, [])
            matches = [m for data, message_id in messages for m in read_probe_matches(ip, data, message_id)]
            if not matches:
                continue
            https = device.get("https", False)
            url = "%s://%s:%d%s" % ("https" if https else "http", ip, device["https_port"] if https else device["web_port"],
                                    device.get("onvif_path", "/onvif/device_service"))
            wanted = [url] + (["http://%s:%d%s" % (ip, device["onvif_second_port"], SECOND_PATH)]
                              if device.get("onvif_second_port") else [])
            C.check(sorted(x for m in matches for x in m["xaddrs"]) == sorted(wanted),
                    "%s: XAddrs %s, wanted %s" % (ip, [m["xaddrs"] for m in matches], wanted))
            C.check(len(messages) == 1, "%s: all its matches in one ProbeMatches" % ip)
            C.check(len({m["epr"] for m in matches}) == len(matches), "%s: an endpoint reference per match" % ip)
            for m in matches:
                endpoints[m["epr"]] = (ip, m["xaddrs"])
                C.check((q(DN, "NetworkVideoTransmitter") in m["types"]) == (ip in older),
                        "%s: the older type named where the device is one: %s" % (ip, m["types"]))
            first = matches[0]
            has_mac = any(s.startswith("onvif://www.onvif.org/mac/") for s in first["scopes"])
            C.check(has_mac == device.get("mac_scope", True), "%s: the mac scope is there when the device names it" % ip)
            C.check((WAITING_SCOPE in first["scopes"]) == (not device.get("activated", True)),
                    "%s: the scopes say it waits for activation only where it does" % ip)
            if not device.get("activated", True):
                drive_waiting_device(first["xaddrs"][0], first["scopes"], ca_file)
                continue
            if device.get("onvif_digest"):
                drive_digest_device(Service(url, ca_file), device["onvif_digest"])
                drive_curl_digest(Service(url, ca_file), device["onvif_digest"], 250 if device["onvif_digest"] == "MD5" else 20,
                                  work)
                continue
            for m in matches:
                svc = drive_device(m["xaddrs"][0], m["scopes"], m["epr"], ca_file)
                if svc.path != "/onvif/device_service":
                    status, _, _ = svc.post(envelope("<tds:GetSystemDateAndTime/>"), path="/onvif/device_service")
                    C.check(status == 404, "%s: nothing is served at another path (HTTP %d)" % (m["xaddrs"][0], status))
            if https:
                status, _, _ = Service(url, ca_file).post(envelope("<tds:GetSystemDateAndTime/>"), https=False,
                                                          port=device["web_port"])
                C.check(status == 308, "%s: plain HTTP is sent on to HTTPS (HTTP %d)" % (ip, status))
        # Each endpoint said Hello when the simulator started it, with what discovery tells.
        hello = announcements.collect("Hello", lambda got: set(endpoints) <= set(got))
        C.check(hello == endpoints, "a Hello from every endpoint, as discovery tells it: %s" % sorted(set(endpoints) - set(hello)))
        for epr, (ip, _) in endpoints.items():
            if ip == MOVED[0]:
                drive_restart(Service("http://%s:8000/onvif/device_service" % ip, ca_file), announcements, epr, ca_file)
    finally:
        stop(sim)
        shutil.rmtree(work, ignore_errors=True)
    # A Bye from every endpoint as the simulator ends.
    bye = announcements.collect("Bye", lambda got: set(endpoints) <= set(got), seconds=5)
    C.check(set(bye) == set(endpoints), "a Bye from every endpoint: %s" % sorted(set(endpoints) - set(bye)))
    announcements.close()
    hear_whole_farm(args.devsim)
    print("%d checks held, %d failed" % (C.passed, C.failed))
    return 1 if C.failed else 0


if __name__ == "__main__":
    sys.exit(main())
