#pragma once
// What the handlers give the connection: the reply to send, and the work a
// reply must wait for.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace hbs::server::store {
class Store;
}

namespace hbs::server::handlers {

// What the server knows about one connection.
struct SessionState {
    int id = 0;       // connection number, for the log
    QString peer;     // address:port, for the log
    QString address;  // the client's address, for the limits per address
    bool loggedIn = false;
    int32_t ownerId = 0;
};

// A change of who is signed in on a connection, made on the event loop
// thread as the reply goes, with the line that logs it.
struct SignInChange {
    bool loggedIn = false;
    int32_t ownerId = 0;
    QString logLine;
};

class Job;

struct Reply {
    int32_t event = 0;   // the request's event, or a refusal code (results.h)
    QByteArray payload;  // the record (full size), empty for a refusal
    QByteArray trailer;  // sent right after the packet (a list's dataset stream)
    bool closeAfter = false;
    std::optional<SignInChange> signIn;
    // Work too slow for the thread that read the request: when set, the
    // connection runs its steps and sends the reply the job makes in place
    // of this one.
    std::shared_ptr<Job> job;

    static Reply refuse(int32_t code) {
        Reply r;
        r.event = code;
        return r;
    }
};

// Work a reply waits for (a password hash or check, a mail). The connection
// runs the steps in order, each on the thread that suits it, and sends the
// reply last; no two steps run at once.
class Job {
public:
    virtual ~Job() = default;
    // Off the event loop, in the queue of password checks; not with the
    // connection's database (work that needs one opens its own).
    virtual void work() = 0;
    // Whether record() has anything to write.
    virtual bool needsRecord() const { return false; }
    // With a database connection, after work() and before the reply goes,
    // even when the connection has closed meanwhile.
    virtual void record(store::Store&) {}
    // On the event loop thread: the reply to send.
    virtual Reply reply() = 0;
    // Sent at once instead of running the job when the queue of such work is full.
    virtual Reply whenQueueFull() = 0;
};

}  // namespace hbs::server::handlers
