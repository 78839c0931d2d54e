#pragma once
// The device simulator: many devices in one process, each on its own loopback address, on
// one event loop thread (and one more for discovery datagrams). Devices are data (DeviceSetup); they answer discovery probes, serve
// their HTTP(S) interface under "/API/" with session cookie and CSRF token, the key exchange,
// the first-login probe, and misbehave on demand (FaultRule). Every HTTP request is logged
// with its secrets masked.
//
// A device refuses what a real device refuses, with its own error, and changes nothing then:
// a firmware pack whose body does not match the length and digest its header announces; a
// network change onto an address it cannot hold (off loopback, 127.0.0.1, the discovery
// address, another device's, the subnet's network or broadcast address); settings outside its
// capability lists and ranges (StreamCaps, OsdCaps, ClockCaps) or of the wrong JSON kinds; a
// reset that selects nothing; a password its account rules or dictionary refuse; a repeated HTTP
// digest nonce count; WS-Discovery probes that are not SOAP 1.2 with the 2005/04 namespace or
// whose types or scopes are not its own. A password change ends the user's other sessions.
// A device waiting for activation lets no one in on any channel: its ONVIF device service answers
// only the operations open to anyone, and says so in its WS-Discovery scopes.
//
// A WS-Discovery probe sent to every device (the multicast group, or the discovery address that
// stands for it) is answered after a random wait below half a second, each device its own, as
// WS-Discovery has devices do; one sent to a device's own address is answered at once.
//
//   devsim::Simulator sim({"127.31.0.1"});           // discovery listens on 127.31.0.1
//   auto ips = sim.addDevices(300, "127.31.1.1");     // 127.31.1.1 .. 127.31.2.44
//   qputenv("TQSDK_DISCOVERY_ADDR", "127.31.0.1");
//   sim.addFault(ips[0], {devsim::Fault::Http500, "/API/Maintenance/Reset/Set"});
//   for (const auto& e : sim.log(ips[0])) ...         // what the device was sent
//
// Every call is thread-safe and waits for the event loop; do not call it from a device
// callback of the simulator itself.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace devsim {

struct User {
    std::string name;
    std::string password;
};

struct AccountRules {
    bool published = true;            // false: "/API/AccountRules/Get" answers without "password"
    int minLength = 8;
    int maxLength = 16;
    bool notSameUsername = false;
    int combinationsNum = 2;
    std::vector<std::string> combinations{"ALPHA", "alpha", "digit", "special"};
    std::string special = "!@#$%^&*()_+-=.,";
    int lockAfterFailures = 5;        // failed logins before the account is blocked; 0 never
    int lockSeconds = 300;
};

struct StreamConfig {
    std::string resolution = "1920*1080";
    int fps = 25;
    std::string codec = "H264";
    std::string bitrateMode = "Predefined";
    int bitrate = 2048;
    int customBitrate = 0;
};

struct OsdConfig {
    std::string name = "Camera 01";
    int nameX = 0, nameY = 0, dateX = 0, dateY = 0;
    bool nameShown = true, dateShown = true;
    std::string dateFormat = "YYYY-MM-DD";
    int timeFormat = 24;
};

// What a stream can be set to; a set outside it is refused with the device's error.
struct StreamCaps {
    // "width*height"; the native stream record carries the first eight as its resolution table.
    std::vector<std::string> resolutions{"1920*1080", "1280*960", "1280*720", "704*576",
                                         "640*480",   "640*360",  "352*288",  "320*240"};
    int maxFps = 30;
    std::vector<std::string> codecs{"H264", "H265", "MJPEG", "H264+", "H265+"};
    int minBitrate = 32, maxBitrate = 16384; // a user-defined bitrate, kbit/s
};

// Where the OSD texts can go (pixels of the canvas) and what they may hold.
struct OsdCaps {
    int width = 1920, height = 1080;
    int maxNameBytes = 40;
    std::vector<std::string> dateFormats{"YYYY-MM-DD", "MM-DD-YYYY", "DD-MM-YYYY",
                                         "YYYY/MM/DD", "MM/DD/YYYY", "DD/MM/YYYY"};
};

