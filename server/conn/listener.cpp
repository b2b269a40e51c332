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
    byAddress_.clear();
    notSignedIn_ = 0;
    for (Session* s : all) delete s;
}

void Listener::refuse(QTcpSocket* socket, const QString& address, const QString& why) {
    if (!refusedLogged_.contains(address)) {
        refusedLogged_.insert(address);
        domain::serverlog::line(QStringLiteral("refusing connections from %1: %2").arg(address, why));
    }
    socket->abort();
    socket->deleteLater();
}

bool Listener::makeRoom(int mine, bool notSignedInOnly, const QString& forAddress) {
    QString largest;
    int most = 0;
    for (auto it = byAddress_.cbegin(); it != byAddress_.cend(); ++it) {
        const int n = notSignedInOnly ? it->notSignedIn : int(it->sessions.size());
        if (n > most) {
            most = n;
            largest = it.key();
        }
    }
    if (most <= mine + 1) return false;
    Session* idlest = nullptr;
    for (Session* s : byAddress_[largest].sessions) {
        if (notSignedInOnly && s->signedIn()) continue;
        if (!idlest || s->idleMs() > idlest->idleMs()) idlest = s;
    }
    if (!idlest) return false;
    idlest->evict(QStringLiteral("room made for %1: %2 holds %3 connections%4")
                      .arg(forAddress, largest)
                      .arg(most)
                      .arg(notSignedInOnly ? QStringLiteral(" not signed in") : QString()));
    return true;
}

void Listener::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const QString address = socket->peerAddress().toString();
        const auto found = byAddress_.constFind(address);
        const int fromAddress = found == byAddress_.cend() ? 0 : int(found->sessions.size());
        const int notSignedInFrom = found == byAddress_.cend() ? 0 : found->notSignedIn;
        if (fromAddress >= limits_.maxPerAddress) {
            refuse(socket, address, QStringLiteral("%1 connections open from it").arg(fromAddress));
            continue;
        }
        if (int(sessions_.size()) >= limits_.maxConnections && !makeRoom(fromAddress, false, address)) {
            refuse(socket, address, QStringLiteral("%1 connections open in all").arg(sessions_.size()));
            continue;
        }
        if (notSignedIn_ >= limits_.maxUnsigned && !makeRoom(notSignedInFrom, true, address)) {
            refuse(socket, address, QStringLiteral("%1 connections not signed in").arg(notSignedIn_));
            continue;
        }
        auto* s = new Session(socket, nextId_++, dispatcher_, db_, limits_, &logins_, workers_.get(), this);
        sessions_.insert(s);
        FromAddress& from = byAddress_[address];
        from.sessions.insert(s);
        ++from.notSignedIn;
        ++notSignedIn_;
        connect(s, &Session::signInChanged, this, &Listener::onSignInChanged);
        connect(s, &Session::finished, this, &Listener::onFinished);
    }
}

void Listener::onSignInChanged(Session* s) {
    if (!sessions_.contains(s)) return;
    const int delta = s->signedIn() ? -1 : 1;
    byAddress_[s->address()].notSignedIn += delta;
    notSignedIn_ += delta;
}

void Listener::onFinished(Session* done) {
    if (!sessions_.remove(done)) return;
    const QString from = done->address();
    auto it = byAddress_.find(from);
    if (it != byAddress_.end()) {
        it->sessions.remove(done);
        if (!done->signedIn()) {
            --it->notSignedIn;
            --notSignedIn_;
        }
        if (it->sessions.isEmpty()) byAddress_.erase(it);
    }
    refusedLogged_.remove(from);
    done->deleteLater();
}

}  // namespace hbs::server::conn
