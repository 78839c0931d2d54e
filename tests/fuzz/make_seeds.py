#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz harnesses into corpus/<harness>/seed-*.

Seeds are small, well-formed examples of what each decoder meets, plus a few known-hostile
shapes; libFuzzer grows its own corpus from them. Inputs that once crashed a decoder are kept
beside the seeds as crash-* files and are not written by this script. Run it again after
changing a seed: it only rewrites seed-* files.
"""
import base64
import gzip
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True).encode()


def write(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def b64(n, fill):
    return base64.b64encode(bytes([fill]) * n).decode()


DEVICE = {
    "activated": True, "analog_channels": 0, "channels": 4, "dev_enc": "K-127.0.0.5", "dev_id": "TQ-127.0.0.5",
    "device_number": 0, "dns1": "127.0.0.53", "dns2": "", "ex_key": b64(32, 7), "gateway": "127.0.0.1",
    "host_name": "cam", "input_pins": 1, "ip": "127.0.0.5", "ipv6": "fe80:0:0:0:0:0:0:5",
    "mac": "02:7f:00:00:00:05", "manufacture": "default", "mask": "255.0.0.0", "media_port": 9000,
    "model": "IPC-TQ200", "name": "Camera 5", "net_interface": 0, "net_mode": "static", "net_set_tag": 0,
    "output_pins": 1, "p2p_id": "P2P5", "production_date": "2024-1-15", "rtsp_port": 554, "serial": "SN5",
    "software": "V1.0.0.1", "sys_channels": 4, "two_way_talk": 1, "type_code": 18446744073709551615,
    "version": 2, "web_port": 80,
}


def discovery():
    h = "discovery_datagram"
    write(h, "probe", compact({"tq": "probe", "id": 12345, "kind": 0, "delay": 200, "manufactures": ["default"],
                               "must_understand": True}))
    write(h, "probe-targets", compact({"tq": "probe", "id": 12346, "kind": 0, "delay": 0,
                                       "targets": ["TQ-127.0.0.5", "mac:02:7f:00:00:00:05", 7, ""]}))
    write(h, "announce", compact({"tq": "announce", "id": 12345, "device": DEVICE}))
    write(h, "command", compact({"tq": "command", "id": 7, "target": "mac:02:7f:00:00:00:05", "peer": b64(32, 9),
                                 "iv": b64(12, 1), "data": b64(48, 2)}))
    write(h, "result", compact({"tq": "result", "id": 7, "target": "TQ-127.0.0.5", "result": "success"}))
    write(h, "deep", "[" * 64)
    write(h, "wrong-kinds", compact({"tq": "announce", "id": "1", "device": {"ip": 5, "media_port": "80",
                                                                          "channels": 4294967296}}))


def frame(kind, head, tail=b"", seq=1, flags=0):
    h = compact(head)
    body = struct.pack("<I", len(h)) + h + tail
    return b"TQNP" + struct.pack("<HHII", kind, flags, seq, len(body)) + body


def native():
    h = "native_frame"
    write(h, "hello", frame(1, {"nonce": b64(16, 3), "key": b64(32, 4), "kind": 1}, seq=0))
    write(h, "login-reply", frame(4, {"result": 101, "token": "abc"}))
    write(h, "query-reply", frame(4, {"result": 1, "headerSize": 0, "recordSize": 132, "count": 2}, b"r" * 264))
    write(h, "userlist-reply", frame(4, {"result": 1, "headerSize": 48, "recordSize": 272, "count": 1},
                                     b"h" * 48 + b"u" * 272))
    write(h, "progress", frame(5, {"code": 394, "value": 40}))
    write(h, "report", frame(5, {"code": 402, "value": 0, "report": {"extra": 10, "code": 1, "value": 100}}))
    write(h, "outcome", frame(5, {"code": 391, "value": 100}))
    write(h, "sealed", b"TQNP" + struct.pack("<HHII", 4, 1, 2, 40) + bytes(range(40)))
    write(h, "wrong-kinds", frame(4, {"result": "1", "headerSize": "0", "count": 4294967296, "token": {}}))


SOAP_OPEN = ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
             'xmlns:tds="http://www.onvif.org/ver10/device/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema" '
             'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
             'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery">')


def soap_body(inner, header=""):
    return SOAP_OPEN + header + "<s:Body>" + inner + "</s:Body></s:Envelope>"


def soap():
    h = "soap"
    write(h, "probe", soap_body('<d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe>',
                                '<s:Header><a:MessageID>uuid:1</a:MessageID><a:Action>'
                                'http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action></s:Header>'))
    write(h, "probe-matches", soap_body(
        '<d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:5</a:Address></a:EndpointReference>'
        '<d:Scopes>onvif://www.onvif.org/name/Cam%205 onvif://www.onvif.org/hardware/IPC onvif://www.onvif.org/mac/02'
        '</d:Scopes><d:XAddrs>http://127.0.0.5:80/onvif/device_service</d:XAddrs></d:ProbeMatch></d:ProbeMatches>',
        '<s:Header><a:RelatesTo>uuid:1</a:RelatesTo><a:Action>'
        'http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action></s:Header>'))
    write(h, "probe-matches-xaddrs", soap_body(
        '<d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:6</a:Address></a:EndpointReference>'
        '<d:Scopes>onvif://www.onvif.org/name/Cam%206</d:Scopes><d:XAddrs>http://[fe80::1]:8080/onvif/services '
        'http://camera.local/onvif/services https://127.0.0.6:8443/onvif/services#x http://u@127.0.0.7:0/'
        '</d:XAddrs></d:ProbeMatch></d:ProbeMatches>',
        '<s:Header><a:RelatesTo>uuid:1</a:RelatesTo><a:Action>'
        'http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action></s:Header>'))
    write(h, "probe-matches-two", soap_body(
        '<d:ProbeMatches><d:ProbeMatch><a:EndpointReference><a:Address>urn:uuid:7</a:Address></a:EndpointReference>'
        '<d:Types>tds:Device</d:Types><d:XAddrs>http://169.254.0.7/onvif/device_service '
        'http://127.0.0.7:8000/onvif/device_service</d:XAddrs></d:ProbeMatch><d:ProbeMatch><a:EndpointReference>'
        '<a:Address>urn:uuid:8</a:Address></a:EndpointReference><d:XAddrs>http://127.0.0.7:8001/onvif/channel2'
        '</d:XAddrs></d:ProbeMatch></d:ProbeMatches>',
        '<s:Header><a:RelatesTo>uuid:1</a:RelatesTo><a:Action>'
        'http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</a:Action></s:Header>'))
    write(h, "interfaces-wifi-first", soap_body(
        '<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token="wlan0"><tt:Enabled>false</tt:Enabled>'
        '<tt:Info><tt:Name>wlan0</tt:Name></tt:Info></tds:NetworkInterfaces><tds:NetworkInterfaces token="eth0">'
        '<tt:Enabled>true</tt:Enabled><tt:IPv4><tt:Enabled>true</tt:Enabled><tt:Config><tt:Manual>'
        '<tt:Address>127.0.0.1</tt:Address><tt:PrefixLength>8</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP>'
        '</tt:Config></tt:IPv4></tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>'))
    write(h, "reboot-needed", soap_body('<tds:SetNetworkInterfacesResponse><tds:RebootNeeded>true</tds:RebootNeeded>'
                                        '</tds:SetNetworkInterfacesResponse>'))
    write(h, "digest-challenges", 'Basic realm="x", Digest realm="ONVIF \\"Device\\"", qop="auth,auth-int", '
                                  'nonce="abc", algorithm=SHA-256, stale=true, Negotiate abc==, Digest nonce=n')
    write(h, "clock", soap_body(
        '<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:UTCDateTime><tt:Time><tt:Hour>12</tt:Hour>'
        '<tt:Minute>30</tt:Minute><tt:Second>5</tt:Second></tt:Time><tt:Date><tt:Year>2024</tt:Year><tt:Month>1'
        '</tt:Month><tt:Day>15</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime>'
        '</tds:GetSystemDateAndTimeResponse>'))
    write(h, "interfaces", soap_body(
        '<tds:GetNetworkInterfacesResponse><tds:NetworkInterfaces token="eth0"><tt:Info><tt:HwAddress>'
        '02-54-51-00-00-05</tt:HwAddress></tt:Info><tt:IPv4><tt:Config><tt:Manual>'
        '<tt:Address>127.0.0.5</tt:Address><tt:PrefixLength>8</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP>'
        '</tt:Config></tt:IPv4></tds:NetworkInterfaces></tds:GetNetworkInterfacesResponse>'))
    write(h, "gateway", soap_body('<tds:GetNetworkDefaultGatewayResponse><tds:NetworkGateway><tt:IPv4Address>'
                                  '127.0.0.1</tt:IPv4Address></tds:NetworkGateway></tds:GetNetworkDefaultGatewayResponse>'))
    write(h, "dns", soap_body('<tds:GetDNSResponse><tds:DNSInformation><tt:DNSManual><tt:IPv4Address>127.0.0.53'
                              '</tt:IPv4Address></tt:DNSManual></tds:DNSInformation></tds:GetDNSResponse>'))
    write(h, "protocols", soap_body('<tds:GetNetworkProtocolsResponse><tds:NetworkProtocols><tt:Name>HTTP</tt:Name>'
                                    '<tt:Enabled>true</tt:Enabled><tt:Port>80</tt:Port></tds:NetworkProtocols>'
                                    '</tds:GetNetworkProtocolsResponse>'))
    write(h, "fault", soap_body('<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:NotAuthorized'
                                '</s:Value></s:Subcode></s:Code></s:Fault>'))
    # Refusals in WS-Security's words: a prefix of its own on a subcode's value, subcodes in
    # subcodes, a SOAP 1.1 faultcode beside them.
    write(h, "fault-wssecurity", soap_body(
        '<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value xmlns:sec="http://docs.oasis-open.org/wss/'
        '2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd">sec:FailedAuthentication</s:Value><s:Subcode>'
        '<s:Value>wsse:InvalidSecurityToken</s:Value></s:Subcode></s:Subcode></s:Code>'
        '<faultcode xmlns:x="urn:other">x:InvalidSecurity</faultcode></s:Fault>'))
    # Refusals as devices write them beyond that: unprefixed under a default namespace, SOAP 1.1
    # with an older WS-Security draft's namespace or a dotted code; and faults that are no
    # envelope: cut short, closed with another tag.
    write(h, "fault-default-namespace", SOAP_OPEN + '<s:Body><Fault xmlns="http://www.w3.org/2003/05/soap-envelope">'
          '<Code><Value>Sender</Value><Subcode><Value>NotAuthorized</Value></Subcode></Code></Fault></s:Body></s:Envelope>')
    write(h, "fault-soap11-draft", '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
          'xmlns:wsse="http://schemas.xmlsoap.org/ws/2002/07/secext"><SOAP-ENV:Body><SOAP-ENV:Fault>'
          '<faultcode>wsse:FailedAuthentication</faultcode><faultstring>x</faultstring></SOAP-ENV:Fault>'
          '</SOAP-ENV:Body></SOAP-ENV:Envelope>')
    write(h, "fault-soap11-dotted", '<Envelope xmlns="http://schemas.xmlsoap.org/soap/envelope/"><Body><Fault>'
          '<faultcode>Client.FailedAuthentication</faultcode></Fault></Body></Envelope>')
    refusal = soap_body('<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>ter:NotAuthorized'
                        '</s:Value></s:Subcode></s:Code></s:Fault>')
    write(h, "fault-cut", refusal[:refusal.index("</s:Subcode>")])
    write(h, "fault-misclosed", refusal.replace("</s:Body>", "</s:Bdy>"))
    write(h, "entity", '<!DOCTYPE a [<!ENTITY x "y">]><a>&x;</a>')


def wrapper():
    h = "wrapper_login"
    write(h, "challenge", compact({"result": "success", "data": {"salt": b64(16, 1), "nonce": b64(16, 2),
                                                                 "iter": 10000, "seq": 3}}))
    write(h, "login", compact({"result": "success", "data": {"token": "tok", "device_type": 2}}))
    write(h, "refused", compact({"result": "login_failed"}))
    write(h, "wrong-kinds", compact({"result": "success", "data": [{"token": {}}]}))
    write(h, "deep", '{"result":"success","data":' + "[" * 1000)


def safe_json():
    h = "safe_json"
    write(h, "object", compact({"a": [1, 2.5, True, None, "x"], "b": {"c": -9223372036854775808}}))
    write(h, "deep", "[" * 70 + "]" * 70)
    write(h, "text", '["\\"[[[\\u0000",{"k\\\\":"}"}]')
    write(h, "numbers", "[1e308,-0,18446744073709551615,4294967296,2.0]")


def search_reply():
    h = "search_reply"
    write(h, "multi", compact({
        "wired ip": "127.0.0.5", "wired mask": "255.0.0.0", "wired gateway": "127.0.0.1", "wired dns1": "127.0.0.53",
        "wired dns2": "", "mac": "02:7f:00:00:00:05", "dhcp": "static", "media port": 9000, "web port": 80,
        "rtsp port": 554, "dev name": "Camera 5", "dev type": "IPC-TQ200", "software": "V1.0.0.1",
        "manufacture": "default", "activated": True, "p2pid": "P2P5", "dev id": "TQ-5", "dev enc": "K-5",
        "serial number": "SN5", "dev data": "2024-1-15", "channel num": 4, "sys channel num": 4, "analog num": 0,
        "ipv6": "fe80::5"}))
    write(h, "range", compact({
        "ip": "127.0.0.5", "netmask": "255.0.0.0", "gateway": "127.0.0.1", "dns1": "127.0.0.53", "dns2": "",
        "mac addr": "02:7f:00:00:00:05", "network mode": "dhcp", "media port": 9000, "web port": 80,
        "rtsp port": 554, "host name": "cam", "device name": "Camera 5", "device type": "IPC-TQ200",
        "device type ull": 18446744073709551615, "device version": "V1.0.0.1", "device id": 0,
        "manufacture": "default", "is first login": 0, "channel number": 4, "sys_channel_num": 4,
        "analogy channel number": 0, "input pin count": 1, "output pin count": 1, "support two way talk": 1,
        "net interface": 0, "p2p id": "P2P5", "version": 2}))
    write(h, "long-texts", compact({"dev name": "\u00e9" * 40, "wired ip": "1" * 100, "dev data": "99999999999-1-1"}))


def sdk_record():
    h = "sdk_search_record"
    record = bytearray(452)
    record[0:9] = b"127.0.0.5"
    record[16:19] = b"cam"
    write(h, "record", bytes(record))
    write(h, "unterminated", b"\xff" * 452)


def device_reply():
    h = "device_reply"
    write(h, "login", compact({"result": "success", "data": {"token": "tok", "device_type": 2}}))
    write(h, "trailing-text", compact({"result": "success"}) + b" trailing {[ text")
    write(h, "comments", '// reply\n{"result": /* ok */ "success", "data": [1, 2.5, true, null]}')
    write(h, "deep", "[" * 64 + "]" * 64)
    write(h, "too-deep", "[" * 65 + "]" * 65)
    write(h, "wrong-kinds", compact({"result": 1, "data": {"password": ["x"]}, "code": "7", "dhcp": "true",
                                     "name": {"a": 1}}))
    write(h, "numbers", "[1e400,-9223372036854775809,18446744073709551616,4294967296,-0.0]")
    write(h, "reset-range", compact({"result": "success", "data": {"channel": None, "record": True, "storage": 1,
                                                                   "factory_type": {"items": ["restore_to_inactive", 3]}}}))
    write(h, "save-refused", compact({"result": "weak_password"}))
    write(h, "first-login-probe", "MediaPort=9000\r\nFirstLoginFlag\u00e91\r\n".encode("utf-8"))
    write(h, "key-list", compact({"result": "success", "data": {"Key_lists": [
        {"key": b64(16, 3), "iter": 2, "seq": 1}, {"key": "0" + b64(32, 5), "seq": 2}]}}))
    write(h, "key-list-huge-iterations", compact({"result": "success", "data": {"Key_lists": [
        {"key": b64(16, 3), "iter": 2147483647, "seq": 1}, {"key": b64(33, 4), "iter": 1000001, "seq": 2}]}}))


def http_reply():
    h = "http_reply"
    body = compact({"result": "success", "data": {"Key_lists": [{"key": b64(16, 3), "iter": 1000, "seq": 1}]}})

    def reply(body, headers=b""):
        return (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + str(len(body)).encode()
                + b"\r\n" + headers + b"Connection: close\r\n\r\n" + body)
    write(h, "json", reply(body))
    write(h, "gzip", reply(gzip.compress(body, mtime=0), b"Content-Encoding: gzip\r\n"))
    chunks = b"".join(b"%x\r\n%s\r\n" % (len(c), c) for c in (body[:10], body[10:])) + b"0\r\n\r\n"
    write(h, "chunked", b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunks)
    write(h, "no-length", b"HTTP/1.0 500 Internal Server Error\r\n\r\n" + body)
    write(h, "redirect", b"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.2/x\r\nContent-Length: 0\r\n\r\n")
    write(h, "short-body", b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + body)
    probe = b"MediaPort=9000\r\nFirstLoginFlag=1\r\n"
    write(h, "probe", b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + str(len(probe)).encode()
          + b"\r\nConnection: close\r\n\r\n" + probe)
    write(h, "probe-not-found", b"HTTP/1.1 404 Not Found\r\nContent-Length: " + str(len(probe)).encode()
          + b"\r\n\r\n" + probe)
    write(h, "long-header-lines", b"HTTP/1.1 200 OK\r\n" + b"X-Filler: " + b"a" * 1000 + b"\r\n" + b"X-More: " + b"b" * 70000
          + b"\r\nContent-Length: 0\r\n\r\n")


def async_reply():
    # The first byte: the size of the pieces the rest arrives in (0: at once).
    h = "async_reply"
    body = compact({"result": "success", "data": {"Key_lists": [{"key": b64(16, 3), "iter": 1000, "seq": 1}]}})
    head = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
    write(h, "length", b"\x00" + head + b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    chunks = b"".join(b"%x\r\n%s\r\n" % (len(c), c) for c in (body[:10], body[10:])) + b"0\r\nX-T: 1\r\n\r\n"
    write(h, "chunked-in-threes", b"\x03" + head + b"Transfer-Encoding: chunked\r\n\r\n" + chunks)
    write(h, "interim-then-close", b"\x01HTTP/1.1 100 Continue\r\n\r\n" + head + b"\r\n" + body)
    write(h, "error-status", b"\x00HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\n\r\n{}")
    write(h, "many-headers", b"\x07" + head + b"".join(b"X-%d: v\r\n" % i for i in range(120)) + b"\r\n")


SHIPPED_SETTINGS = """<?xml version="1.0" encoding="UTF-8"?>
<Config>
    <Language cursel="0">
        <File name="ENU.xml"/>
        <File name="CHS.xml"/>
    </Language>
    <Company>0</Company>
    <Version>V1.0.0</Version>
    <Protocol curpro="0"/>
