// devsim: starts simulated devices for trying the tool by hand and for benchmarks.
//
//   devsim --count 500 --base 127.20.0.1 [--discovery-addr 127.0.0.1] [--https]
//          [--ca-file PATH] [--reboot-ms MS] [--control-port PORT] [--config FILE]
//          [--farm N] [--password P]
//
// --count starts N devices alike; --farm starts N devices of several kinds after them, some not
// activated, some with another password, some HTTPS only (devsim::MixedFarm). --password is the
// password of the admin account of the --count devices and of most of the farm (default
// "Admin123").
//
// --config reads a JSON array of devices: {"ip", "model", "software", "name", "user",
// "password", "activated", "https", "web_port", "media_port", "manufacture", "search_kind",
// "onvif", "dev_id", "dev_enc"}.
// Each device serves its HTTP interface and the ONVIF device service ("/onvif/device_service")
// on its web port, the native protocol on its media port (default 9000), and answers discovery,
// WS-Discovery and sealed commands (activation, network changes) on its own address.
// The control interface listens on the discovery address (default port 47020), one request per
// connection, answers in JSON:
//   GET  /devices                               the device addresses
//   POST /fault?ip=IP&kind=NAME[&path=P][&count=N][&value=V]   kinds as in devsim.h, e.g. http500;
//        paths as in devsim.h: "/API/...", "/onvif/device_service", "native/<op>", "command/<op>"
//   POST /clear-faults?ip=IP     POST /reboot?ip=IP
//   GET  /log[?ip=IP]                           the request log (secrets masked)
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "devsim.h"
#include "netpolicy.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

std::map<std::string, std::string> Query(const std::string& target)
{
    std::map<std::string, std::string> out;
    const size_t q = target.find('?');
    if (q == std::string::npos)
        return out;
    std::istringstream in(target.substr(q + 1));
    std::string pair;
    while (std::getline(in, pair, '&')) {
        const size_t eq = pair.find('=');
        if (eq != std::string::npos)
            out[pair.substr(0, eq)] = pair.substr(eq + 1);
    }
    return out;
}

bool FaultKind(const std::string& name, devsim::Fault* kind)
{
    static const std::map<std::string, devsim::Fault> kinds{
        {"refuse-login", devsim::Fault::RefuseLogin}, {"timeout", devsim::Fault::Timeout},
        {"close", devsim::Fault::Close}, {"malformed-json", devsim::Fault::MalformedJson},
        {"http500", devsim::Fault::Http500}, {"wrong-content-type", devsim::Fault::WrongContentType},
        {"slow", devsim::Fault::Slow}, {"close-mid-upload", devsim::Fault::CloseMidUpload},
        {"old-version", devsim::Fault::ComeBackOldVersion}, {"never-come-back", devsim::Fault::NeverComeBack},
        {"silent-discovery", devsim::Fault::SilentDiscovery}, {"malformed-discovery", devsim::Fault::MalformedDiscovery},
        {"refuse-start", devsim::Fault::RefuseStart}, {"refuse-command", devsim::Fault::RefuseCommand},
        {"flash-error", devsim::Fault::FlashError}, {"gzip-bomb", devsim::Fault::GzipBomb},
        {"empty-success", devsim::Fault::EmptySuccess}};
    auto it = kinds.find(name);
    if (it == kinds.end())
        return false;
    *kind = it->second;
    return true;
}

std::string Control(devsim::Simulator& sim, const std::string& method, const std::string& target)
{
    Json::Value out(Json::objectValue);
    const std::string path = target.substr(0, target.find('?'));
    auto q = Query(target);
    if (method == "GET" && path == "/devices") {
        Json::Value list(Json::arrayValue);
        for (const auto& ip : sim.devices())
            list.append(ip);
        out["devices"] = list;
    } else if (method == "POST" && path == "/fault") {
        devsim::FaultRule rule{devsim::Fault::Close};
        if (!FaultKind(q["kind"], &rule.kind))
            return "{\"result\":\"unknown_fault\"}";
        rule.path = q["path"];
        rule.count = q.count("count") ? std::atoi(q["count"].c_str()) : -1;
        rule.value = std::atoi(q["value"].c_str());
        sim.addFault(q["ip"], rule);
    } else if (method == "POST" && path == "/clear-faults") {
        sim.clearFaults(q["ip"]);
    } else if (method == "POST" && path == "/reboot") {
        sim.reboot(q["ip"]);
    } else if (method == "GET" && path == "/log") {
        Json::Value list(Json::arrayValue);
        for (const auto& e : sim.log(q["ip"])) {
            Json::Value v(Json::objectValue);
            v["device"] = e.device;
            v["method"] = e.method;
            v["path"] = e.path;
            v["status"] = e.status;
            v["body"] = e.body;
            v["session_valid"] = e.sessionValid;
            list.append(v);
        }
        out["log"] = list;
    } else {
        return "{\"result\":\"not_found\"}";
    }
    out["result"] = "success";
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, out);
}

