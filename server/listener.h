#pragma once
// Accepts connections and gives each a Session, all on one thread.
#include "dbworkers.h"
#include "loginguard.h"
#include "session.h"

#include <QHash>
#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <memory>

namespace hbs::server {
using namespace hbs::proto;

class Listener : public QObject {
    Q_OBJECT
public:
    Listener(const Dispatcher& dispatcher, Storage& db, const SessionLimits& limits = {},
             const GuardLimits& guard = {}, QObject* parent = nullptr);
    ~Listener() override;

    bool listen(const QHostAddress& address, quint16 port);
    QString errorString() const { return server_.errorString(); }
    QHostAddress address() const { return server_.serverAddress(); }
    quint16 port() const { return server_.serverPort(); }
    // Stops accepting and closes every connection.
    void close();
    int sessionCount() const { return int(sessions_.size()); }

private:
    void onNewConnection();

    QTcpServer server_;
    const Dispatcher& dispatcher_;
    Storage& db_;
    SessionLimits limits_;
    LoginGuard logins_;
    std::unique_ptr<DbWorkers> workers_;  // null: every request on this thread
    QSet<Session*> sessions_;
    QHash<QString, int> perAddress_;
    QSet<QString> refusedLogged_;  // addresses whose refusal is logged until one of theirs closes
    int nextId_ = 1;
};

}  // namespace hbs::server
