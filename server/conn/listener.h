#pragma once
// Accepts connections and gives each a Session, all on one thread.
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

namespace hbs::server::conn {

class Listener : public QObject {
    Q_OBJECT
public:
    Listener(const handlers::Dispatcher& dispatcher, store::Store& db, const SessionLimits& limits = {},
             const domain::GuardLimits& guard = {}, QObject* parent = nullptr);
    ~Listener() override;

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return server_.errorString(); }
    QHostAddress address() const { return server_.serverAddress(); }
    quint16 port() const { return server_.serverPort(); }
    // Stops accepting and closes every connection.
    void close();
    int sessionCount() const { return int(sessions_.size()); }

private:
    struct FromAddress {
        QSet<Session*> sessions;
        int notSignedIn = 0;
    };
    void onNewConnection();
    // Closes the idlest connection (not signed in ones only, when asked) of
    // the address holding the most, when it holds more than `mine` + 1.
    bool makeRoom(int mine, bool notSignedInOnly, const QString& forAddress);
    void refuse(QTcpSocket* socket, const QString& address, const QString& why);
    void onSignInChanged(Session* s);
    void onFinished(Session* s);

    QTcpServer server_;
    const handlers::Dispatcher& dispatcher_;
    store::Store& db_;
    SessionLimits limits_;
    domain::LoginGuard logins_;
    std::unique_ptr<DbWorkers> workers_;  // null: every request on this thread
    QSet<Session*> sessions_;
    QHash<QString, FromAddress> byAddress_;
    int notSignedIn_ = 0;
    QSet<QString> refusedLogged_;  // addresses whose refusal is logged until one of theirs closes
    int nextId_ = 1;
};

}  // namespace hbs::server::conn