</Config>
"""


def settings():
    # The same texts serve the patcher and the reader that patches the file it read.
    seeds = {
        "shipped": SHIPPED_SETTINGS,
        "single-quotes": SHIPPED_SETTINGS.replace('"0"', "'0'").replace('<Company>0', '<Company>47'),
        "comments": SHIPPED_SETTINGS.replace("<Config>", '<Config>\n    <!-- the "cursel" attribute -->')
        .replace("<Version>", "<!-- <Password>00</Password> curpro='1' --><Version>"),
        "password": SHIPPED_SETTINGS.replace("<Company>0", "<Company>65")
        .replace("</Version>", "</Version>\n    <Password>0011aabb</Password>"),
        "markup-in-values": '<?pi cursel="9"?><!DOCTYPE Config [<!ENTITY e "x">]><Config>'
        '<Language note=\'a>"&e;\' cursel = \'10\'><File name="A.xml" curpro="0"/></Language>'
        '<![CDATA[<Protocol curpro="1"/>]]><Version>1</Version><Protocol curpro="0"/></Config>',
        "unterminated": SHIPPED_SETTINGS[:120],
    }
    for harness in ("settings_patch", "settings_reader"):
        for name, text in seeds.items():
            write(harness, name, text)


def main():
    discovery()
    native()
    soap()
    wrapper()
    safe_json()
    search_reply()
    sdk_record()
    device_reply()
    http_reply()
    async_reply()
    settings()
    return 0


if __name__ == "__main__":
    sys.exit(main())
