/*
 * Serves the device interface on its own port. A QTcpServer subclass applies per-address and total
 * connection limits before a socket reaches the HTTP server. A Connection object per socket tracks
 * its one timer, the bytes read and the requests queued. Each request is routed, then answered in
 * one of three ways: at once, on the event loop with the main store, or on the DbWorkers pool,
 * whose answer is posted back to this thread. On the pool, a decided call goes through the
 * CallWriter before it is answered. A connection answers one request at a time, in the order the
 * requests arrived.
 */
#include "conn/devicelistener.h"

#include "conn/callwriter.h"
#include "conn/dbworkers.h"
#include "conn/tls.h"
#include "domain/log.h"
#include "domain/loginguard.h"
#include "handlers/deviceapi.h"
#include "protocol/clock.h"
#include "store/store.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSet>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <deque>

namespace hbs::server::conn {

namespace device = handlers::device;
using domain::serverlog::line;

namespace {

// Gives the method's text for log lines and for the request passed to the handlers; methods not
// listed become UNKNOWN.
QByteArray methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    default: return "UNKNOWN";
    }
}

// Statuses not listed get the reason "Error"; only the status line uses it.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// The whole of an answer, for the socket itself (the responder writes it
// in many small pieces).
QByteArray httpAnswer(const device::Answer& a, bool close) {
    // Content-Length is the byte size of the JSON body, which lets the client keep the connection
    // open for its next request.
    const QByteArray body = a.json();
    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reasonPhrase(a.status) +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n";
    // Extra headers from the answer, such as Retry-After, go after the fixed ones.
    for (const auto& [name, value] : a.headers) out += name + ": " + value + "\r\n";
    if (close) out += "Connection: close\r\n";
    return out + "\r\n" + body;
}

// The answer to a request with `db` (null: no connection to the database);
// a decided call is logged unless `unlogged` takes it.
device::Answer work(store::Store* db, const domain::LoginGuard& guard, const device::Request& request,
                    const device::Work& w, const QDateTime& now, std::optional<store::Calls::OwnedCall>* unlogged) {
    // Without a connection the answer is 503, and storage is never touched.
    if (!db) return device::refusal(503, QStringLiteral("no database connection"));
    try {
        return device::answer(*db, guard, request, w, now, unlogged);
    } catch (const store::StorageError& e) {
        // A storage failure becomes a 503 for this request alone and is logged with the peer,
        // method and path.
        line(QStringLiteral("[device %1] %2 %3 answered 503: %4")
                 .arg(request.peer, QString::fromLatin1(request.method), request.path, QString::fromUtf8(e.what())));
        return device::refusal(503, QStringLiteral("database failure"));
    }
}

}  // namespace

// One connection: its timer, what its request has brought so far, and the
// requests read while the answer to an earlier one is being worked out.
struct DeviceListener::Connection : QObject {
    // A request as read from the HTTP server, kept until the answers before it are sent.
    struct Queued {
        device::Request request;
        bool call = false;  // to /v1/calls
        bool close = false;
    };
    // Child of its socket, so it is destroyed with the socket, and the lambdas that use it as
    // their context go with it.
    explicit Connection(QTcpSocket* s) : QObject(s), socket(s) { timer.setSingleShot(true); }

    QTcpSocket* socket;
    QString address;
    QString peer;
    QTimer timer;
    QElapsedTimer age;        // since it was accepted
    QElapsedTimer active;     // since the last bytes in or out
    bool call = false;        // the request being answered is a call
    qint64 received = 0;     // bytes of the request being read
    bool inRequest = false;  // a request has begun and is not complete
    bool handshaking = false;  // TLS: not encrypted yet
    bool unit = false;         // a unit's call has been answered: idle as long as the main port's sessions
    bool busy = false;       // the answer to a request is being worked out
    bool closing = false;    // answered for the last time: what comes is dropped
    std::deque<Queued> waiting;
};

