#!/usr/bin/env python3
"""An ONVIF client apart from the device libraries, on Python's standard library only, driving
the simulator (the devsim program) as an ordinary ONVIF tool would: WS-Discovery by multicast,
then the device service of every device found. Each reply's HTTP status, content type, element
names and namespaces are checked.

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
]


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

def probe_text(message_id):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<e:Envelope xmlns:e="%s" xmlns:w="%s" xmlns:d="%s" xmlns:dn="%s">'
            '<e:Header><w:MessageID>%s</w:MessageID><w:To e:mustUnderstand="true">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>'
            '<w:Action e:mustUnderstand="true">http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action></e:Header>'
            '<e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body></e:Envelope>'
            % (SOAP12, WSA, WSD, DN, message_id)).encode()


def discover(expected, seconds=15):
    """Multicasts a Probe on loopback; the ProbeMatch of each device that answers, by source."""
    message_id = "uuid:" + str(uuid.uuid4())
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    s.bind(("127.0.0.1", 0))
    s.sendto(probe_text(message_id), GROUP)
    found = {}
    deadline = time.monotonic() + seconds
    while len(found) < expected and time.monotonic() < deadline:
        ready, _, _ = select.select([s], [], [], deadline - time.monotonic())
        if not ready:
            break
        data, (host, _) = s.recvfrom(65536)
        found[host] = (data, message_id)
    s.close()
    return found


def read_probe_match(host, data, message_id):
    """Checks one ProbeMatches message; its scopes and XAddrs."""
    root, prefixes = parse(data)
    where = "ProbeMatches from %s" % host
    C.check(root.tag == q(SOAP12, "Envelope"), where + ": a SOAP 1.2 envelope")
    header = root.find(q(SOAP12, "Header"))
    body = root.find(q(SOAP12, "Body"))
    if not C.check(header is not None and body is not None, where + ": header and body"):
        return None
    C.check(header.findtext(q(WSA, "Action")) == "http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches",
            where + ": wsa:Action")
    C.check(header.findtext(q(WSA, "RelatesTo")) == message_id, where + ": wsa:RelatesTo names the probe")
    C.check((header.findtext(q(WSA, "MessageID")) or "").startswith("uuid:"), where + ": wsa:MessageID")
    match = body.find(q(WSD, "ProbeMatches") + "/" + q(WSD, "ProbeMatch"))
    if not C.check(match is not None, where + ": d:ProbeMatches/d:ProbeMatch"):
        return None
    address = match.findtext(q(WSA, "EndpointReference") + "/" + q(WSA, "Address")) or ""
    C.check(address.startswith("urn:uuid:"), where + ": wsa:EndpointReference/wsa:Address")
    types = {qname(t, prefixes) for t in (match.findtext(q(WSD, "Types")) or "").split()}
    C.check(q(DN, "NetworkVideoTransmitter") in types, where + ": d:Types names dn:NetworkVideoTransmitter")
    C.check((match.findtext(q(WSD, "MetadataVersion")) or "").strip().isdigit(), where + ": d:MetadataVersion")
    scopes = (match.findtext(q(WSD, "Scopes")) or "").split()
    xaddrs = (match.findtext(q(WSD, "XAddrs")) or "").split()
    C.check(bool(scopes) and bool(xaddrs), where + ": d:Scopes and d:XAddrs")
    return scopes, xaddrs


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

    def post(self, data, path=None, https=None, port=None):
        https = self.https if https is None else https
        port = port or self.port
        if https:
            context = ssl.create_default_context(cafile=self.ca_file)  # host and chain checked
            conn = http.client.HTTPSConnection(self.host, port, timeout=10, context=context)
        else:
            conn = http.client.HTTPConnection(self.host, port, timeout=10)
        try:
            conn.request("POST", path or self.path, body=data,
                         headers={"Content-Type": "application/soap+xml; charset=utf-8"})
            r = conn.getresponse()
            return r.status, r.getheader("Content-Type") or "", r.read()
        finally:
            conn.close()

    def call(self, op_body, header=""):
        """An operation's answer: HTTP status, the Body's first element, the document's prefixes."""
        status, ctype, data = self.post(envelope(op_body, header))
        where = "%s %s" % (self.host, op_body[:40])
        C.check(ctype.startswith("application/soap+xml"), where + ": content type %r" % ctype)
        root, prefixes = parse(data)
        C.check(root.tag == q(SOAP12, "Envelope"), where + ": a SOAP 1.2 envelope answers")
        body = root.find(q(SOAP12, "Body"))
        first = body[0] if body is not None and len(body) else None
        return status, first, prefixes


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


