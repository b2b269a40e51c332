#pragma once
// Accepts connections and gives each a Session, all on one thread.
//
// A port may serve the protocol in the clear, encrypted (TLS), or both: on a
// port with TLS the first byte a client sends tells a TLS handshake from a
// plain packet before any socket object reads it. From its acceptance a
// connection counts against the caps, and the time it takes to say which it
// is and to finish its handshake counts against the sign-in time limit.
//
// The connections are capped in all, per client address (a small share of
// all) and, lower, those not signed in. A connection beyond a cap of all
// makes room when its address holds fewer than the address holding the
// most: that address's idlest connection is closed. So a few addresses
// cannot keep another from connecting; an address at its own cap is refused.
#include "conn/dbworkers.h"
#include "conn/session.h"
#include "domain/loginguard.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <memory>
#include <vector>

namespace hbs::server::conn {

class TlsCredentials;

// What a port speaks.
enum class PortMode {
    Plain,    // the protocol in the clear only
    Either,   // TLS or the clear, told by the first byte
    TlsOnly,  // TLS only: a plain client is refused and logged
};

class Listener : public QObject {
    Q_OBJECT
public:
    Listener(const handlers::Dispatcher& dispatcher, store::Store& db, const SessionLimits& limits = {},
             const domain::GuardLimits& guard = {}, QObject* parent = nullptr);
    ~Listener() override;

    // The certificate and key of the ports with TLS (not owned; set before listen).
    void setTls(const TlsCredentials* tls) { tls_ = tls; }

    // Opens one more port; the first one opened is the main one.
    bool listen(const QHostAddress& address, quint16 port, PortMode mode = PortMode::Plain);
    QString errorString() const { return error_; }
    QHostAddress address() const;
    quint16 port() const { return port(0); }
    quint16 port(int index) const;
    // Stops accepting and closes every connection.
    void close();
    int sessionCount() const { return int(sessions_.size()); }
    // What the device interface shares with this port: the database workers
    // (null when there are none) and the throttle of failed sign-ins.
    DbWorkers* workers() const { return workers_.get(); }
    const domain::LoginGuard& logins() const { return logins_; }

private:
    class Acceptor;
    class FirstByte;
    // The connections of one client address: its sessions, those accepted
    // that are not sessions yet (waiting for their first byte), and how many
    // of both have not signed in.
    struct FromAddress {
        QSet<Session*> sessions;
        int pending = 0;
        int notSignedIn = 0;
    };
    void onIncoming(qintptr fd, PortMode mode);
    // Counts a new connection from `address` against the caps, making room
    // where the caps allow; false (logged) when a cap is full.
    bool admit(const QString& address);
    // An admitted connection that closed before it became a session.
    void release(const QString& address);
    void startSession(QTcpSocket* socket, int signInMsLeft, const QString& address);
    // Closes the idlest connection (not signed in ones only, when asked) of
    // the address holding the most, when it holds more than `mine` + 1.
    bool makeRoom(int mine, bool notSignedInOnly, const QString& forAddress);
    void onSignInChanged(Session* s, const QString& address);
    void onFinished(Session* s, const QString& address);

    std::vector<std::unique_ptr<Acceptor>> servers_;
    QString error_;
    const TlsCredentials* tls_ = nullptr;
    const handlers::Dispatcher& dispatcher_;
    store::Store& db_;
    SessionLimits limits_;
    domain::LoginGuard logins_;
    std::unique_ptr<DbWorkers> workers_;  // null: every request on this thread
    QSet<Session*> sessions_;
    QSet<FirstByte*> waiting_;  // connections on a TLS port whose first byte has not come
    QHash<QString, FromAddress> byAddress_;
    int pending_ = 0;      // admitted, not yet a session
    int notSignedIn_ = 0;  // sessions and pending ones not signed in
    QSet<QString> refusedLogged_;  // addresses whose refusal is logged until one of theirs closes
    int nextId_ = 1;
};

}  // namespace hbs::server::conn