// Accepts connections within the limits, before the HTTP server sees them.
class DeviceListener::Tcp : public QTcpServer {
public:
    // The owner decides about every socket accepted here.
    explicit Tcp(DeviceListener* owner) : owner_(owner) {}
    using QTcpServer::addPendingConnection;

protected:
    // With TLS configured, each socket is a QSslSocket so that the handshake can start in
    // accepted().
    void incomingConnection(qintptr descriptor) override {
        auto* socket = owner_->tls_ ? new QSslSocket(this) : new QTcpSocket(this);
        // A descriptor that cannot be taken is dropped before anything is counted.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        owner_->accepted(socket);
    }

private:
    DeviceListener* owner_;
};

class DeviceListener::Http : public QAbstractHttpServer {
public:
    explicit Http(DeviceListener* owner) : owner_(owner) {}

    // Reads the request's parts that the answer needs; the request is then
    // answered in turn.
    bool handleRequest(const QHttpServerRequest& r, QTcpSocket* socket) override {
        // A socket not in the map, or one that is closing, gets nothing; returning true keeps
        // missingHandler from being called.
        Connection* c = owner_->connections_.value(socket);
        if (!c || c->closing) return true;
        // The request is complete, so the byte count starts again for the next one.
        c->inRequest = false;
        c->received = 0;
        // When nothing is being worked out, the timer goes from the request limit back to the idle
        // or sign-in limit; when busy, the timer only re-arms itself.
        if (!c->busy) owner_->waitIdle(c);
        Connection::Queued q;
        q.request.path = r.url().path();
        // An exact path match; only these requests can make the connection a unit's.
        q.call = q.request.path == QLatin1String("/v1/calls");
        q.request.method = methodName(r.method());
        q.request.authorization = r.value("authorization");
        q.request.contentType = r.value("content-type");
        q.request.body = r.body();
        q.request.address = c->address;
        q.request.peer = c->peer;
        // Compared after trimming and lowering, so "Close" and " close " both end the connection
        // after the answer.
        q.close = r.value("connection").trimmed().toLower() == "close";
        c->waiting.push_back(std::move(q));
        // Starts the request unless an earlier one is still being answered.
        owner_->next(c);
        return true;
    }
    // Routing is done in next(), so there is nothing to answer here.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    DeviceListener* owner_;
};

DeviceListener::DeviceListener(store::Store& db, DbWorkers* workers, const domain::LoginGuard& guard,
                               const SessionLimits& limits, QObject* parent)
    : QObject(parent), db_(db), workers_(workers), guard_(guard), limits_(limits), http_(std::make_unique<Http>(this)) {
    // The writer is only needed with workers: on the inline path work() gets no `unlogged`.
    if (workers_) writer_ = std::make_shared<CallWriter>(db.location());
}

DeviceListener::~DeviceListener() { close(); }

bool DeviceListener::listen(const QHostAddress& address, quint16 port) {
    tcp_ = new Tcp(this);
    // At most 256 accepted sockets wait for the HTTP server to take them.
    tcp_->setMaxPendingConnections(256);
    if (!tcp_->listen(address, port)) return false;
    // From here the HTTP server reads the sockets that accepted() adds as pending.
    http_->bind(tcp_);  // the HTTP server takes it over
    return true;
}

QString DeviceListener::errorString() const { return tcp_ ? tcp_->errorString() : QString(); }
QHostAddress DeviceListener::address() const { return tcp_ ? tcp_->serverAddress() : QHostAddress(); }
quint16 DeviceListener::port() const { return tcp_ ? tcp_->serverPort() : 0; }

void DeviceListener::close() {
    // Stops new connections before the HTTP server, and with it the sockets, is destroyed.
    if (tcp_) tcp_->close();
    // The sockets are the TCP server's children; the HTTP server owns it.
    http_.reset();
    // The accessors then return empty values.
    tcp_ = nullptr;
}