def drive_device(url, scopes, ca_file):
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
        C.check(interfaces.find(q(TDS, "NetworkInterfaces")).get("token") == "eth0", who + ": the interface's token")
    expect_answer(svc, "<tds:GetNetworkDefaultGateway/>", auth(), "GetNetworkDefaultGatewayResponse",
                  [q(TDS, "NetworkGateway")], who + " GetNetworkDefaultGateway")
    expect_answer(svc, "<tds:GetDNS/>", auth(), "GetDNSResponse", [q(TDS, "DNSInformation")], who + " GetDNS")
    protocols = expect_answer(svc, "<tds:GetNetworkProtocols/>", auth(), "GetNetworkProtocolsResponse",
                              [q(TDS, "NetworkProtocols")], who + " GetNetworkProtocols")
    if protocols is not None:
        names = {p.findtext(q(TT, "Name")): p.findtext(q(TT, "Port")) for p in protocols.findall(q(TDS, "NetworkProtocols"))}
        C.check(names.get("HTTPS" if svc.https else "HTTP") == str(svc.port), who + ": the service's port is listed")

    # Names are matched by namespace: what the device does not serve is a Receiver fault (500).
    not_supported = [q(SOAP12, "Receiver"), q(TER, "ActionNotSupported")]
    expect_fault(svc, "<tds:SystemReboot/>", auth(), 500, not_supported, who + " an operation it does not serve")
    expect_fault(svc, "<trt:GetProfiles/>", auth(), 500, not_supported, who + " a media operation")
    expect_fault(svc, '<GetDeviceInformation xmlns="http://example.com/not-onvif"/>', auth(), 500, not_supported,
                 who + " GetDeviceInformation in another namespace")
    expect_fault(svc, "<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>", "", 500,
                 not_supported + [q(TER, "NoSuchService")], who + " capabilities of a service it lacks")
    expect_fault(svc, None, None, 500, [q(SOAP12, "VersionMismatch")], who + " a SOAP 1.1 envelope",
                 raw=envelope("<tds:GetSystemDateAndTime/>", ns=SOAP11))
    return svc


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
    sim = subprocess.Popen([args.devsim, "--config", config, "--discovery-addr", DISCOVERY, "--ca-file", ca_file,
                            "--ws-multicast"], stdout=subprocess.PIPE, stderr=sys.stderr)
    try:
        ready, _, _ = select.select([sim.stdout], [], [], 60)
        line = sim.stdout.readline().decode() if ready else ""
        if "devices up" not in line:
            print("the simulator did not start: %r" % line)
            return 1

        other_client_may_bind()
        found = discover(len(DEVICES))
        C.check(sorted(found) == sorted(d["ip"] for d in DEVICES), "every device answered the multicast probe: %s" % sorted(found))
        for device in DEVICES:
            ip = device["ip"]
            if ip not in found:
                continue
            read = read_probe_match(ip, *found[ip])
            if read is None:
                continue
            scopes, xaddrs = read
            https = device.get("https", False)
            url = "%s://%s:%d%s" % ("https" if https else "http", ip, device["https_port"] if https else device["web_port"],
                                    device.get("onvif_path", "/onvif/device_service"))
            C.check(xaddrs == [url], "%s: XAddrs %s, wanted %s" % (ip, xaddrs, url))
            has_mac = any(s.startswith("onvif://www.onvif.org/mac/") for s in scopes)
            C.check(has_mac == device.get("mac_scope", True), "%s: the mac scope is there when the device names it" % ip)
            svc = drive_device(url, scopes, ca_file)
            if https:
                status, _, _ = svc.post(envelope("<tds:GetSystemDateAndTime/>"), https=False, port=device["web_port"])
                C.check(status == 308, "%s: plain HTTP is sent on to HTTPS (HTTP %d)" % (ip, status))
            if svc.path != "/onvif/device_service":
                status, _, _ = svc.post(envelope("<tds:GetSystemDateAndTime/>"), path="/onvif/device_service")
                C.check(status == 404, "%s: nothing is served at another path (HTTP %d)" % (ip, status))
    finally:
        sim.terminate()
        try:
            sim.wait(10)
        except subprocess.TimeoutExpired:
            sim.kill()
        shutil.rmtree(work, ignore_errors=True)
    print("%d checks held, %d failed" % (C.passed, C.failed))
    return 1 if C.failed else 0


if __name__ == "__main__":
    sys.exit(main())
