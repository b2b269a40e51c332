#pragma once
// One client connection: the frame reader, the replies, the time limits.
// The socket is a QSslSocket for an encrypted connection; its handshake
// runs under the same time limits as the packets that follow.
//
// The reader keeps partial state between readyRead signals: the 9-byte
// header, then the payload. It holds at most one packet; the socket's own
// buffer is capped at one packet too, so a fast sender is held back by TCP.
// While the replies a client has not read pile up beyond a limit, nothing
// more is read from it.
//
// Requests of a signed-in client and logins run on the database workers;
// the other public ones (hello, disconnect, sign-up) run here, on the event
// loop thread. One request of a connection is handled at a time, so its
// replies go out in the order of its requests.
#include "handlers/dispatch.h"
#include "protocol/frame.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QSslSocket;
class QTcpSocket;

namespace hbs::server::domain {
class LoginGuard;
}

namespace hbs::server::conn {

struct SessionLimits {
    int packetMs = 30 * 1000;            // a packet must complete within this
    int idleMs = 60 * 60 * 1000;         // no packet for this long: closed
    int closeMs = 5 * 1000;              // a closing connection that does not drain is aborted
    int signInMs = 60 * 1000;            // a connection not signed in by then is closed
    int maxConnections = 4096;           // open connections in all
    int maxPerAddress = 256;             // open connections from one client address (a small share of all)
    int maxUnsigned = 1024;              // connections not signed in, all addresses
    qint64 writeBacklog = 64 * 1024;     // unread replies beyond this stop the reading
    int dbWorkers = 2;                   // threads for the requests of signed-in clients; 0: none
};

class DbWorkers;

class Session : public QObject {
    Q_OBJECT
public:
    Session(QTcpSocket* socket, int id, const handlers::Dispatcher& dispatcher, store::Store& db,
            const SessionLimits& limits, domain::LoginGuard* logins = nullptr, DbWorkers* workers = nullptr,
            QObject* parent = nullptr);
    QString address() const { return state_.address; }
    bool signedIn() const { return state_.loggedIn; }
    // How long the connection has waited for its client (0 while a reply is
    // being made or sent).
    qint64 idleMs() const;
    // Closes the connection at once, to make room; finished() follows.
    void evict(const QString& reason);
    ~Session() override;

signals:
    // The connection signed in or out.
    void signInChanged(Session* self);

    void finished(Session* self);

private:
    static constexpr int HeaderSize = proto::frame::HeaderSize;
    static constexpr int TlsReadBuffer = 32 * 1024;

    void process();
    void readPackets();
    void awaitRest();
    void handlePacket();
    void deliver(handlers::Reply reply);
    void finishWork(handlers::Reply reply);
    void send(const handlers::Reply& reply);
    void writePacket(int32_t event, const QByteArray& payload);
    void pumpOut();
    // The steps of a reply's job: its work in the queue of password checks,
    // what it must record with a database connection, then its reply here.
    void runJob(std::shared_ptr<handlers::Job> job);
    static void recordThenReply(const std::shared_ptr<handlers::Job>& job, const QPointer<Session>& self,
                                DbWorkers* workers, store::Store& db, const handlers::SessionState& state);
    void finishJob(const std::shared_ptr<handlers::Job>& job);
    void finishRefused(const handlers::Reply& reply);
    // Who is signed in; the account's count of connections follows.
    void setSignedIn(bool loggedIn, int32_t ownerId);
    void closeWith(const QString& reason);
    void onTimeout();
    void onSignInTimeout();
    void onDisconnected();
    void resetPacket();

    QTcpSocket* socket_;
    QSslSocket* tls_ = nullptr;  // the same socket when the connection is encrypted
    const handlers::Dispatcher& dispatcher_;
    store::Store& db_;
    SessionLimits limits_;
    handlers::SessionState state_;
    QString network_;  // the client's network, its turn on the database workers
    QTimer timer_;                   // a packet's time, the idle time, or the closing time
    bool packetTimer_ = false;       // timer_ counts the time of a packet begun
    QElapsedTimer sinceLastPacket_;
    QTimer signInTimer_;
    domain::LoginGuard* logins_;
    DbWorkers* workers_;

    uint8_t header_[HeaderSize] = {};
    int headerHave_ = 0;
    int32_t event_ = 0;
    int32_t length_ = 0;
    QByteArray payload_;
    int payloadHave_ = 0;

    // A list's stream, written as the socket drains rather than all at once.
    QByteArray pendingOut_;
    qsizetype pendingPos_ = 0;

    bool busy_ = false;     // a reply is being computed off the event loop
    bool rerunQueued_ = false;  // process() is to run again on the loop's next round
    bool closing_ = false;
    bool done_ = false;
};

}  // namespace hbs::server::conn
