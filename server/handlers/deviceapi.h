#pragma once
// The device interface: what units on phone lines ask over HTTP, apart from
// the HTTP itself (conn/devicelistener). A unit posts each incoming call to
// POST /v1/calls, authenticated with its MAC address and its secret (HTTP
// Basic), and gets the decision back as JSON; GET /v1/health answers load
// balancers.
//
// route() looks at a request without the database: unknown paths, wrong
// methods and malformed bodies are answered there. What it leaves to
// answer() runs with a database connection, on a worker.
#include "store/calls.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace hbs::server::store {
class Store;
}
namespace hbs::server::domain {
class LoginGuard;
}

namespace hbs::server::handlers::device {

// The largest request body a unit may send; larger ones get 413.
constexpr int MaxBodyBytes = 4096;
// The largest request as a whole (request line, headers, body).
constexpr int MaxRequestBytes = 16384;

struct Request {
    QByteArray method;         // "GET", "POST", ...
    QString path;
    QByteArray authorization;  // the Authorization header, or empty
    QByteArray contentType;
    QByteArray body;
    QString address;           // the client's address
    QString peer;              // address:port, for the log
};

struct Answer {
    int status = 200;
    QJsonObject body;
    QList<QPair<QByteArray, QByteArray>> headers;  // beside Content-Type and Content-Length

    QByteArray json() const;
};

// An answer with {"error": text}.
Answer refusal(int status, const QString& text);

// What is left to do with the database.
struct Work {
    enum Kind { Health, Call } kind = Health;
    QString mac;
    QString secret;
    QString number;
    QString name;
    QDateTime at;
};

// Either the answer, when no database is needed, or the work to do.
struct Routed {
    std::optional<Answer> answer;
    Work work;
};
Routed route(const Request& r, const QDateTime& now);

// Does the work with the calling thread's database: for a call, the
// throttle of failed sign-ins, the unit's secret, then the decision, logged
// as every real call is. Refusals are logged; nothing reaches the call log
// unless the call is answered.
//
// With `unlogged` given, a decided call is not written but left there, and
// the answer waits for its log id (setLogId) until someone else has
// written it.
Answer answer(store::Store& db, const domain::LoginGuard& guard, const Request& r, const Work& w, const QDateTime& now,
              std::optional<store::Calls::OwnedCall>* unlogged = nullptr);
void setLogId(Answer& a, int32_t logId);

}  // namespace hbs::server::handlers::device
