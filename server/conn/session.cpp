#include "conn/session.h"

#include "conn/dbworkers.h"
#include "domain/log.h"
#include "domain/loginguard.h"
#include "protocol/frame.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslCipher>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThreadPool>
#include <algorithm>
#include <memory>

#include <sys/socket.h>
#include <sys/uio.h>

namespace hbs::server::conn {

using namespace hbs::proto;
using handlers::Context;
using handlers::Job;
using handlers::Reply;

Session::Session(QTcpSocket* socket, int id, const handlers::Dispatcher& dispatcher, store::Store& db,
                 const SessionLimits& limits, domain::LoginGuard* logins, DbWorkers* workers, QObject* parent)
    : QObject(parent),
      socket_(socket),
      dispatcher_(dispatcher),
      db_(db),
      limits_(limits),
      logins_(logins),
      workers_(workers) {
    socket_->setParent(this);
    tls_ = qobject_cast<QSslSocket*>(socket_);
    // One packet; under TLS a record of one (the encrypted bytes pass
    // through the same buffer, and a record may be larger than the packet).
    socket_->setReadBufferSize(tls_ ? qint64(TlsReadBuffer) : qint64(frame::HeaderSize + frame::MaxPayload));
    // A reply is one write; it goes out at once rather than after the
    // client's acknowledgement of the previous one.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    state_.id = id;
    state_.address = socket_->peerAddress().toString();
    state_.peer = QStringLiteral("%1:%2").arg(state_.address).arg(socket_->peerPort());
    network_ = domain::networkOf(state_.address);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Session::onTimeout);
    connect(socket_, &QTcpSocket::readyRead, this, &Session::process);
    connect(socket_, &QTcpSocket::bytesWritten, this, &Session::process);
    connect(socket_, &QTcpSocket::disconnected, this, &Session::onDisconnected);
    if (tls_) {
        connect(tls_, &QSslSocket::encrypted, this, [this] {
            const QSslCipher cipher = tls_->sessionCipher();
            Context::logFor(state_, QStringLiteral("encrypted: %1, %2").arg(cipher.protocolString(), cipher.name()));
        });
        connect(tls_, &QSslSocket::errorOccurred, this, [this] {
            if (!tls_->isEncrypted() && !closing_)
                Context::logFor(state_, QStringLiteral("TLS handshake failed: ") + tls_->errorString());
        });
    }
    Context::logFor(state_, tls_ ? QStringLiteral("connection opened (TLS)") : QStringLiteral("connection opened"));
    timer_.start(limits_.idleMs);
    sinceLastPacket_.start();
    signInTimer_.setSingleShot(true);
    connect(&signInTimer_, &QTimer::timeout, this, &Session::onSignInTimeout);
    signInTimer_.start(limits_.signInMs);
    process();
}

Session::~Session() {
    // The socket is our child and goes with us; nothing of it may call back.
    socket_->disconnect(this);
}

void Session::resetPacket() {
    headerHave_ = 0;
    payloadHave_ = 0;
    length_ = 0;
    event_ = 0;
}

void Session::process() {
    pumpOut();
    readPackets();
    // The replies of what was read go out now, in one send, instead of on
    // the event loop's next round: with one request in flight per client
    // that round is part of every request's latency.
    if (done_ || socket_->bytesToWrite() == 0) return;
    socket_->flush();
    // A flush run from a bytesWritten handler emits no bytesWritten of its
    // own, and once the buffer is empty no later one comes. What that signal
    // would have resumed (a list's stream, the reading held back by unread
    // replies) then resumes on the loop's next round, one piece per round so
    // that a long list does not hold up the other connections.
    if (socket_->bytesToWrite() == 0 && !rerunQueued_ &&
        (!pendingOut_.isEmpty() || socket_->bytesAvailable() > 0)) {
        rerunQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                rerunQueued_ = false;
                process();
            },
            Qt::QueuedConnection);
    }
}