// The clock's settings: date formats, and the time zones as offsets from UTC in minutes
// (written "GMT+8:00", "GMT-3:30", "GMT+5:45").
struct ClockCaps {
    std::vector<std::string> dateFormats{"YYYY-MM-DD", "MM-DD-YYYY", "DD-MM-YYYY",
                                         "YYYY/MM/DD", "MM/DD/YYYY", "DD/MM/YYYY"};
    std::vector<int> zoneMinutes{-720, -660, -600, -570, -540, -480, -420, -360, -300, -240, -210, -180,
                                 -120, -60,  0,    60,   120,  180,  210,  240,  270,  300,  330,  345,
                                 360,  390,  420,  480,  540,  570,  600,  630,  660,  720,  765,  780, 840};
    int minYear = 2000, maxYear = 2037;
};

struct ClockConfig {
    int64_t offsetSeconds = 0;        // device clock minus host clock
    std::string timeZone = "GMT+0:00";
    bool ntp = false;                 // native time block byte 56
    int timeZoneIndex = 14;           // native time block byte 57: 0 (-12 h) .. 33 (+13 h), 14 UTC
    std::string dateFormat = "YYYY-MM-DD";
    int timeFormat = 24;
    bool syncComputerTime = false;
};

// How a device refuses ONVIF credentials: a SOAP fault with the NotAuthorized subcode (400),
// or HTTP 401 with a fault that names no subcode, or HTTP 401 with an HTML page.
enum class OnvifRefusal { Fault, Http401Fault, Http401Bare };

