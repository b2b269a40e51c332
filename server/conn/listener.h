#pragma once
// Accepts connections and gives each a Session, all on one thread.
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
    // What the device interface shares with this port: the database workers
    // (null when there are none) and the throttle of failed sign-ins.
    DbWorkers* workers() const { return workers_.get(); }
    const domain::LoginGuard& logins() const { return logins_; }

private:
    void onNewConnection();

    QTcpServer server_;
    const handlers::Dispatcher& dispatcher_;
    store::Store& db_;
    SessionLimits limits_;
    domain::LoginGuard logins_;
    std::unique_ptr<DbWorkers> workers_;  // null: every request on this thread
    QSet<Session*> sessions_;
    QHash<QString, int> perAddress_;
    QSet<QString> refusedLogged_;  // addresses whose refusal is logged until one of theirs closes
    int nextId_ = 1;
};

}  // namespace hbs::server::conn