void Session::readPackets() {
    while (!closing_ && !busy_ && pendingOut_.isEmpty() && socket_->bytesToWrite() < limits_.writeBacklog) {
        if (headerHave_ < HeaderSize) {
            const qint64 n = socket_->read(reinterpret_cast<char*>(header_) + headerHave_, HeaderSize - headerHave_);
            if (n <= 0) return headerHave_ > 0 ? awaitRest() : void();
            headerHave_ += int(n);
            if (headerHave_ < HeaderSize) return awaitRest();
            frame::Header h;
            const frame::HeaderError fault = frame::decodeHeader(header_, h);
            event_ = h.event;
            length_ = h.length;
            if (fault == frame::HeaderError::BadStart)
                return closeWith(QStringLiteral("SOH is %1, not 1").arg(header_[0]));
            if (fault == frame::HeaderError::BadLength)
                return closeWith(QStringLiteral("payload length %1 out of range (event %2)").arg(length_).arg(event_));
            const int expected = recordSizeOf(event_);
            if (expected >= 0 && length_ != expected)
                return closeWith(QStringLiteral("payload of %1 bytes for event %2, whose record has %3")
                                     .arg(length_)
                                     .arg(event_)
                                     .arg(expected));
            payload_.resize(length_);
            payloadHave_ = 0;
        }
        if (payloadHave_ < length_) {
            const qint64 n = socket_->read(payload_.data() + payloadHave_, length_ - payloadHave_);
            if (n <= 0) return awaitRest();
            payloadHave_ += int(n);
            if (payloadHave_ < length_) return awaitRest();
        }
        handlePacket();
    }
}

void Session::handlePacket() {
    const int32_t event = event_;
    const QByteArray payload = payload_.left(length_);
    resetPacket();
    // The idle time counts from here; the timer is set again only when it
    // was counting a packet's time (restarting it for every request costs
    // as much as a small request's reading).
    sinceLastPacket_.restart();
    if (packetTimer_) {
        packetTimer_ = false;
        timer_.start(limits_.idleMs);
    }
    // Small reads are answered here at once: handing them to a worker and
    // back would cost more than the request. Writes and lists go to a worker.
    const EventInfo* info = eventInfo(event);
    // On PostgreSQL a statement may wait on another machine (a paused or
    // stalled database): nothing that reads runs on this thread there.
    const bool smallRead =
        info && info->effect == Effect::Reads && info->shape == Shape::Single && !db_.database.isPostgres();
    // A login reads the failures on record first; on a worker, so that a
    // slow database never holds up the event loop.
    const bool login = event == evLogin;
    // A new attempt signs out whoever was signed in on this connection, here
    // and at once, whatever the attempt's outcome or wherever it runs.
    if (login) setSignedIn(false, 0);
    const bool withoutDb = event == evHello || event == evDisconnect || !info;
    const bool onWorker = login || (state_.loggedIn && !handlers::Dispatcher::isPublicEvent(event) && !smallRead) ||
                          (db_.database.isPostgres() && !withoutDb &&
                           (state_.loggedIn || handlers::Dispatcher::isPublicEvent(event)));
    if (workers_ && onWorker) {
        // On a worker, with a copy of what the server knows of the connection;
        // the reply comes back here and goes out in turn.
        busy_ = true;
        QPointer<Session> self(this);
        // The throttle goes along for a sign-in and for the requests open to
        // anyone (their refusals count against the address); its calls there
        // read and write the database only.
        domain::LoginGuard* guard = login || handlers::Dispatcher::isPublicEvent(event) ? logins_ : nullptr;
        workers_->post(network_, [self, state = state_, d = &dispatcher_, event, payload,
                                  guard](store::Store* db) mutable {
            Reply reply;
            if (db) {
                Context ctx{*db, state, guard};
                reply = d->dispatch(ctx, event, payload);
            } else {
                domain::serverlog::databaseDown(QStringLiteral("no database connection"));
                reply = Reply::refuse(refDbFailure);
            }
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, reply = std::move(reply)]() mutable {
                if (self) self->finishWork(std::move(reply));
            });
        });
        return;
    }
    Context ctx{db_, state_, logins_};
    Reply reply = dispatcher_.dispatch(ctx, event, payload);
    db_.release();
    deliver(std::move(reply));
}

void Session::finishWork(Reply reply) {
    busy_ = false;
    if (done_) return;
    deliver(std::move(reply));
    process();
}

void Session::deliver(Reply reply) {
    if (!reply.job) return send(reply);
    runJob(std::move(reply.job));
}