struct DeviceSetup {
    // Network. ip must be in 127.0.0.0/8; mac is generated from it when empty. Two devices
    // may be given one mac (cloned MACs): each answers with it.
    std::string ip, mac, mask = "255.0.0.0", gateway = "127.0.0.1", dns1 = "127.0.0.53", dns2, netMode = "static";
    int webPort = 80, httpsPort = 443, mediaPort = 9000, rtspPort = 554;
    bool https = false;               // HTTP interface over HTTPS (the web port then redirects)
    bool probeOnPort80 = true;        // serve the first-login probe on port 80 as well
    // Identity.
    std::string model = "IPC-TQ200", name, hostName, software = "V1.0.0.1", manufacture = "default";
    std::string serial, p2pId, devId, devEnc, ipv6, productionDate = "2024-1-15";
    bool blankSerial = false;         // no serial number is made up for it when serial is empty: it
                                      // answers without one (a clone whose factory data is blank)
    uint64_t typeCode = 0x1000;
    int deviceType = 0;               // the wrapper's device type number
    int searchKind = 0;               // native search kind the device belongs to (0: generic)
    bool knowsFilter = true;          // applies a manufacturer filter of a search
    int channels = 1, sysChannels = 1, analogChannels = 0;
    // What only the range search's replies carry.
    int deviceNumber = 0, inputPins = 0, outputPins = 0, twoWayTalk = 0, netInterface = 0, version = 0;
    // Accounts.
    bool activated = true;
    std::vector<User> users{{"admin", "Admin123"}};
    bool anyPassword = false;         // a login of a known user is taken whatever the password
    AccountRules rules;
    // Settings the HTTP interface reads and writes, and what they can be set to.
    StreamConfig streams[3];          // main, sub, mobile
    StreamCaps streamCaps[3];
    OsdConfig osd;
    OsdCaps osdCaps;
    ClockConfig clock;
    ClockCaps clockCaps;
    std::vector<std::string> resetItems{"channel", "record", "event", "ai", "network", "except_network_param",
                                        "device", "system", "alarm"};
    std::vector<std::string> factoryTypes;
    bool telnet = false, exportDisk = false;
    std::string config = "{\"config\":1}";  // what a configuration export hands out
    // Behaviour.
    int rebootMs = 3000;              // how long a reboot keeps the device away
    int pbkdf2Iterations = 1000;
    int saltBytes = 16;
    bool onvif = true;                // answers WS-Discovery and serves the ONVIF device service
    // ONVIF: where the device service is (over HTTPS on the HTTPS port when https is on; plain
    // HTTP there is then sent on to it), what a probe match names, how credentials are refused.
    std::string onvifPath = "/onvif/device_service";
    std::vector<std::string> extraXaddrs; // XAddrs named before the device's own (IPv6, host names)
    bool ownXaddr = true;             // the probe match names the device's own XAddr
    bool macScope = true;             // discovery's and GetScopes' scopes name the MAC
    OnvifRefusal onvifRefusal = OnvifRefusal::Fault;
    // Native protocol (media port): what the information block and the parameter commands carry.
    int nativeKind = 1;               // device kind, low four bits of info byte 5
    bool longUserRecords = true;      // user records in the long form (info byte 228 bit 0x08)
    char resetType = '2';             // info byte 234
    uint32_t featureWord = 0;         // info word at 416 (bit 3: intelligent-analysis group)
    std::vector<int> capabilities{40};// capability numbers set in the info block
    std::string matchText = "TQ-MATCH-0001";
    std::string mainBoard = "MB-TQ200", productType = "TQ200", customType;
    int64_t functionCode = 0;
    uint32_t keyId = 0;               // identity parameter 582: the key id as a number
    std::string boardId;              // and the board id as text
    int maxSessions = 16;             // native sessions at once; more are refused (106)
    int upgradeReportCode = -1;       // >= 0: a native upgrade also sends a 402 record with this code
    // The account rules' dictionary of passwords too easily guessed, refused on every channel.
    std::vector<std::string> weakPasswords{"12345678", "123456789", "1234567890", "password", "password1",
                                           "88888888", "11111111", "00000000", "abcd1234", "Abcd1234"};
    // What native commands without a modelled effect left behind, for tests.
    std::vector<uint8_t> lastResetFlags; // the nine flags of the last command 521
    int ptzResets = 0;                   // PTZ command 100 count
    bool syncPassword = false;           // "is sync pwd" of the last activation
    std::string ipcPassword;             // "conn ipc pwd" of the last activation
    // Set: at its next reboot (an upgrade's, a reset's, reboot()) the device leaves its
    // address as it goes down and comes back at this one, as a DHCP server may hand it
    // another; used once. Its old address is free while it is away. A move the simulator
    // refuses (moveDevice) leaves it where it was.
    std::string rebootIp;
    // ONVIF devices as others build them (each off by default):
    bool onvifRebootNeeded = false;      // SetNetworkInterfaces answers RebootNeeded true and keeps the
                                         // old settings (and address) until the next restart
                                         // (SystemReboot or any other), which applies them
    bool onvifDeviceTypeOnly = false;    // announces tds:Device only, not dn:NetworkVideoTransmitter (and
                                         // answers no probe that asks for the older type)
    bool onvifWifiFirst = false;         // GetNetworkInterfaces lists a disabled Wi-Fi interface ("wlan0")
                                         // without IPv4 before its wired one ("eth0")
    std::string onvifDigest;             // "MD5" or "SHA-256": the device service takes HTTP digest only
                                         // (RFC 7616, qop "auth"; a stale nonce answered stale=true), no
                                         // UsernameToken; empty: the UsernameToken only
    int onvifSecondPort = 0;             // > 0: a second ONVIF device behind the same address (an encoder's
                                         // second channel) serves plain HTTP on this port at
                                         // "/onvif/channel2", with its own endpoint reference, name and
                                         // serial and the same interface (and MAC); it answers probes
                                         // in a ProbeMatches of its own
    bool onvifMatchesTogether = false;   // with onvifSecondPort or onvifSecondPath: both devices' ProbeMatch
                                         // elements go in one ProbeMatches message, as a recorder with
                                         // several endpoints sends
    std::string onvifSecondPath;         // non-empty (onvifSecondPort 0): the second ONVIF device serves at
                                         // this path on the device's own service port and scheme (a
                                         // recorder's service per channel, a discovery proxy), with its own
                                         // endpoint reference, name and serial
    int onvifPort = 0;                   // > 0: the device service is served (plain HTTP) on this port of its
                                         // own, which its XAddr names; the web port keeps the HTTP interface
                                         // alone, GetNetworkProtocols' HTTP entry names the web port, and
                                         // SetNetworkProtocols moves the web port only
    bool onvifDigestAll = false;         // with onvifDigest: the pre-authentication operations
                                         // (GetSystemDateAndTime too) want HTTP digest as well
    bool onvifUntrustedHttps = false;    // the device service is also served over HTTPS on the HTTPS port,
                                         // with a certificate the device made itself (no CA issued it), and
                                         // the probe match names that XAddr first, its plain one after it
    std::string onvifEndpointRef;        // non-empty: the reference its own endpoint announces (and
                                         // GetEndpointReference names) in place of the one made from its
                                         // MAC; two devices given one have a cloned reference
    bool onvifIssuedHttps = false;       // as onvifUntrustedHttps, with a certificate the test CA issued
    bool onvifTokenAll = false;          // the pre-authentication operations (GetSystemDateAndTime too)
                                         // want the UsernameToken as well; without it: the NotAuthorized
                                         // fault (HTTP 400)
    bool certKeepsAddress = false;       // its HTTPS certificate names the address the device had when the
                                         // certificate was made: a move keeps it, so TLS to the new address
                                         // fails its check
    int tlsHandshakeDelayMs = 0;         // > 0: the HTTPS port takes a connection and answers its TLS handshake
                                         // only this long after (a device slow to start TLS)
    bool onvifWebXaddrFirst = false;     // with onvifPort: the probe match names the web server's address (the
                                         // web port, the service's path) before the device service's; the web
                                         // server answers a POST there with 501 Not Implemented
    // Discovery answers as hosts that answer for another device give them (each off by default; the
    // answers still leave from the device's own address, as a socket sends them):
    std::string answersAs;               // non-empty: its discovery answers name this address in place of its
                                         // own, as a clone answering as another device, or a host relaying
                                         // that device's answers, does
    std::string alsoAnswers;             // non-empty: every discovery probe it answers gets a second answer
                                         // from it naming this version, as another device's answer passed on
                                         // under its identity would

};

