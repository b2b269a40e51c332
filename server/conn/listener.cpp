/*
 * Accepts connections on one or more ports, counts each against the caps in admit before any
 * socket object exists, and turns it into a Session. A plain port wraps the descriptor at once; a
 * TLS port parks it in a FirstByte until a peek at its first byte picks a plain or TLS socket. The
 * counters move in one order: admit raises pending and not-signed-in, startSession moves the
 * connection from pending to sessions, and release (before a session) or onFinished (after) lowers
 * them again. Everything runs on one thread, so eviction and its bookkeeping happen synchronously.
 */
#include "conn/listener.h"

#include "conn/tls.h"
#include "domain/log.h"
#include "store/store.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hbs::server::conn {

using domain::serverlog::line;

// A listening port that hands each accepted descriptor to the listener
// before any socket object reads from it.
class Listener::Acceptor : public QTcpServer {
public:
    Acceptor(Listener* owner, PortMode mode) : owner_(owner), mode_(mode) {}

protected:
    // Overriding this keeps QTcpServer from making a socket of its own, so the raw descriptor
    // reaches onIncoming unread.
    void incomingConnection(qintptr fd) override { owner_->onIncoming(fd, mode_); }

private:
    Listener* owner_;
    PortMode mode_;
};

// A connection on a TLS port until its first byte shows what it speaks:
// peeked at on the descriptor, so the handshake's first record stays
// for the TLS socket to read.
class Listener::FirstByte : public QObject {
public:
    FirstByte(qintptr fd, QString address, QString peer, int ms)
        : fd_(fd), address_(std::move(address)), peer_(std::move(peer)), notifier_(fd, QSocketNotifier::Read) {
        since_.start();
        timer_.setSingleShot(true);
        timer_.start(ms);
    }
    // Unless take() was called, deleting the waiter (on timeout, refusal or close) also closes the
    // descriptor.
    ~FirstByte() override {
        if (fd_ >= 0) ::close(int(fd_));
    }
    // The descriptor, which the caller now owns.
    qintptr take() {
        // The notifier stops first so it cannot fire for a descriptor that another socket object
        // now owns.
        notifier_.setEnabled(false);
        return std::exchange(fd_, -1);
    }
    // 0: nothing yet; 1: closed or failed; 2: the byte is in `first`.
    int peek(char* first) const {
        // MSG_PEEK leaves the byte in the kernel for the socket that reads next; n == 0 is an
        // orderly close and falls through to 1.
        const ssize_t n = ::recv(int(fd_), first, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 1) return 2;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        return 1;
    }

    qintptr fd_;
    const QString address_;
    const QString peer_;
    QSocketNotifier notifier_;
    QTimer timer_;
    QElapsedTimer since_;
};

Listener::Listener(const handlers::Dispatcher& dispatcher, store::Store& db, const SessionLimits& limits,
                   const domain::GuardLimits& guard, QObject* parent)
    : QObject(parent), dispatcher_(dispatcher), db_(db), limits_(limits), logins_(guard) {
    const QString path = db.location();
    // Workers open their own connections by path, so a database with no path or held in memory
    // stays on this thread.
    if (limits_.dbWorkers > 0 && !path.isEmpty() && path != QLatin1String(":memory:"))
        workers_ = std::make_unique<DbWorkers>(path, limits_.dbWorkers);
}

Listener::~Listener() {
    close();
    // close() runs first, so every session that holds the raw workers pointer is gone before the
    // workers are.
    workers_.reset();
}

bool Listener::listen(const QHostAddress& address, quint16 port, PortMode mode) {
    if (mode != PortMode::Plain && (!tls_ || !tls_->loaded())) {
        error_ = QStringLiteral("no certificate for TLS");
        return false;
    }
    auto server = std::make_unique<Acceptor>(this, mode);
    server->setMaxPendingConnections(256);
    if (!server->listen(address, port)) {
        error_ = server->errorString();
        return false;
    }
    servers_.push_back(std::move(server));
    return true;
}

QHostAddress Listener::address() const { return servers_.empty() ? QHostAddress() : servers_.front()->serverAddress(); }

quint16 Listener::port(int index) const {
    return index < int(servers_.size()) ? servers_[size_t(index)]->serverPort() : 0;
}