void Session::runJob(std::shared_ptr<Job> job) {
    busy_ = true;
    QPointer<Session> self(this);
    auto afterWork = [self, job, workers = workers_, db = &db_, state = state_]() {
        recordThenReply(job, self, workers, *db, state);
    };
    if (logins_) {
        // The work waits its turn among all addresses; the rest comes back
        // here. An address with fewer checks waiting may take its place.
        auto cut = [self, job]() {
            if (!self) return;
            Context::logFor(self->state_, QStringLiteral("password check given up for an address with fewer waiting"));
            self->finishRefused(job->whenQueueFull());
        };
        if (logins_->submit(state_.address, [job]() { job->work(); }, afterWork, cut)) return;
        busy_ = false;
        Context::logFor(state_, QStringLiteral("password check queue full: answered at once"));
        return send(job->whenQueueFull());
    }
    QThreadPool::globalInstance()->start([job, afterWork]() {
        job->work();
        QMetaObject::invokeMethod(QCoreApplication::instance(), afterWork);
    });
}

void Session::recordThenReply(const std::shared_ptr<Job>& job, const QPointer<Session>& self, DbWorkers* workers,
                              store::Store& db, const handlers::SessionState& state) {
    if (!job->needsRecord()) {
        if (self) self->finishJob(job);
        return;
    }
    auto record = [job, state](store::Store& s) {
        try {
            job->record(s);
        } catch (const store::UnreachableError& e) {
            domain::serverlog::databaseDown(QString::fromUtf8(e.what()));
        } catch (const store::StorageError& e) {
            Context::logFor(state, QStringLiteral("not stored: %1").arg(QString::fromUtf8(e.what())));
        }
    };
    if (!workers) {
        record(db);
        db.release();
        if (self) self->finishJob(job);
        return;
    }
    workers->post(domain::networkOf(state.address), [job, self, state, record](store::Store* s) {
        if (s)
            record(*s);
        else
            domain::serverlog::databaseDown(QStringLiteral("no database connection"));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, job]() {
            if (self) self->finishJob(job);
        });
    });
}

void Session::finishRefused(const Reply& reply) {
    busy_ = false;
    if (done_) return;
    send(reply);
    // Not from a signal of this socket: what it held back is read on the loop's next round.
    QMetaObject::invokeMethod(this, &Session::process, Qt::QueuedConnection);
}

void Session::finishJob(const std::shared_ptr<Job>& job) {
    busy_ = false;
    if (done_) return;
    send(job->reply());
    process();
}

void Session::send(const Reply& reply) {
    if (reply.signIn) {
        setSignedIn(reply.signIn->loggedIn, reply.signIn->ownerId);
        Context::logFor(state_, reply.signIn->logLine);
    }
    writePacket(reply.event, reply.payload);
    if (!reply.trailer.isEmpty()) {
        pendingOut_ = reply.trailer;
        pendingPos_ = 0;
        pumpOut();
    }
    if (reply.closeAfter) {
        closing_ = true;
        Context::logFor(state_, QStringLiteral("disconnect requested"));
        timer_.start(limits_.closeMs);
        socket_->disconnectFromHost();
    }
}

