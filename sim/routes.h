#pragma once
// The device's HTTP interface under "/API/" as a route table: one row per request (method and
// path), saying what the caller must hold and which handler answers. Each concern keeps its
// rows in its own file and adds them in its Add...Routes function:
//
//   apisession.cpp      login, logout, key material, account rules, users
//   apimaintenance.cpp  reboot, reset, identity, developer switches, configuration backup
//   apiupgrade.cpp      firmware upgrade token and the streamed upload
//   apisettings.cpp     streams, OSD, date and time
//
// A new request is one more row, e.g. in apisettings.cpp:
//
//   table.Add({"POST", "/API/Image/Color/Get", Access::Session, [](ApiCall& c) {
//       return Success(ColorJson(c.state.setup.color));
//   }});
//
// The dispatcher (api.cpp) parses the body (a JSON object or nothing, depth-limited, never
// throwing), checks the access the row asks for, and hands the handler the call. Handlers read
// the body only through the type-checked reads of jsonread.h. They run on the event loop thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal.h"
#include "jsonread.h"

namespace devsim {

enum class Access {
    Open,          // no session needed (the login itself)
    Session,       // the session cookie and its CSRF token
    DigestSession, // HTTP digest authentication first, then the session
};

struct ApiCall {
    DeviceState& state;
    const HttpRequest& request;
    const Json::Value& body; // the request body: an object, or null when the request had none
    const Json::Value& data; // its "data" member, null when absent
    Session* session;        // the caller's session; null on open routes
    Effects* effects;
};

// A request whose body goes to its handler piece by piece instead of being read whole.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void Take(const char* bytes, size_t size) = 0;
    // The body has ended after `received` bytes: the answer.
    virtual HttpResponse Finish(DeviceState& state, int64_t received, Effects* effects) = 0;
};

struct StreamCall {
    DeviceState& state;
    const HttpRequest& request; // headers only
    Session* session;
    std::unique_ptr<BodySink>* sink; // set it to take the body
};

struct Route {
    std::string method, path;
    Access access = Access::Session;
    std::function<HttpResponse(ApiCall&)> handler; // requests whose body is read whole
    // Streamed requests: checks the headers; nothing to take the body into `sink`, else the
    // refusal to send.
    std::function<std::optional<HttpResponse>(StreamCall&)> stream = nullptr;
};

class RouteTable {
public:
    void Add(Route route);
    // The row of this method and path; null when there is none.
    const Route* Find(const std::string& method, const std::string& path) const;

private:
    std::map<std::pair<std::string, std::string>, Route> routes_;
};

// Every row of the interface.
const RouteTable& ApiRoutes();
void AddSessionRoutes(RouteTable& table);
void AddMaintenanceRoutes(RouteTable& table);
void AddUpgradeRoutes(RouteTable& table);
void AddSettingsRoutes(RouteTable& table);

// A streamed request: checks the route's access and asks its handler. Empty optional: go on
// and stream the body into `sink`; else the refusal to send.
std::optional<HttpResponse> BeginStream(DeviceState& state, const HttpRequest& request, const Route& route,
                                        std::unique_ptr<BodySink>* sink);

// ---- what handlers share (api.cpp) ----------------------------------------------------------
std::string WriteJson(const Json::Value& v);
// Type-checked member reads (jsonread.h): a text, or empty; an integer, or nothing.
std::string Text(const Json::Value& o, const char* key);
std::optional<int64_t> Number(const Json::Value& o, const char* key);
HttpResponse Json200(const Json::Value& v);
HttpResponse Result(const std::string& result, int status = 200);
HttpResponse Success(const Json::Value& data = Json::Value(Json::objectValue));
std::string RandomHex(size_t bytes);
User* FindUser(DeviceSetup& setup, const std::string& name);
std::string Header(const HttpRequest& req, const char* name);
// The session a request's cookie and CSRF token name, or null (and the refusal).
Session* SessionOf(DeviceState& s, const HttpRequest& req, HttpResponse* refusal);

// ---- key exchange (apisession.cpp) ----------------------------------------
// Proof that the caller knows the session user's password.
bool CheckSecondaryAuth(DeviceState& s, Session& session, const Json::Value& data);
// Either proof form: the secondary authentication, or the login password sent encrypted.
bool CheckAnyProof(DeviceState& s, Session& session, const Json::Value& data);
std::optional<std::string> DecryptEncPassword(Session& session, const Json::Value& enc);

} // namespace devsim
