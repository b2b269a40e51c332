#include "conn/listener.h"

#include "domain/log.h"
#include "store/store.h"

#include <QTcpSocket>

namespace hbs::server::conn {

Listener::Listener(const handlers::Dispatcher& dispatcher, store::Store& db, const SessionLimits& limits,
                   const domain::GuardLimits& guard, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), db_(db), limits_(limits), logins_(guard) {
    connect(&server_, &QTcpServer::newConnection, this, &Listener::onNewConnection);
    const QString path = db.location();
    if (limits_.dbWorkers > 0 && !path.isEmpty() && path != QLatin1String(":memory:"))
        workers_ = std::make_unique<DbWorkers>(path, limits_.dbWorkers);
}

Listener::~Listener() {
    close();
    workers_.reset();
}

bool Listener::listen(const QHostAddress& address, quint16 port) {
    server_.setMaxPendingConnections(256);
    return server_.listen(address, port);
}

void Listener::close() {
    server_.close();
    const auto all = sessions_;
    sessions_.clear();
    perAddress_.clear();
    for (Session* s : all) delete s;
}

void Listener::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        int& fromAddress = perAddress_[address];
        const bool tooMany = int(sessions_.size()) >= limits_.maxConnections;
        if (tooMany || fromAddress >= limits_.maxPerAddress) {
            if (fromAddress == 0) perAddress_.remove(address);
            if (!refusedLogged_.contains(address)) {
                refusedLogged_.insert(address);
                domain::serverlog::line(QStringLiteral("refusing connections from %1: %2")
                                    .arg(address,
                                         tooMany ? QStringLiteral("%1 connections open in all").arg(sessions_.size())
                                                 : QStringLiteral("%1 connections open from it").arg(fromAddress)));
            }
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++fromAddress;
        auto* s = new Session(socket, nextId_++, dispatcher_, db_, limits_, &logins_, workers_.get(), this);
        sessions_.insert(s);
        connect(s, &Session::finished, this, [this](Session* done) {
            if (!sessions_.remove(done)) return;
            const QString from = done->address();
            if (--perAddress_[from] <= 0) perAddress_.remove(from);
            refusedLogged_.remove(from);
            done->deleteLater();
        });
    }
}

}  // namespace hbs::server::conn