void Listener::close() {
    for (auto& s : servers_) s->close();
    // The sets are cleared before deleting, so any handler reached during teardown finds nothing
    // to adjust.
    const auto all = sessions_;
    sessions_.clear();
    byAddress_.clear();
    pending_ = 0;
    notSignedIn_ = 0;
    for (Session* s : all) delete s;
    const auto waiting = waiting_;
    waiting_.clear();
    for (FirstByte* w : waiting) delete w;
}

// Example: mine = 2 and the largest address holds 5; 5 > 3, so one of its connections goes. With 3
// it would not, since the two addresses would only swap places.
bool Listener::makeRoom(int mine, bool notSignedInOnly, const QString& forAddress) {
    QString largest;
    int most = 0;
    for (auto it = byAddress_.cbegin(); it != byAddress_.cend(); ++it) {
        // Pending connections count toward the most but cannot be evicted; an address holding only
        // pending ones yields no idlest and false.
        const int n = notSignedInOnly ? it->notSignedIn : int(it->sessions.size()) + it->pending;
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
    // evict emits finished synchronously, so onFinished has lowered the counts before admit goes
    // on.
    idlest->evict(QStringLiteral("room made for %1: %2 holds %3 connections%4")
                      .arg(forAddress, largest)
                      .arg(most)
                      .arg(notSignedInOnly ? QStringLiteral(" not signed in") : QString()));
    return true;
}

bool Listener::admit(const QString& address) {
    auto mine = [this, &address] {
        const auto found = byAddress_.constFind(address);
        return found == byAddress_.cend() ? 0 : int(found->sessions.size()) + found->pending;
    };
    auto mineNotSignedIn = [this, &address] {
        const auto found = byAddress_.constFind(address);
        return found == byAddress_.cend() ? 0 : found->notSignedIn;
    };
    const int open = int(sessions_.size()) + pending_;
    QString why;
    // An address at its own cap is refused outright; only the caps in all try to make room, and
    // mine() is read again after each eviction.
    if (mine() >= limits_.maxPerAddress)
        why = QStringLiteral("%1 connections open from it").arg(mine());
    else if (open >= limits_.maxConnections && !makeRoom(mine(), false, address))
        why = QStringLiteral("%1 connections open in all").arg(open);
    else if (notSignedIn_ >= limits_.maxUnsigned && !makeRoom(mineNotSignedIn(), true, address))
        why = QStringLiteral("%1 connections not signed in").arg(notSignedIn_);
    if (!why.isEmpty()) {
        // The refusal is logged once per address; release and onFinished clear the entry when one
        // of its connections closes.
        if (!refusedLogged_.contains(address)) {
            refusedLogged_.insert(address);
            line(QStringLiteral("refusing connections from %1: %2").arg(address, why));
        }
        return false;
    }
    FromAddress& from = byAddress_[address];
    ++from.pending;
    ++from.notSignedIn;
    ++pending_;
    ++notSignedIn_;
    return true;
}

void Listener::release(const QString& address) {
    auto it = byAddress_.find(address);
    if (it == byAddress_.end()) return;
    --it->pending;
    --it->notSignedIn;
    --pending_;
    --notSignedIn_;
    if (it->sessions.isEmpty() && it->pending <= 0) byAddress_.erase(it);
    refusedLogged_.remove(address);
}

void Listener::onIncoming(qintptr fd, PortMode mode) {
    if (mode == PortMode::Plain) {
        auto* socket = new QTcpSocket;
        // The socket never took the descriptor, so it is closed here.
        if (!socket->setSocketDescriptor(fd)) {
            ::close(int(fd));
            delete socket;
            return;
        }
        const QString address = socket->peerAddress().toString();
        if (!admit(address)) {
            socket->abort();
            delete socket;
            return;
        }
        startSession(socket, limits_.signInMs, address);
        return;
    }
    // No socket exists yet on a TLS port, so the peer is read from the descriptor itself.
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    QHostAddress from;
    quint16 fromPort = 0;
    if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &len) == 0) {
        from.setAddress(reinterpret_cast<const sockaddr*>(&peer));
        bool v4 = false;
        const quint32 mapped = from.toIPv4Address(&v4);  // as the sockets name it
        // An IPv4-mapped address becomes plain IPv4, so the byAddress_ key matches the one a plain
        // port's socket reports.
        if (v4) from.setAddress(mapped);
        fromPort = ntohs(peer.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&peer)->sin_port);
    }
    const QString address = from.toString();
    if (!admit(address)) {
        ::close(int(fd));
        return;
    }
    // The wait for the first byte is timed with the full sign-in time; whatever it uses is taken
    // off the session's sign-in time later.
    auto* w = new FirstByte(fd, address, QStringLiteral("%1:%2").arg(address).arg(fromPort), limits_.signInMs);
    waiting_.insert(w);
    // For a connection admitted but ending before it is a session: release undoes admit, and
    // deleteLater is needed because this runs inside the waiter's own signals.
    auto finish = [this, w] {
        waiting_.remove(w);
        release(w->address_);
        w->deleteLater();
    };
    connect(&w->timer_, &QTimer::timeout, this, [w, finish, ms = limits_.signInMs] {
        line(QStringLiteral("[%1] closing connection: nothing sent within %2 s").arg(w->peer_).arg(ms / 1000.0));
        finish();
    });
    connect(&w->notifier_, &QSocketNotifier::activated, this, [this, w, mode, finish] {
        char first = 0;
        const int seen = w->peek(&first);
        // Nothing readable yet: the notifier fires again when data arrives.
        if (seen == 0) return;
        if (seen == 1) return finish();
        const bool tls = first == TlsHandshakeByte;
        if (!tls && mode == PortMode::TlsOnly) {
            line(QStringLiteral("[%1] refusing a plain connection: this port requires TLS").arg(w->peer_));
            return finish();
        }
        // Example: a 10000 ms sign-in time with 3000 ms spent here leaves 7000; at least 1 ms
        // keeps the session's timer positive.
        const int left = qMax(1, limits_.signInMs - int(w->since_.elapsed()));
        const QString address = w->address_;
        waiting_.remove(w);
        // Taking the descriptor before deleteLater keeps the waiter's destructor from closing it.
        const qintptr fd = w->take();
        w->deleteLater();
        QTcpSocket* socket = tls ? new QSslSocket : new QTcpSocket;
        if (!socket->setSocketDescriptor(fd)) {
            ::close(int(fd));
            delete socket;
            // Admitted but never a session, so its counts go back here.
            release(address);
            return;
        }
        if (tls) {
            auto* ssl = static_cast<QSslSocket*>(socket);
            ssl->setSslConfiguration(tls_->configuration());
            // The handshake's first record was only peeked, so the TLS socket reads it whole.
            ssl->startServerEncryption();
        }
        startSession(socket, left, address);
    });
}