enum class Fault {
    RefuseLogin,        // every login is refused as a wrong password
    Timeout,            // the request is taken and never answered (connection held open)
    Close,              // the connection is closed instead of an answer
    MalformedJson,      // 200 with a JSON body cut off in the middle
    Http500,            // 500 with a JSON error body
    WrongContentType,   // 200 with an HTML page
    Slow,               // the answer comes `value` ms late
    CloseMidUpload,     // a firmware upload is cut after `value` bytes
    ComeBackOldVersion, // after a firmware upload the device reboots and keeps its version
    NeverComeBack,      // after a reboot or upload the device stays away
    SilentDiscovery,    // discovery probes get no answer
    MalformedDiscovery, // discovery probes get a datagram that is not an announcement
    RefuseStart,        // native: "native/connect" refuses the connection, "native/upgrade" the upgrade
    RefuseCommand,      // a native parameter command (or the information block) is refused (2 for the
                        // queries that tell it, else 0)
    FlashError,         // a native upgrade is taken whole but the device fails to write it (396)
    GzipBomb,           // 200, gzip-encoded: `value` MiB of blanks (0: 2100 MiB), then {"result":"success"}
    EmptySuccess,       // 200 {"result":"success","data":{}}: a success that carries nothing
    DigestStale,        // HTTP digest: the next answer is taken as of a nonce the device has let expire
                        // (401 with a fresh nonce, stale=true when the digest itself was right)
    HugeChannelCount,   // answers to discovery probes ("discovery": the native, multi-device and range
                        // searches) announce `value` channels, system channels and analog channels
                        // (0: 2147483647)
    HugeIterations,     // key material ("/API/Maintenance/TransKey/Get") asks for `value` PBKDF2 iterations
                        // (0: 2147483647), and a proof made from it is checked with as many
    // Hostile HTTP answers, on any path the rule's prefix names (the first-login probe too):
    SlowDrip,           // the whole answer, head and body, one byte every `value` ms (0: 1000)
    EndlessBody,        // 200 with a chunked body of blanks that never ends (as fast as the client reads)
    EndlessHeaders,     // 200, then header lines that never end (as fast as the client reads)
    Drip,               // the answer's head at once, then its body one byte every `value` ms (0: 1000);
                        // the connection closes after the last
    LargeReply,         // the JSON answer padded with a "pad" member of small objects to `value` bytes
                        // (0: just under 4 MiB); still valid JSON, costly to parse
    AnnouncementFlood,  // a discovery probe ("discovery") is answered, besides the device's own answer, by
                        // `value` announcements (0: 143,057) of invented devices, each with an address of
                        // 127.200.0.0/16 and a MAC of its own, spread over about a second
    EndlessHeaderLine,  // 200, then one header line that never ends (as fast as the client reads)
    ProbeMatchFlood,    // a WS-Discovery probe ("wsdiscovery") is answered, besides the device's own matches, by
                        // `value` ProbeMatches messages (0: 20,000) of invented endpoints, each alone in its
                        // message with a distinct reference of 60,000 characters, spread over about a second
    ProbeMatchCrowd,    // a WS-Discovery probe ("wsdiscovery") is answered, besides the device's own matches, by
                        // `value` ProbeMatches messages (0: 600) of 14 matches each, of invented endpoints with
                        // references of 60 characters (new ones for every probe), each naming one XAddr at the
                        // device's address, spread over about a second
    ProbeMatchHeavyCrowd, // as ProbeMatchCrowd, each match naming 8 XAddrs at the device's address with paths of
                        // 500 characters (as many matches as a datagram holds): all a searcher keeps of one
                        // endpoint
                        // (The three WS-Discovery floods of a probe sent to every device begin once every
                        // device's own answer to it has gone, at the end of the answers' random wait.)
};