void DeviceListener::accepted(QTcpSocket* socket) {
    const QString address = socket->peerAddress().toString();
    const QString peer = QStringLiteral("%1:%2").arg(address).arg(socket->peerPort());
    // The reference adds an entry at 0 for a new address; a refusal removes that entry again.
    int& fromAddress = perAddress_[address];
    auto* ssl = qobject_cast<QSslSocket*>(socket);
    QString why;
    // The per-address limit comes first. The total limit refuses only when makeRoom cannot close a
    // connection elsewhere.
    if (fromAddress >= limits_.maxPerAddress)
        why = QStringLiteral("%1 connections open from %2").arg(fromAddress).arg(address);
    else if (open_ >= limits_.maxConnections && !makeRoom(fromAddress, address))
        why = QStringLiteral("%1 connections open in all").arg(open_);
    if (!why.isEmpty()) {
        line(QStringLiteral("[device %1] connection refused: %2").arg(peer, why));
        if (fromAddress == 0) perAddress_.remove(address);
        if (ssl) {
            // No handshake for a refusal: under a flood that would cost most.
            socket->abort();
            socket->deleteLater();
            return;
        }
        // A plain connection is told why with a 503 and Connection: close.
        socket->write(httpAnswer(device::refusal(503, QStringLiteral("too many connections")), true));
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // If the peer does not close within closeMs, the socket is aborted, and deleteLater then
        // runs on disconnected.
        QTimer::singleShot(limits_.closeMs, socket, [socket] { socket->abort(); });
        return;
    }
    // Both counts go down in the destroyed handler below, whichever way the socket ends.
    ++fromAddress;
    ++open_;
    // Bounds the socket's read buffer to twice the largest request allowed.
    socket->setReadBufferSize(2 * device::MaxRequestBytes);
    // Turns off Nagle's algorithm so small answers leave at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto* c = new Connection(socket);
    c->address = address;
    c->peer = peer;
    c->age.start();
    c->active.start();
    connections_.insert(socket, c);
    // Tied to the socket's destruction, so every way of closing undoes the counts once.
    connect(socket, &QObject::destroyed, this, [this, socket, address] {
        connections_.remove(socket);
        --open_;
        if (--perAddress_[address] <= 0) perAddress_.remove(address);
    });
    // Before the HTTP server's own handler: counts what the request brings.
    connect(socket, &QTcpSocket::readyRead, c, [this, c] {
        if (c->closing) {
            // Ends any read transaction left open so that readAll really discards the bytes.
            if (c->socket->isTransactionStarted()) c->socket->commitTransaction();
            c->socket->readAll();
            return;
        }
        c->active.restart();
        // The first bytes of a request start the request limit, unless an earlier answer is still
        // being worked out.
        if (!c->inRequest) {
            c->inRequest = true;
            c->received = 0;
            if (!c->busy) c->timer.start(limits_.packetMs);
        }
        // Counts the bytes of this request: with three reads of 4000 bytes, received is 12000 once
        // MaxRequestBytes is passed, if that limit is below 12000.
        c->received += c->socket->bytesAvailable();
        if (c->received > device::MaxRequestBytes)
            refuse(c, 413, QStringLiteral("a request may have at most %1 bytes").arg(device::MaxRequestBytes));
    });
    // The one timer serves every limit, checked in this order: the close grace, the handshake, a
    // pending answer, a slow request, then idleness.
    connect(&c->timer, &QTimer::timeout, c, [this, c] {
        // The close grace has run out, so the socket is cut.
        if (c->closing) return c->socket->abort();
        if (c->handshaking) {
            line(QStringLiteral("[device %1] closing connection: TLS handshake not completed within %2 s")
                     .arg(c->peer)
                     .arg(limits_.packetMs / 1000.0));
            return c->socket->abort();
        }
        // The answer is not ready yet, so the connection is kept and the limit is re-armed.
        if (c->busy) return c->timer.start(limits_.packetMs);
        if (c->inRequest)
            return refuse(c, 408,
                          QStringLiteral("the request was not completed within %1 s").arg(limits_.packetMs / 1000.0));
        // Closes gently: the peer gets closeMs to close its side before the first branch aborts
        // the socket.
        line(c->unit ? QStringLiteral("[device %1] closing connection: idle for %2 s").arg(c->peer).arg(limits_.idleMs / 1000.0)
                     : QStringLiteral("[device %1] closing connection: no call answered within %2 s")
                           .arg(c->peer)
                           .arg(limits_.signInMs / 1000.0));
        c->closing = true;
        c->timer.start(limits_.closeMs);
        c->socket->disconnectFromHost();
    });
    if (ssl) {
        // The handshake is given the time of one request.
        c->handshaking = true;
        // Once encrypted, the idle or sign-in limit replaces the handshake limit, unless a request
        // has already begun.
        connect(ssl, &QSslSocket::encrypted, c, [this, c] {
            c->handshaking = false;
            if (!c->inRequest && !c->busy) waitIdle(c);
        });
        // Only failures during the handshake close the connection here.
        connect(ssl, &QSslSocket::errorOccurred, c, [c, ssl] {
            if (!c->handshaking || c->closing) return;
            line(QStringLiteral("[device %1] TLS handshake failed: %2").arg(c->peer, ssl->errorString()));
            c->closing = true;
            ssl->abort();
        });
        ssl->setSslConfiguration(tls_->configuration());
        ssl->startServerEncryption();
        // The handshake gets packetMs, after which the timer aborts the socket.
        c->timer.start(limits_.packetMs);
    } else {
        waitIdle(c);
    }
    // Only sockets that were let in reach the HTTP server.
    tcp_->addPendingConnection(socket);
}