void ServeControl(devsim::Simulator& sim, const std::string& address, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        std::fprintf(stderr, "devsim: control port %s:%d unavailable\n", address.c_str(), port);
        ::close(fd);
        while (!g_stop)
            ::pause();
        return;
    }
    std::printf("devsim: control on http://%s:%d\n", address.c_str(), port);
    std::fflush(stdout);
    while (!g_stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0)
            continue;
        std::string request;
        char buf[4096];
        pollfd cp{c, POLLIN, 0};
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && ::poll(&cp, 1, 2000) > 0) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            request.append(buf, size_t(n));
        }
        std::istringstream line(request);
        std::string method, target;
        line >> method >> target;
        const std::string body = Control(sim, method, target);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv)
{
    int count = 0, farm = 0, rebootMs = -1, controlPort = 47020;
    std::string base = "127.20.0.1", configFile, password;
    devsim::Options options;
    bool https = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--count") count = std::atoi(next().c_str());
        else if (a == "--base") base = next();
        else if (a == "--discovery-addr") options.discoveryAddress = next();
        else if (a == "--ca-file") options.caFile = next();
        else if (a == "--https") https = true;
        else if (a == "--reboot-ms") rebootMs = std::atoi(next().c_str());
        else if (a == "--control-port") controlPort = std::atoi(next().c_str());
        else if (a == "--config") configFile = next();
        else if (a == "--farm") farm = std::atoi(next().c_str());
        else if (a == "--password") password = next();
        else {
            std::fprintf(stderr, "usage: devsim --count N [--base IP] [--discovery-addr IP] [--https] [--ca-file PATH]\n"
                                 "              [--reboot-ms MS] [--control-port PORT] [--config FILE]\n"
                                 "              [--farm N] [--password P]\n");
            return 2;
        }
    }
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    const auto start = std::chrono::steady_clock::now();
    devsim::Simulator sim(options);
    devsim::DeviceSetup templ;
    templ.https = https;
    if (rebootMs >= 0)
        templ.rebootMs = rebootMs;
    if (!password.empty())
        templ.users.front().password = password;
    int started = 0;
    std::string farmBase = base;
    if (count > 0) {
        const std::vector<std::string> ips = sim.addDevices(count, base, templ);
        started += int(ips.size());
        // The farm follows the alike devices.
        if (auto last = ips.empty() ? std::nullopt : tqsdk::ParseIpv4(ips.back()))
            farmBase = tqsdk::FormatIpv4(*last + 1);
    }
    if (farm > 0) {
        devsim::RaiseFileLimit(farm + count);
        for (devsim::DeviceSetup& s : devsim::MixedFarm(farm, farmBase, templ.users.front().password)) {
            if (rebootMs >= 0)
                s.rebootMs = rebootMs;
            started += sim.addDevice(s).empty() ? 0 : 1;
        }
    }
    if (!configFile.empty()) {
        std::ifstream in(configFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string why;
        auto list = in ? devsim::ReadDeviceList(text.str(), templ, &why) : std::nullopt;
        if (!list) {
            std::fprintf(stderr, "devsim: %s: %s\n", configFile.c_str(), in ? why.c_str() : "cannot be read");
            return 2;
        }
        for (const auto& s : *list)
            started += sim.addDevice(s).empty() ? 0 : 1;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("devsim: %d devices up in %.0f ms; discovery on %s\n", started, ms, sim.discoveryAddress().c_str());
    std::fflush(stdout);
    ServeControl(sim, sim.discoveryAddress(), controlPort);
    return 0;
}
