/*
 * Listener owns the QTcpServer and gives each accepted socket a Session with the next id from
 * nextId_, which starts at 1, and keeps every live Session in sessions_. A session's finished
 * signal takes it out of that set and deletes it later. close stops accepting and deletes whatever
 * sessions remain.
 */
#include "listener.h"

#include <QTcpSocket>

namespace hbs::server {
using namespace hbs::net;

Listener::Listener(const Dispatcher& dispatcher, Storage& db, const SessionLimits& limits, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), db_(db), limits_(limits) {
    connect(&server_, &QTcpServer::newConnection, this, &Listener::onNewConnection);
}

Listener::~Listener() { close(); }

bool Listener::listen(const QHostAddress& address, quint16 port) {
    // Up to 256 accepted connections may wait in the server's queue before onNewConnection takes
    // them.
    server_.setMaxPendingConnections(256);
    return server_.listen(address, port);
}

void Listener::close() {
    server_.close();
    // The set is copied and cleared before any delete, so a finished signal sent while a session
    // is destroyed finds nothing to remove and does not queue a second deletion.
    const auto all = sessions_;
    sessions_.clear();
    for (Session* s : all) delete s;
}

void Listener::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto* s = new Session(socket, nextId_++, dispatcher_, db_, limits_, this);
        sessions_.insert(s);
        // remove returns false for a session already taken out, so a repeated finished signal is
        // harmless. deleteLater is used because the signal comes from the session itself.
        connect(s, &Session::finished, this, [this](Session* done) {
            if (sessions_.remove(done)) done->deleteLater();
        });
    }
}

}  // namespace hbs::server