void DeviceListener::refuse(Connection* c, int status, const QString& why) {
    line(QStringLiteral("[device %1] closing connection with %2: %3").arg(c->peer).arg(status).arg(why));
    c->closing = true;
    // Queued requests are dropped, and handleRequest ignores any more because closing is set.
    c->waiting.clear();
    // The HTTP server reads no more of this connection.
    QObject::disconnect(c->socket, &QTcpSocket::readyRead, http_.get(), nullptr);
    // While an answer is being worked out nothing is written now; finish() then drops that answer
    // because closing is set.
    if (!c->busy) c->socket->write(httpAnswer(device::refusal(status, why), true));
    c->socket->disconnectFromHost();
    // The peer has closeMs to close before the timer aborts the socket.
    c->timer.start(limits_.closeMs);
}

void DeviceListener::next(Connection* c) {
    if (c->busy || c->closing || c->waiting.empty()) return;
    Connection::Queued q = std::move(c->waiting.front());
    c->waiting.pop_front();
    // Taken once, so routing and working use the same time.
    const QDateTime now = proto::nowWithLocalOffsetFixed();
    device::Routed routed = device::route(q.request, now);
    c->call = q.call;
    // Routing can answer without storage; that answer is sent at once.
    if (routed.answer) return finish(c, *routed.answer, q.close);
    c->busy = true;
    const bool close = q.close;
    // Without workers the answer is worked out on the event loop with the shared store, which
    // blocks this thread until it is done.
    if (!workers_) {
        device::Answer a = work(&db_, guard_, q.request, routed.work, now, nullptr);
        db_.release();
        c->busy = false;
        return finish(c, a, close);
    }
    // Either the connection or the listener may be gone when the answer comes back.
    QPointer<QTcpSocket> socket(c->socket);
    QPointer<DeviceListener> owner(this);
    // Back on this thread, to the connection if it is still there.
    auto reply = [owner, socket, close](device::Answer a) {
        // Called from a worker or the writer thread; the lambda runs on the application's thread,
        // where the connections live.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [owner, socket, a = std::move(a), close] {
            if (!owner || !socket) return;
            Connection* c = owner->connections_.value(socket);
            // The socket still exists but is no longer in the map, so there is nothing to answer.
            if (!c) return;
            c->busy = false;
            owner->finish(c, a, close);
        });
    };
    // Jobs are fair between the address's networks, so one busy network waits behind itself.
    workers_->post(domain::networkOf(q.request.address),
                   [guard = &guard_, request = q.request, w = routed.work, now, reply, writer = writer_](store::Store* db) {
                       std::optional<store::Calls::OwnedCall> unlogged;
                       device::Answer a = work(db, *guard, request, w, now, &unlogged);
                       // Nothing to log: the answer goes back straight away.
                       if (!unlogged) return reply(std::move(a));
                       // Answered once the call is in the log.
                       const bool queued = writer->log(unlogged->ownerId, std::move(unlogged->call),
                                                       [a, reply, peer = request.peer](int32_t logId) mutable {
                                                           // The call was decided but not logged, so the client
                                                           // gets 503 rather than an answer without a log id.
                                                           if (!logId) {
                                                               line(QStringLiteral("[device %1] call answered 503: "
                                                                                   "it could not be logged")
                                                                        .arg(peer));
                                                               return reply(device::refusal(
                                                                   503, QStringLiteral("database failure")));
                                                           }
                                                           device::setLogId(a, logId);
                                                           reply(std::move(a));
                                                       });
                       // The writer's queue was full and `done` will never run, so the reply is
                       // made here, with a one-second Retry-After.
                       if (!queued) {
                           line(QStringLiteral("[device %1] call answered 503: %2 calls wait to be logged")
                                    .arg(request.peer)
                                    .arg(CallWriter::MaxWaiting));
                           device::Answer busy = device::refusal(503, QStringLiteral("too many calls at once"));
                           busy.headers.emplaceBack("Retry-After", "1");
                           reply(std::move(busy));
                       }
                   });
}