// Paths: HTTP request paths ("/API/...", "/onvif/device_service" or the device's onvifPath); native connections
// "native/connect" (Slow: the greeting comes late), native requests "native/<op>" (op: login, devinfo, query, queryex, set, setex,
// ptz, remotetest, export, import, savepwd, upgrade, keepalive); sealed UDP commands
// "command/<op>" (activate, update, netset); answers to discovery probes "discovery" (Slow), to WS-Discovery probes "wsdiscovery";
// ONVIF operations "onvif/<Operation>" (RefuseCommand: a Receiver fault in place of the answer).
struct FaultRule {
    Fault kind;
    std::string path = std::string(); // request path prefix it applies to; empty: every request
    int count = -1;     // how many times; -1 for ever
    int value = 0;      // Slow: delay in ms; CloseMidUpload: bytes taken before closing; Drip: ms
                        // between bytes; LargeReply: bytes
};

struct LogEntry {
    std::string device;                          // the device's IP
    std::string scheme;                          // "http" or "https"
    int port = 0;
    std::string method, path;                    // path without the query
    std::map<std::string, std::string> headers;  // lower-case names; secrets masked as "***"
    std::string body;                            // JSON bodies with secret members masked; uploads empty
    int64_t bodyBytes = 0;                       // bytes of body received (uploads counted)
    bool cookieSent = false, tokenSent = false;  // the request carried a session cookie / CSRF token
    bool sessionValid = false;                   // both matched a live session
    int status = 0;                              // 0: not answered (time-out, close)
    std::string reply;                           // reply body, secrets masked
    // Steady-clock milliseconds: when the request (a native upgrade: its start) began and
    // when it was logged; entries that overlap ran at the same time.
    int64_t startMs = 0, endMs = 0;
};

struct Options {
    std::string discoveryAddress = "127.0.0.1";  // where broadcast-style probes are heard
    std::string caFile;                           // when set, the test CA is written there (PEM)
    // WS-Discovery probes sent to the multicast group 239.255.255.250:3702 on the loopback
    // interface reach every device too, and every ONVIF device announces itself there (Hello
    // when it starts, comes back from a restart or moves to another address; Bye when it is
    // removed or the simulator ends). Only inside a network namespace of its own: the
    // simulator refuses (and says so on stderr) where any interface but loopback exists.
    bool wsMulticast = false;
};

