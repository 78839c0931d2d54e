#pragma once
// A device of the test's own in front of a simulated one: an HTTP peer on the device's
// address, at a port of its own, that passes each request on to the simulated device's web
// port and its answer back, but for the requests its rule answers itself (a refusal the
// simulator never gives, as a real device may). Point a device's web port at Port().

#include "httptestserver.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DeviceRelay {
public:
    // The relay's own answer to a request, or none: the device answers it.
    using Rule = std::function<std::optional<TestHttpReply>(const TestHttpRequest&)>;

    // Listens on ip (a port of its own) in front of the device's web port there.
    bool Start(const QString& ip, quint16 devicePort);
    void SetRule(Rule rule);
    // A rule that answers every request whose target starts with pathPrefix with this status
    // and body (status 0: the connection closed unanswered) and passes the rest on.
    static Rule AnswerAt(const QByteArray& pathPrefix, int status, const QByteArray& body);
    quint16 Port() const { return server_.Port(); }
    // Every request that reached the relay, answered by it or by the device.
    QList<TestHttpRequest> Requests() const { return server_.Requests(); }
    int Count(const QByteArray& path) const;

private:
    struct Shared {
        std::mutex mutex; // the rule changes while the server's thread answers
        Rule rule;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    TestHttpServer server_;
};

// The request passed on to ip:port as it came (over a connection of its own, closed after
// the answer) and the device's answer as it went: status, body and header lines. A device that
// does not answer whole within a bound leaves the relay's connection closed unanswered.
TestHttpReply PassOn(const TestHttpRequest& request, const QString& ip, quint16 port);