void Listener::startSession(QTcpSocket* socket, int signInMsLeft, const QString& address) {
    SessionLimits limits = limits_;
    // A session started from a TLS port gets only what is left of the sign-in time.
    limits.signInMs = signInMsLeft;
    auto* s = new Session(socket, nextId_++, dispatcher_, db_, limits, &logins_, workers_.get(), this);
    sessions_.insert(s);
    FromAddress& from = byAddress_[address];
    --from.pending;
    --pending_;
    from.sessions.insert(s);  // still counted as not signed in
    // The admission address is captured so every later adjustment uses the same byAddress_ key.
    connect(s, &Session::signInChanged, this, [this, address](Session* changed) { onSignInChanged(changed, address); });
    connect(s, &Session::finished, this, [this, address](Session* done) { onFinished(done, address); });
}

void Listener::onSignInChanged(Session* s, const QString& address) {
    if (!sessions_.contains(s)) return;
    // Session emits this only on a real change, so each signal is exactly one step either way.
    const int delta = s->signedIn() ? -1 : 1;
    byAddress_[address].notSignedIn += delta;
    notSignedIn_ += delta;
}

void Listener::onFinished(Session* done, const QString& address) {
    // A session already dropped by close() is ignored, so nothing is counted down twice.
    if (!sessions_.remove(done)) return;
    auto it = byAddress_.find(address);
    if (it != byAddress_.end()) {
        it->sessions.remove(done);
        // onDisconnected signs out before emitting finished, so a signed-in session was counted
        // back as not signed in just before this and is uncounted here.
        if (!done->signedIn()) {
            --it->notSignedIn;
            --notSignedIn_;
        }
        if (it->sessions.isEmpty() && it->pending <= 0) byAddress_.erase(it);
    }
    refusedLogged_.remove(address);
    // Deferred because this runs inside the session's own finished signal.
    done->deleteLater();
}

}  // namespace hbs::server::conn
