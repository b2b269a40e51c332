#pragma once
// From event code to handler. Each object family registers its handlers in
// one function (handlers_session.cpp, handlers_device.cpp, ...); the frame
// reader knows nothing about them.
#include "protocol/dataset.h"
#include "protocol/protocol.h"
#include "protocol/records.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>

namespace hbs::server {
using namespace hbs::proto;

class LoginGuard;
class Storage;

// What the server knows about one connection.
struct SessionState {
    int id = 0;          // connection number, for the log
    QString peer;        // address:port, for the log
    QString address;     // the client's address, for the limits per address
    bool loggedIn = false;
    int32_t ownerId = 0;
};

// Result codes sent in place of the event code.
enum RefusalCode : int32_t {
    refDbFailure = -1,      // "hb db not found."
    refUnknownEvent = -2,   // "Unknown event sent to snHost."
    refVersion = -3,        // "Cient/Host Version mismatch."
    refNotLoggedIn = -4,    // "hbdb procedure issue such as not logged in."
};

struct Reply {
    int32_t event = 0;      // the request's event, or a refusal code
    QByteArray payload;     // the record (full size), empty for a refusal
    QByteArray trailer;     // sent right after the packet (a list's dataset stream)
    bool closeAfter = false;
    // Work too heavy for the event loop (password hashing). When set, it runs
    // on a worker thread, must not touch storage, and its result is sent in
    // place of this reply.
    std::function<Reply()> offload;
    // Sent at once instead when the queue of such work is full.
    std::function<Reply()> whenQueueFull;
    // Runs on the event loop thread just before the reply is sent.
    std::function<void(SessionState&)> apply;
    // Runs with a database connection when offloaded work is done and before
    // its result is sent, even when the connection has closed meanwhile: on
    // a database worker, or on the event loop thread when there are none.
    std::function<void(Storage&)> store;

    static Reply refuse(int32_t code) {
        Reply r;
        r.event = code;
        return r;
    }
    template <class Rec>
    static Reply record(int32_t event, const Rec& rec) {
        Reply r;
        r.event = event;
        r.payload = rec.bytes();
        return r;
    }
};

// A list reply: errCode 0 and the dataset stream (int32 length, then the
// packet) after the record, or errCode 1 and nothing more when `rows` is null
// or has no rows.
QByteArray datasetStream(const DatasetWriter& rows);
template <class Rec>
Reply listReply(int32_t event, Rec& r, const DatasetWriter* rows);

struct HandlerContext {
    Storage& db;
    SessionState& session;
    LoginGuard* logins = nullptr;  // throttling and the password check queue; null: none
    // One log line, prefixed with the connection.
    void log(const QString& text) const { logFor(session, text); }
    static void logFor(const SessionState& s, const QString& text);
};

using Handler = std::function<Reply(HandlerContext&, const QByteArray& payload)>;

class Dispatcher {
public:
    // The standard handler set of hbserver.
    static Dispatcher standard();

    void add(int32_t event, Handler handler);
    // The payload has the event's record size already. Unknown events and
    // events without a handler are refused with -2; events that need a
    // signed-in owner are refused with -4 before login.
    Reply dispatch(HandlerContext& ctx, int32_t event, const QByteArray& payload) const;

    // Served without a signed-in owner.
    static bool isPublicEvent(int32_t event);

private:
    QHash<int32_t, Handler> handlers_;
};

template <class Rec>
Reply listReply(int32_t event, Rec& r, const DatasetWriter* rows) {
    const bool any = rows && rows->rowCount() > 0;
    r.setErrCode(any ? 0 : 1);
    Reply reply = Reply::record(event, r);
    if (any) reply.trailer = datasetStream(*rows);
    return reply;
}

void registerSessionHandlers(Dispatcher& d);
void registerDeviceHandlers(Dispatcher& d);
void registerCallHandlers(Dispatcher& d);
void registerRuleHandlers(Dispatcher& d);
void registerLogHandlers(Dispatcher& d);
void registerAccountHandlers(Dispatcher& d);
void registerReportHandlers(Dispatcher& d);
void registerLookupHandlers(Dispatcher& d);
void registerStdRuleHandlers(Dispatcher& d);

}  // namespace hbs::server