// With signInMs 30000 and a connection 12000 ms old, the wait is 18000 ms; past 30000 ms it is 1
// ms, so the timer fires at once.
void DeviceListener::waitIdle(Connection* c) {
    // Until a unit's call is answered on it, a connection has what is left
    // of the time a main port's connection has to sign in.
    c->timer.start(c->unit ? limits_.idleMs : int(qMax<qint64>(1, limits_.signInMs - c->age.elapsed())));
}

// Closes an idle connection from the address holding the most connections, to let in one from an
// address holding `mine`.
bool DeviceListener::makeRoom(int mine, const QString& forAddress) {
    QString largest;
    int most = 0;
    for (auto it = perAddress_.cbegin(); it != perAddress_.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            largest = it.key();
        }
    }
    // Only an address with at least two more connections gives way: with mine 3, an address
    // holding 5 loses one, but one holding 4 does not.
    if (most <= mine + 1) return false;
    Connection* idlest = nullptr;
    for (Connection* c : std::as_const(connections_)) {
        // Connections answering, mid-request or already closing are kept; among the rest, the one
        // longest without traffic is closed.
        if (c->address != largest || c->busy || c->closing || c->inRequest) continue;
        if (!idlest || c->active.elapsed() > idlest->active.elapsed()) idlest = c;
    }
    if (!idlest) return false;
    line(QStringLiteral("[device %1] closing connection: room made for %2: %3 holds %4 connections")
             .arg(idlest->peer, forAddress, largest)
             .arg(most));
    // Set before the abort so that handlers run during it take no further action on this
    // connection.
    idlest->closing = true;
    idlest->socket->abort();
    return true;
}

void DeviceListener::finish(Connection* c, const device::Answer& a, bool close) {
    // A refused or closing connection gets no further answer.
    if (c->closing) return;
    // A successful call makes the idle limit apply from now on instead of the sign-in limit.
    if (c->call && a.status == 200) c->unit = true;
    c->active.restart();
    c->socket->write(httpAnswer(a, close));
    // Written at once rather than at the next turn of the event loop.
    c->socket->flush();
    // After an answer with Connection: close, the peer gets closeMs to close, and later bytes are
    // discarded.
    if (close) {
        c->closing = true;
        c->socket->disconnectFromHost();
        c->timer.start(limits_.closeMs);
        return;
    }
    // If a new request has already begun, its request limit keeps running; otherwise the idle or
    // sign-in limit starts.
    if (!c->inRequest) waitIdle(c);
    // Takes the next queued request, if any.
    next(c);
}

}  // namespace hbs::server::conn
