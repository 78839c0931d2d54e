#!/usr/bin/env python3
"""Writes the seed corpora of the simulator's fuzz harnesses (corpus/sim_request,
corpus/sim_datagram, corpus/sim_native). Run from anywhere; the seeds are checked in."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "..", "corpus")
SESSION = "Cookie: session=fuzzcookie\r\nX-csrftoken: fuzztoken\r\n"


def write(harness, name, data):
    folder = os.path.join(CORPUS, harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def post(path, body, session=True, extra=""):
    body = body if isinstance(body, bytes) else body.encode()
    head = (f"POST {path} HTTP/1.1\r\nHost: 127.77.0.10\r\nContent-Type: application/json\r\n"
            f"{SESSION if session else ''}{extra}Content-Length: {len(body)}\r\n\r\n")
    return head.encode() + body


def js(v):
    return json.dumps(v, separators=(",", ":"))


# ---- HTTP requests -------------------------------------------------------------------------
write("sim_request", "challenge", post("/API/Web/Login/Challenge", js({"data": {"username": "admin"}}), False))
write("sim_request", "login", post("/API/Web/Login", js({"data": {"username": "admin", "seq": 1, "proof": "AAAA"}}), False))
write("sim_request", "transkey", post("/API/Maintenance/TransKey/Get", js({"data": {"type": ["base_salt", "base_x_public"]}})))
write("sim_request", "rules", post("/API/AccountRules/Get", ""))
write("sim_request", "user-set", post("/API/SystemConfig/User/Set", js({"data": {
    "type": "SavePassword", "base_secondary_authentication": {"cipher": "x", "seq": 1},
    "user_info": {"ADMIN": {"base_enc_password": {"cipher": "0AAAA", "peer_key": "0AAAA", "seq": 2}}}}, "version": "1.0"})))
write("sim_request", "stream-set", post("/API/StreamConfig/MainStream/Set", js({"data": {"channel_info": {"CH1": {
    "bitrate": 2048, "bitrate_mode": "Predefined", "chn_index": "CH1", "custom_bitrate": 0, "fps": 25,
    "resolution": "1920*1080", "video_encode_type": "H264"}}}, "version": "1.0"})))
write("sim_request", "stream-set-text-number", post("/API/StreamConfig/SubStream/Set", js({"data": {"channel_info": {"CH1": {"fps": "25"}}}})))
write("sim_request", "osd-set", post("/API/ChannelConfig/OSD/Set", js({"data": {"channel_info": {"CH1": {
    "name": {"pos": {"x": 10, "y": 20}, "show": True, "text": "Gate"},
    "datetime": {"date_format": "YYYY-MM-DD", "pos": {"x": 30, "y": 40}, "show": True, "time_format": 24,
                 "time": {"year": 2026, "month": 12, "day": 13, "hour": 9, "minute": 5, "second": 7}}}},
    "channel_max": 1, "support_copy": True}, "version": "1.0"})))
write("sim_request", "osd-set-wrong-kinds", post("/API/ChannelConfig/OSD/Set", js({"data": {"channel_info": {"CH1": {"name": "x", "datetime": [1]}}}})))
write("sim_request", "datetime-set", post("/API/SystemConfig/DateTime/Set", js({"data": {
    "date": "01/03/2026", "date_format": "DD/MM/YYYY", "synchronize_computer_time": True, "time": "07:08:09",
    "time_format": 24, "time_zone": "GMT+8:00"}, "version": "1.0"})))
write("sim_request", "reset-set", post("/API/Maintenance/Reset/Set", js({"data": {"channel": True, "network": False,
    "except_network_param": True, "base_secondary_authentication": {"cipher": "x", "seq": 1}}})))
write("sim_request", "reset-factory", post("/API/Maintenance/Reset/Set", js({"data": {"factory_type": ["x"]}})))
write("sim_request", "data-not-object", post("/API/ChannelConfig/OSD/Set", js({"data": "text"})))
write("sim_request", "upgrade-token", post("/API/Maintenance/SystemUpgrade/Token", js({"data": {
    "file_name": "a.sw", "file_size": 1100, "upgrade_head": [84, 81, 70, 87] + [0] * 1020,
    "base_secondary_authentication": {"cipher": "x", "seq": 1}}})))
def pack(body):
    import hashlib
    head = bytearray(1024)
    head[0:4] = b"TQFW"
    head[4] = 1
    head[8:9] = b"*"
    head[40:48] = b"V2.0.0.7"
    head[72:80] = struct.pack("<Q", len(body))
    head[80:112] = hashlib.sha256(body).digest()
    return bytes(head) + body


write("sim_request", "upload", post("/API/Maintenance/SystemUpgrade/Upgrade", pack(b"\x55" * 100), True,
                                    "X-Upgrade-Token: 00\r\n"))
write("sim_request", "customfactory-digest", post("/API/Maintenance/Customfactory/Set", js({"data": {"device_name": "x"}}), True,
    'Authorization: Digest username="admin", realm="TQ Device", nonce="00", uri="/API/Maintenance/Customfactory/Set", '
    'qop=auth, nc=00000001, cnonce="c", response="00"\r\n'))
write("sim_request", "deep-array", post("/API/SystemConfig/User/Get", "[" * 1000))
write("sim_request", "deep-object", post("/API/SystemConfig/User/Get", '{"data":' * 200 + "1" + "}" * 200))
write("sim_request", "onvif", post("/onvif/device_service",
    '<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
    'xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><s:Header><Security><UsernameToken><Username>admin</Username>'
    '<Password Type="#PasswordDigest">x</Password><Nonce>AAAA</Nonce><Created>2024-01-15T10:20:30+05:00</Created>'
    '</UsernameToken></Security></s:Header><s:Body><tds:GetDeviceInformation/></s:Body></s:Envelope>', False))
write("sim_request", "onvif-services", post("/onvif/device_service",
    '<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
    'xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><s:Body><tds:GetServices><tds:IncludeCapability>1'
    '</tds:IncludeCapability></tds:GetServices></s:Body></s:Envelope>', False))
write("sim_request", "onvif-capabilities", post("/onvif/device_service",
    '<?xml version="1.0"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
    'xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><s:Body><tds:GetCapabilities><tds:Category>Media'
    '</tds:Category></tds:GetCapabilities></s:Body></s:Envelope>', False))
write("sim_request", "onvif-soap11", post("/onvif/device_service",
    '<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
    'xmlns:tds="http://www.onvif.org/ver10/device/wsdl"><s:Body><tds:GetScopes/></s:Body></s:Envelope>', False))
write("sim_request", "probe", b"GET /new-cgi-bin/mediaport.cgi HTTP/1.1\r\nHost: x\r\n\r\n")

# ---- datagrams (first byte: 0 discovery port, 1 command payload, 2 WS-Discovery) -----------
write("sim_datagram", "probe", b"\0" + js({"tq": "probe", "id": 7, "kind": 0, "delay": 2147483647,
                                             "manufactures": ["default"], "must_understand": True}).encode())
write("sim_datagram", "command", b"\0" + js({"tq": "command", "id": 1, "target": "TQFUZZ", "peer": "AAAA",
                                               "iv": "AAAAAAAAAAAAAAAA", "data": "AAAA"}).encode())
write("sim_datagram", "deep", b"\0" + b"[" * 64)
write("sim_datagram", "activate", b"\1" + js({"op": "activate", "key": "KFUZZ", "password": "Abc12345x",
                                               "is sync pwd": True, "conn ipc pwd": ""}).encode())
write("sim_datagram", "update", b"\1" + js({"op": "update", "key": "KFUZZ", "username": "admin", "password": "Admin123",
                                             "info": {"wired ip": "127.77.0.11", "media port": 9001, "web port": 80,
                                                      "dhcp": "static"}}).encode())
write("sim_datagram", "update-wrong-kinds", b"\1" + js({"op": "netset", "username": "admin", "password": "Admin123",
                                                         "info": {"wired ip": 5, "media port": "x"}}).encode())
write("sim_datagram", "ws-probe", b"\2" + (
    '<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope" '
    'xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
    'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"><s:Header><a:MessageID>uuid:1</a:MessageID>'
    '<a:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To>'
    '<a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</a:Action></s:Header>'
    '<s:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types>'
    '<d:Scopes>onvif://www.onvif.org/type</d:Scopes></d:Probe></s:Body></s:Envelope>').encode())
write("sim_datagram", "ws-probe-types", b"\2" + (
    '<?xml version="1.0"?><e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" '
    'xmlns:w="http://schemas.xmlsoap.org/ws/2004/08/addressing"><e:Header><w:MessageID>uuid:2</w:MessageID>'
    '<w:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action></e:Header><e:Body>'
    '<Probe xmlns="http://schemas.xmlsoap.org/ws/2005/04/discovery" xmlns:t="http://www.onvif.org/ver10/device/wsdl">'
    '<Types>t:Device</Types><Scopes MatchBy="http://schemas.xmlsoap.org/ws/2005/04/discovery/strcmp0">'
    'onvif://www.onvif.org/type/video_encoder</Scopes></Probe></e:Body></e:Envelope>').encode())


# ---- native frames ---------------------------------------------------------------------------
def frame(kind, head, tail=b"", seq=1):
    h = js(head).encode() if isinstance(head, dict) else head
    body = struct.pack("<I", len(h)) + h + tail
    return b"TQNP" + struct.pack("<HHII", kind, 0, seq, len(body)) + body


REQUEST, DATA, START = 3, 6, 2
write("sim_native", "devinfo", frame(REQUEST, {"op": "devinfo"}))
write("sim_native", "query-set", frame(REQUEST, {"op": "query", "command": 570}) +
      frame(REQUEST, {"op": "set", "command": 570, "count": 1}, b"\0" * 132, 2))
write("sim_native", "time-set", frame(REQUEST, {"op": "set", "command": 524, "count": 1},
                                      struct.pack("<i", 292) + b"\0" * 288, 1))
write("sim_native", "setex", frame(REQUEST, {"op": "setex", "command": 216, "parameter": 700},
                                   struct.pack("<iI", 1032, 0xFF) + b"\0" * 1024))
fw = pack(b"\x55" * 64)
write("sim_native", "upgrade", frame(REQUEST, {"op": "upgrade", "token": "fuzznative", "size": len(fw)}) +
      frame(DATA, {}, fw, 2))
write("sim_native", "start-wrong-key", frame(START, {"encrypt": True, "key": [1, 2]}))
write("sim_native", "deep-head", frame(REQUEST, b"[" * 80 + b"]" * 80))
write("sim_native", "login", frame(REQUEST, {"op": "login", "user": "admin", "proof": "AAAA", "kind": 0}))