class Simulator {
public:
    explicit Simulator(Options options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Adds a device and starts it; returns its IP, empty when it could not start (address not
    // on loopback, already taken, ports not bindable).
    std::string addDevice(DeviceSetup setup);
    // Adds n generated devices at consecutive addresses from baseIp (skipping x.y.z.0 and
    // x.y.z.255), each a copy of the template with its own ip, mac, name, serial and ids.
    std::vector<std::string> addDevices(int n, const std::string& baseIp, const DeviceSetup& templ = DeviceSetup());
    void removeDevice(const std::string& ip);
    std::vector<std::string> devices() const;

    DeviceSetup device(const std::string& ip) const;                          // a copy of its state
    void update(const std::string& ip, const std::function<void(DeviceSetup&)>& change);
    void addFault(const std::string& ip, FaultRule rule);                    // ip empty: every device
    void clearFaults(const std::string& ip);

    void reboot(const std::string& ip);       // as if the device had been told to reboot
    bool isUp(const std::string& ip) const;
    // How many times the device has gone down (rebooted, reset, upgraded) since it was added:
    // a restart shows here even when it is over before anyone looked at isUp.
    int downCount(const std::string& ip) const;
    int sessionCount(const std::string& ip) const;
    bool port80Bound(const std::string& ip) const;
    int64_t uploadedBytes(const std::string& ip) const;  // firmware bytes the device has taken in all
    int nativeSessionCount(const std::string& ip) const; // native sessions logged in now
    // Moves a device to another loopback address (as a network change does); false when the
    // address is not on loopback or taken.
    bool moveDevice(const std::string& ip, const std::string& newIp);

    std::vector<LogEntry> log(const std::string& ip = std::string()) const;
    void clearLog();

    std::string caPem() const;                // the test CA certificate
    bool writeCa(const std::string& path) const;
    std::string discoveryAddress() const;
    // Whether what is sent to the discovery address reaches the devices: false when another
    // process (another simulator) holds that address already.
    bool discoveryHeard() const;
    // Whether WS-Discovery probes to the multicast group reach the devices (Options::wsMulticast).
    bool wsMulticastJoined() const;

    struct Impl; // the event loop side, inside the library

private:
    std::unique_ptr<Impl> d;
};

// A firmware pack the devices accept: a 1024-byte header (magic "TQFW", model, version, the
// body's length and SHA-256; the layout is in pack.h) and a body of `payload` bytes. Model "*"
// fits every device.
std::string MakeFirmwarePack(const std::string& model, const std::string& version, size_t payload);

// The identity a device of this address gets where its setup names none: serial number, dev
// id, dev key and P2P id derived from the address (as addDevices gives them).
void FillIdentity(DeviceSetup& setup);

// A list of devices from a JSON text: an array of objects with "ip" and any of "model",
// "software", "name", "manufacture", "serial", "activated", "https", "web_port", "media_port",
// "onvif", "dev_id", "dev_enc", "search_kind", "user", "password", "https_port", "onvif_path",
// "mac_scope", "onvif_reboot_needed", "onvif_device_type_only", "onvif_wifi_first",
// "onvif_digest", "onvif_second_port", "onvif_matches_together", "onvif_second_path",
// "onvif_port", "onvif_digest_all", "onvif_untrusted_https", "onvif_endpoint_ref"; the rest comes from the
// template, the identity from FillIdentity. Nothing (and why) when the text is not such a list.
std::optional<std::vector<DeviceSetup>> ReadDeviceList(const std::string& text, const DeviceSetup& templ,
                                                       std::string* error);

// Which searches a farm's devices belong to: the native search kind and the manufacturer
// that a brand's searches ask for (0 and empty: the generic kind and "default"). A device
// answers only the searches of its own kind and manufacturer, as a device does.
struct FarmSearch {
    int searchKind = 0;
    std::string manufacture;
};

// n devices of several kinds from baseIp on (skipping x.y.z.0 and x.y.z.255), as a site has
// them: cameras, domes, PTZ cameras and recorders of several versions, on unprivileged ports
// (web 8000, HTTPS 8443, media 9000), each with its serial number, device id and key, and
// P2P id. Most log in with `password`; every tenth is not activated yet; every twelfth that is
// activated logs in with `otherPassword`; every sixteenth serves HTTPS only. The cameras and
// PTZ cameras reset to factory-default types, the domes and recorders by setting groups.
std::vector<DeviceSetup> MixedFarm(int n, const std::string& baseIp, const std::string& password,
                                   const std::string& otherPassword = "Other999x",
                                   const FarmSearch& search = FarmSearch());

// Raises the open-file limit to what a simulator of n devices needs; false when it cannot.
bool RaiseFileLimit(int devices);

} // namespace devsim