void Session::writePacket(int32_t event, const QByteArray& payload) {
    uint8_t header[HeaderSize];
    frame::encodeHeader(header, event, int32_t(payload.size()));
    qint64 sent = 0;
    if (!tls_ && socket_->bytesToWrite() == 0 && socket_->state() == QAbstractSocket::ConnectedState) {
        // Nothing queued before it: header and record go to the kernel in
        // one call. Through the socket's buffer each reply would switch its
        // write notifier on and off, two wake-ups of this event loop.
        iovec parts[2] = {{header, size_t(HeaderSize)},
                          {const_cast<char*>(payload.constData()), size_t(payload.size())}};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = payload.isEmpty() ? 1 : 2;
        const ssize_t n = ::sendmsg(int(socket_->socketDescriptor()), &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        sent = n > 0 ? n : 0;  // an error is left to the socket's own write to meet and report
    }
    const qint64 total = HeaderSize + payload.size();
    if (sent == total) return;
    if (tls_) {
        // One write, so that header and record travel in one TLS record: the
        // client decrypts the whole reply at once.
        QByteArray packet;
        packet.reserve(total);
        packet.append(reinterpret_cast<const char*>(header), HeaderSize).append(payload);
        socket_->write(packet);
        return;
    }
    if (sent < HeaderSize) socket_->write(reinterpret_cast<const char*>(header) + sent, HeaderSize - sent);
    const qint64 fromPayload = qMax<qint64>(0, sent - HeaderSize);
    socket_->write(payload.constData() + fromPayload, payload.size() - fromPayload);
}

void Session::pumpOut() {
    constexpr qint64 Chunk = 256 * 1024;
    // While nothing is queued in the socket, a list's stream goes to the
    // kernel straight from the reply, a bounded piece per round, without a
    // copy into the socket's buffer; what the kernel does not take then goes
    // through that buffer, whose bytesWritten resumes the stream.
    if (!pendingOut_.isEmpty() && socket_->bytesToWrite() == 0 &&
        socket_->state() == QAbstractSocket::ConnectedState) {
        constexpr qint64 Direct = 1024 * 1024;
        const qint64 n = qMin<qint64>(Direct, pendingOut_.size() - pendingPos_);
        const ssize_t sent = ::send(int(socket_->socketDescriptor()), pendingOut_.constData() + pendingPos_,
                                    size_t(n), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) pendingPos_ += sent;  // an error is left to the socket's own write to meet and report
    }
    while (!pendingOut_.isEmpty() && socket_->bytesToWrite() < Chunk) {
        const qint64 n = qMin<qint64>(Chunk, pendingOut_.size() - pendingPos_);
        if (n > 0) socket_->write(pendingOut_.constData() + pendingPos_, n);
        pendingPos_ += n;
        if (pendingPos_ >= pendingOut_.size()) {
            pendingOut_ = QByteArray();
            pendingPos_ = 0;
        }
    }
}

void Session::awaitRest() {
    if (packetTimer_ || closing_) return;
    packetTimer_ = true;  // a packet has begun and must complete in time
    timer_.start(limits_.packetMs);
}

void Session::closeWith(const QString& reason) {
    Context::logFor(state_, QStringLiteral("closing connection: ") + reason);
    closing_ = true;
    timer_.start(limits_.closeMs);
    socket_->disconnectFromHost();
}

void Session::onTimeout() {
    if (closing_) {
        socket_->abort();
        return;
    }
    if (busy_) return timer_.start(limits_.packetMs);
    if (headerHave_ > 0) {
        closeWith(QStringLiteral("packet not completed within %1 s").arg(limits_.packetMs / 1000.0));
        return;
    }
    // Set for the idle time before the last packets came: wait the rest.
    packetTimer_ = false;
    const qint64 left = limits_.idleMs - sinceLastPacket_.elapsed();
    if (left > 0) return timer_.start(int(left));
    closeWith(QStringLiteral("idle for %1 minutes").arg(limits_.idleMs / 60000.0));
}

void Session::setSignedIn(bool loggedIn, int32_t ownerId) {
    const bool was = state_.loggedIn;
    if (logins_ && was) logins_->countSignedIn(state_.ownerId, -1);
    state_.loggedIn = loggedIn;
    state_.ownerId = loggedIn ? ownerId : 0;
    if (logins_ && loggedIn) logins_->countSignedIn(state_.ownerId, +1);
    if (was != loggedIn) emit signInChanged(this);
}

qint64 Session::idleMs() const { return busy_ || !pendingOut_.isEmpty() ? 0 : sinceLastPacket_.elapsed(); }

void Session::evict(const QString& reason) {
    if (done_) return;
    Context::logFor(state_, QStringLiteral("closing connection: ") + reason);
    closing_ = true;
    socket_->abort();
    onDisconnected();
}

void Session::onSignInTimeout() {
    if (state_.loggedIn || closing_) return;
    // A sign-in under way is not cut short by the machine's slowness.
    if (busy_) return signInTimer_.start(std::min(limits_.signInMs, 1000));
    closeWith(QStringLiteral("not signed in within %1 s").arg(limits_.signInMs / 1000.0));
}

void Session::onDisconnected() {
    if (done_) return;
    done_ = true;
    setSignedIn(false, 0);
    timer_.stop();
    signInTimer_.stop();
    Context::logFor(state_, QStringLiteral("connection closed"));
    emit finished(this);
}

}  // namespace hbs::server::conn
