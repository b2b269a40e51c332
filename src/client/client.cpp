/*
 * A blocking protocol client that frames requests over a plain or TLS socket without an event
 * loop. Connect picks plain or TLS from the trust policy's LinkSecurity, exchanges a hello, and
 * only then marks the client connected. Each record request goes through exchange or listExchange:
 * these send a header plus a fixed-size record, read one reply packet into recvBuf_, and copy it
 * back over the caller's record. A list reply is followed by a length-prefixed dataset stream.
 * Sends and receives reset the idle deadline, and any break in the framing drops the connection,
 * so later requests fail until Connect runs again.
 */
#include "client/client.h"

#include "protocol/clock.h"
#include "protocol/frame.h"
#include "protocol/results.h"

#include <QDeadlineTimer>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>

namespace hbs::client {

using namespace hbs::proto;

namespace {
using frame::HeaderSize;
using frame::MaxPayload;
// touch sets the idle deadline to now plus these minutes (60 × 60 seconds) on each send and
// receive.
constexpr int IdleMinutes = 60;
// A dataset stream larger than this is refused rather than buffered.
constexpr qint64 MaxDatasetBytes = qint64(1) << 30;
}  // namespace

// recvBuf_ is sized once to the largest payload a valid header may declare, so receivePacket reads
// into it without resizing.
snClientT::snClientT() : recvBuf_(MaxPayload, '\0') { touch(); }

snClientT::~snClientT() = default;

void snClientT::touch() { idleDeadline_ = Clock::now().addSecs(IdleMinutes * 60); }

// Maps the operation kind to its own exception type, so callers can catch by operation. A kind
// that is not listed ends in a plain EsnClient.
void snClientT::raise(OpKind kind, const QString& message) {
    switch (kind) {
    case OpKind::Connect: throw EsncConnect(message);
    case OpKind::Disconnect: throw EsncDisconnect(message);
    case OpKind::Login: throw EsncLogin(message);
    case OpKind::ForgotPass: throw EsncForgotPass(message);
    case OpKind::GetRegCode: throw EsncGetRegCode(message);
    case OpKind::MakeGenuine: throw EsncMakeGenuine(message);
    case OpKind::MakeScammer: throw EsncMakeScammer(message);
    case OpKind::Add: throw EsncAdd(message);
    case OpKind::Del: throw EsncDel(message);
    case OpKind::Find: throw EsncFind(message);
    case OpKind::Get: throw EsncGet(message);
    case OpKind::Lst: throw EsncLst(message);
    case OpKind::Upd: throw EsncUpd(message);
    }
    throw EsnClient(message);
}

// connected_ is set only after Connect's hello exchange succeeds. Disconnect and dropConnection
// clear it.
void snClientT::ensureConnected() {
    if (!connected_) throw EsncConnect(QStringLiteral("Connect not yet called"));
}

void snClientT::checkSocketError() {
    // A wait that timed out leaves its error code behind on a healthy socket,
    // so the connection state is what tells.
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        // With no socket at all, the error is UnknownSocketError with the text "no socket".
        int code = socket_ ? int(socket_->error()) : int(QAbstractSocket::UnknownSocketError);
        QString desc = socket_ ? socket_->errorString() : QStringLiteral("no socket");
        // A peer that closed while nobody was reading leaves no error code behind.
        if (socket_ && (code == int(QAbstractSocket::UnknownSocketError) ||
                        code == int(QAbstractSocket::SocketTimeoutError))) {
            code = int(QAbstractSocket::RemoteHostClosedError);
            desc = QStringLiteral("The remote host closed the connection");
        }
        // Only a missing or unconnected socket throws. A connected one returns, so callers may
        // check after every step.
        throw GeneralError(QStringLiteral("Unexpected TCP error: %1: %2").arg(code).arg(desc));
    }
}

// After a reply that breaks the framing the stream is out of step: what
// follows would be read as the start of a new reply. The connection is closed
// instead, so the next request fails with "Connect not yet called".
void snClientT::dropConnection() {
    connected_ = false;
    // abort closes at once and discards unsent and unread data, so nothing stale is read later.
    if (socket_) socket_->abort();
}

void snClientT::framingError(const QString& message) {
    dropConnection();
    throw EsnClient(message);
}

// Writes one packet: the header encoded from event and length, then the record bytes. It then
// blocks until the socket's write buffer is empty or a wait of replyHeaderMs fails.
void snClientT::sendPacket(int32_t event, const uint8_t* data, int length) {
    touch();
    // With no socket, this throws at once.
    if (!socket_) checkSocketError();
    uint8_t header[HeaderSize];
    frame::encodeHeader(header, event, length);
    if (encrypted()) {
        // Header and record in one TLS record.
        QByteArray packet(reinterpret_cast<const char*>(header), HeaderSize);
        if (length > 0) packet.append(reinterpret_cast<const char*>(data), length);
        // The record is already inside packet, so the separate record write below is skipped.
        data = nullptr;
        length = 0;
        if (socket_->write(packet) != packet.size()) checkSocketError();
    } else if (socket_->write(reinterpret_cast<const char*>(header), HeaderSize) != HeaderSize) {
        checkSocketError();
    }
    checkSocketError();
    if (length > 0 && socket_->write(reinterpret_cast<const char*>(data), length) != length) checkSocketError();
    // Without an event loop, bytes leave only while we wait for them to.
    while (socket_->bytesToWrite() > 0) {
        if (!socket_->waitForBytesWritten(timeouts_.replyHeaderMs)) {
            checkSocketError();
            throw EsnClient(QStringLiteral("Timeout waiting for reply."));
        }
    }
    checkSocketError();
}

// Reads one reply: a full header within replyHeaderMs, then exactly length payload bytes within
// payloadMs into recvBuf_, setting recvLen_. It returns the reply's event code, which callers
// compare with their request.
int32_t snClientT::receivePacket() {
    touch();
    if (!socket_) checkSocketError();

    // The header may arrive in pieces; gather all nine bytes.
    QDeadlineTimer headerDeadline(timeouts_.replyHeaderMs);
    while (socket_->bytesAvailable() < HeaderSize && socket_->state() == QAbstractSocket::ConnectedState &&
           !headerDeadline.hasExpired()) {
        // Waits at least 1 ms, so an almost spent deadline never becomes a zero-length wait.
        socket_->waitForReadyRead(int(qMax<qint64>(1, headerDeadline.remainingTime())));
    }
    const qint64 got = socket_->bytesAvailable();
    if (got < HeaderSize) {
        const bool closed = socket_->state() != QAbstractSocket::ConnectedState;
        // No bytes at all: a closed socket reports its TCP error. An open one throws a plain
        // timeout, and its connection stays usable.
        if (got == 0) {
            if (closed) checkSocketError();
            throw EsnClient(QStringLiteral("Timeout waiting for reply."));
        }
        // Between one and eight header bytes arrived: the stream is out of step, so the connection
        // is dropped.
        framingError(QStringLiteral("partial packet header read"));
    }
    uint8_t header[HeaderSize];
    socket_->read(reinterpret_cast<char*>(header), HeaderSize);
    touch();
    frame::Header h;
    const frame::HeaderError fault = frame::decodeHeader(header, h);
    if (fault == frame::HeaderError::BadStart) framingError(QStringLiteral("SOH not 1"));
    if (fault == frame::HeaderError::BadLength)
        framingError(h.length < 0 ? QStringLiteral("Negative payload length") : QStringLiteral("Payload exceeds buffer"));
    const int32_t event = h.event;
    const int32_t length = h.length;

    // Reset first, so a zero-length reply leaves recvLen_ at 0 rather than at the previous reply's
    // size.
    recvLen_ = 0;
    if (length > 0) {
        QDeadlineTimer payloadDeadline(timeouts_.payloadMs);
        while (socket_->bytesAvailable() < length) {
            if (socket_->state() != QAbstractSocket::ConnectedState) {
                // What arrived is read only so its count can go into the message.
                const qint64 n = socket_->read(recvBuf_.data(), length);
                framingError(QStringLiteral("Partial payload read. Expected %1; got %2").arg(length).arg(qMax<qint64>(0, n)));
            }
            if (payloadDeadline.hasExpired()) framingError(QStringLiteral("Timeout waiting for packet."));
            // Waits of at most 10 ms, so the loop checks the socket state and the deadline often.
            socket_->waitForReadyRead(int(qBound<qint64>(qint64(1), payloadDeadline.remainingTime(), qint64(10))));
        }
        const qint64 n = socket_->read(recvBuf_.data(), length);
        if (n != length)
            framingError(QStringLiteral("Partial payload read. Expected %1; got %2").arg(length).arg(qMax<qint64>(0, n)));
        recvLen_ = length;
    }
    return event;
}

// Reads a 4-byte length prefix and then exactly that many bytes; the prefix itself is not
// returned. Example: prefix 5 followed by 5 bytes gives a 5-byte buffer, and prefix 0 returns an
// empty buffer at once.
QByteArray snClientT::readDatasetStream() {
    QByteArray buf;
    qint64 want = 4;
    bool haveLength = false;
    for (;;) {
        while (buf.size() < want) {
            const qint64 avail = socket_->bytesAvailable();
            if (avail > 0) {
                // Straight into the buffer (no temporary copy of what arrived).
                const qint64 at = buf.size();
                // Reads no more than is still wanted, so bytes that follow the stream stay in the
                // socket for the next reply.
                buf.resize(at + qMin<qint64>(avail, want - at));
                const qint64 n = socket_->read(buf.data() + at, buf.size() - at);
                buf.resize(at + qMax<qint64>(n, 0));
                continue;
            }
            if (socket_->state() != QAbstractSocket::ConnectedState ||
                !socket_->waitForReadyRead(timeouts_.datasetReadMs)) {
                // Bytes may have arrived as the wait ended or just before the peer closed; those
                // are still read before giving up.
                if (socket_->bytesAvailable() > 0) continue;
                framingError(QStringLiteral("Timeout waiting for dataset stream."));
            }
        }
        if (haveLength) break;
        const int32_t len = wire::readI32(reinterpret_cast<const uint8_t*>(buf.constData()));
        // A negative length, or one above 1 GiB (1 << 30), is refused before any buffer is
        // reserved.
        if (len < 0 || len > MaxDatasetBytes) {
            dropConnection();  // the stream's length is unknown: out of step
            throw DatasetError(QStringLiteral("The data-stream format is not recognized"));
        }
        haveLength = true;
        // The prefix is discarded, and the buffer starts again empty for the body.
        buf.clear();
        buf.reserve(len);
        want = len;
        if (len == 0) break;
    }
    touch();
    return buf;
}

// needsConnection false lets a request go out before connected_ is set.
void snClientT::exchangeRaw(int32_t event, uint8_t* rec, int size, bool needsConnection) {
    if (needsConnection) ensureConnected();
    sendPacket(event, rec, size);
    const int32_t reply = receivePacket();
    // A reply with a different event code is the server's error. Its text comes from
    // resultMessage, and the exception type follows the request's operation kind.
    if (reply != event) raise(eventInfo(event)->kind, QStringLiteral("error: ") + resultMessage(reply));
    // Copy the reply over the record; what a short reply does not cover is zero.
    const int n = qMin(recvLen_, size);
    // Example: a 20-byte reply into a 64-byte record copies 20 bytes and zeroes the other 44. A
    // reply longer than the record is cut to the record's size.
    std::memcpy(rec, recvBuf_.constData(), size_t(n));
    std::memset(rec + n, 0, size_t(size - n));
}

template <class Rec>
void snClientT::exchange(int32_t event, Rec& r, bool needsConnection) {
    exchangeRaw(event, r.data(), Rec::Size, needsConnection);
}

// A list reply's errCode: 0 the rows follow (every family's success), 1 there
// are none (every family's "not found").
void snClientT::listExchange(int32_t event, uint8_t* rec, int size, Dataset& ds) {
    // The reply overwrites the request record, so its first four bytes now hold the errCode.
    exchangeRaw(event, rec, size, true);
    const int32_t errCode = wire::readI32(rec);
    if (errCode == 0) {
        // The rows follow the reply packet on the same stream and are read before any other
        // request can be sent.
        ds.load(readDatasetStream());
    } else if (errCode != 1) {
        // Codes other than 0 and 1 throw. Code 1 leaves ds as the caller passed it.
        raise(eventInfo(event)->kind, QStringLiteral("error: ") + QString::number(errCode));
    }
}

namespace {

// Errors that a pinned certificate answers: who signed it and which names it
// carries do not matter once the certificate itself is the one expected.
bool pinAnswers(const QSslError& e) {
    // Only trust-chain and host-name errors are waived by a pin; expiry and every other error
    // still fail.
    switch (e.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::HostNameMismatch: return true;
    default: return false;
    }
}

// Chain errors without the name mismatch: these are the errors the trust policy may be asked
// about.
bool untrustedChain(const QSslError& e) { return pinAnswers(e) && e.error() != QSslError::HostNameMismatch; }

bool has(const QList<QSslError>& errors, QSslError::SslError which) {
    return std::any_of(errors.begin(), errors.end(), [which](const QSslError& e) { return e.error() == which; });
}

// DNS and IP subject alternative names, falling back to the common name only when the certificate
// has none.
QString certificateNames(const QSslCertificate& c) {
    QStringList names = c.subjectAlternativeNames().values(QSsl::DnsEntry);
    names += c.subjectAlternativeNames().values(QSsl::IpAddressEntry);
    if (names.isEmpty()) names = c.subjectInfo(QSslCertificate::CommonName);
    names.removeDuplicates();
    return names.isEmpty() ? QStringLiteral("no name") : names.join(QStringLiteral(", "));
}

}  // namespace

// True only for a QSslSocket that has finished its handshake. A plain QTcpSocket gives false.
bool snClientT::encrypted() const {
    const auto* ssl = qobject_cast<const QSslSocket*>(socket_.get());
    return ssl && ssl->isEncrypted();
}

// Empty when not encrypted. Otherwise the protocol and the cipher name, joined by a comma and a
// space.
QString snClientT::encryption() const {
    if (!encrypted()) return QString();
    const QSslCipher c = static_cast<const QSslSocket*>(socket_.get())->sessionCipher();
    return c.protocolString() + QStringLiteral(", ") + c.name();
}

// A TLS connection: TLS 1.2 or later, the certificate checked against the
// system's authorities (and any extra ones) and the host name, unless the
// certificate is the one pinned for the server. A certificate that no
// authority signed and none is pinned for goes to the trust policy, once;
// each other failure is its own EsncTls.
void snClientT::connectEncrypted(const QString& host, int port, const LinkSecurity& security, bool mayAsk) {
    // socket_ takes ownership at once, so the socket stays owned even when a later step throws.
    auto owned = std::make_unique<QSslSocket>();
    QSslSocket* ssl = owned.get();
    socket_ = std::move(owned);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    if (!security.extraAuthorities.isEmpty()) config.addCaCertificates(security.extraAuthorities);
    ssl->setSslConfiguration(config);
    QList<QSslError> errors;
    QSslCertificate shown;
    // Records the errors and the certificate for the checks below. The errors are waived only when
    // a pin is set, the certificate's fingerprint equals it, and every error is one a pin answers.
    QObject::connect(ssl, &QSslSocket::sslErrors, [&](const QList<QSslError>& found) {
        errors = found;
        shown = ssl->peerCertificate();
        if (!security.pin.isEmpty() && certificateFingerprint(shown) == security.pin &&
            std::all_of(found.begin(), found.end(), pinAnswers))
            ssl->ignoreSslErrors();
    });
    ssl->connectToHostEncrypted(host, quint16(port));
    if (!ssl->waitForConnected(timeouts_.connectMs)) {
        const QString desc = ssl->errorString();
        ssl->abort();
        throw EsncConnect(QStringLiteral("socket error: ") + desc);
    }
    const bool done = ssl->waitForEncrypted(timeouts_.connectMs);
    // Without an sslErrors signal, shown is still null, so the peer certificate is taken after the
    // handshake.
    if (shown.isNull()) shown = ssl->peerCertificate();
    const QString fingerprint = shown.isNull() ? QString() : certificateFingerprint(shown);
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    // Success means the handshake is done and there is either no pin or a matching one. A finished
    // handshake with a different fingerprint falls through to PinChanged.
    if (done && (security.pin.isEmpty() || fingerprint == security.pin)) return;
    const QString desc = ssl->errorString();
    // The error text and the timeout flag are taken before abort closes the socket.
    const bool timedOut = ssl->error() == QAbstractSocket::SocketTimeoutError;
    ssl->abort();
    if (done || (!security.pin.isEmpty() && !fingerprint.isEmpty() && fingerprint != security.pin))
        throw EsncTls(EsncTls::PinChanged,
                      QStringLiteral("the server's certificate has changed. %1 shows a certificate with SHA-256 "
                                     "fingerprint %2, but the one trusted for it has %3. Someone may be "
                                     "intercepting the connection; if the server's administrator replaced the "
                                     "certificate, remove the pin to trust the new one.")
                          .arg(where, groupedFingerprint(fingerprint), groupedFingerprint(security.pin)),
                      fingerprint);
    // No certificate errors were reported: either the handshake timed out, or the server does not
    // speak TLS. NotOffered is the case signIn may turn into a plain link.
    if (errors.isEmpty()) {
        if (timedOut)
            throw EsncTls(EsncTls::Failed, QStringLiteral("no answer to the secure (TLS) handshake from %1").arg(where));
        throw EsncTls(EsncTls::NotOffered,
                      QStringLiteral("%1 does not offer a secure (TLS) connection (%2)").arg(where, desc));
    }
    // Expiry is checked before trust, so an expired self-signed certificate reports its date
    // rather than an unknown signer.
    if (has(errors, QSslError::CertificateExpired))
        throw EsncTls(EsncTls::Expired,
                      QStringLiteral("the server's certificate expired on %1").arg(shown.expiryDate().toString(Qt::ISODate)),
                      fingerprint);
    if (has(errors, QSslError::CertificateNotYetValid))
        throw EsncTls(EsncTls::Expired,
                      QStringLiteral("the server's certificate is not valid before %1")
                          .arg(shown.effectiveDate().toString(Qt::ISODate)),
                      fingerprint);
    // The trust policy is asked only when no pin is set and mayAsk is true. If the user trusts the
    // certificate, the connection is retried once with the policy's new security and mayAsk false,
    // so the user is never asked twice.
    if (std::any_of(errors.begin(), errors.end(), untrustedChain)) {
        TrustPolicy* policy = trustPolicy();
        if (mayAsk && security.pin.isEmpty() && policy && policy->trustNew(host, port, shown))
            return connectEncrypted(host, port, policy->securityFor(host, port), false);
        throw EsncTls(EsncTls::Untrusted,
                      QStringLiteral("the server's certificate (SHA-256 %1) is not signed by an authority this "
                                     "computer trusts")
                          .arg(groupedFingerprint(fingerprint)),
                      fingerprint);
    }
    // Reached only when authorities accept the chain but the certificate's names do not include
    // host.
    if (has(errors, QSslError::HostNameMismatch))
        throw EsncTls(EsncTls::HostMismatch,
                      QStringLiteral("the server's certificate is for %1, not for %2").arg(certificateNames(shown), host),
                      fingerprint);
    throw EsncTls(EsncTls::Failed, QStringLiteral("secure connection refused: ") + errors.first().errorString(),
                  fingerprint);
}

// Order of steps: port check, security from the trust policy (a default LinkSecurity without one),
// socket connect, then the hello sent and answered. connected_ becomes true only after the hello
// reply matches.
void snClientT::Connect(const QString& host, int port) {
    // A second Connect without a Disconnect is refused rather than replacing the socket.
    if (connected_) throw EsncConnect(QStringLiteral("already connected"));
    // A TCP port is 16 bits: never cut a larger number down to another port.
    if (port < 1 || port > 65535)
        throw EsncConnect(QStringLiteral("port %1 is outside 1 to 65535").arg(port));
    const LinkSecurity security = trustPolicy() ? trustPolicy()->securityFor(host, port) : LinkSecurity{};
    if (security.tls) {
        connectEncrypted(host, port, security, true);
    } else {
        socket_ = std::make_unique<QTcpSocket>();
        socket_->connectToHost(host, quint16(port));
        if (!socket_->waitForConnected(timeouts_.connectMs)) {
            const QString desc = socket_->errorString();
            socket_->abort();
            throw EsncConnect(QStringLiteral("socket error: ") + desc);
        }
    }
    // Small request packets go out without Nagle's delay.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    HelloRec hello;
    hello.setErrCode(0);
    hello.setVersion(ProtocolVersion);
    sendPacket(evHello, hello.data(), HelloRec::Size);
    // A server that takes only encrypted connections closes a plain one
    // without a word: say so rather than report a broken connection.
    if (!security.tls) {
        // Plain links only: waits up to replyHeaderMs for the first reply byte.
        QDeadlineTimer deadline(timeouts_.replyHeaderMs);
        while (socket_->bytesAvailable() == 0 && socket_->state() == QAbstractSocket::ConnectedState &&
               !deadline.hasExpired())
            socket_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        // A socket closed with nothing to read is taken as a TLS-only server. Any bytes that did
        // arrive are read as the reply below.
        if (socket_->bytesAvailable() == 0 && socket_->state() != QAbstractSocket::ConnectedState)
            throw EsncConnect(QStringLiteral("the server closed the connection without answering; it may accept only "
                                             "secure (TLS) connections"));
    }
    const int32_t reply = receivePacket();
    if (reply != evHello) raise(eventInfo(evHello)->kind, QStringLiteral("error: ") + resultMessage(reply));
    connected_ = true;
}

// Needs the disconnect echo before closing. connected_ is not checked, so on a dropped link
// sendPacket reports the socket error.
void snClientT::Disconnect() {
    sendPacket(evDisconnect, nullptr, 0);
    const int32_t reply = receivePacket();
    if (reply != evDisconnect) raise(eventInfo(evDisconnect)->kind, QStringLiteral("error: ") + resultMessage(reply));
    connected_ = false;
    socket_->disconnectFromHost();
}

// The password goes out as its SHA-256 hex digest and is put back after the reply, so the caller's
// record keeps the plain text. An empty password goes out empty.
void snClientT::Login(LoginRec& r) {
    const QString plain = r.password();
    if (!plain.isEmpty()) r.setPassword(sha256Hex(plain));
    exchange(evLogin, r);
    r.setPassword(plain);
}

// Each record request is one exchange: the record goes out, and the reply comes back into the same
// object.
void snClientT::addDevice(DeviceRec& r) { exchange(evAddDevice, r); }
void snClientT::delDevice(DeviceRec& r) { exchange(evDelDevice, r); }
void snClientT::getDevice(DeviceRec& r) { exchange(evGetDevice, r); }
void snClientT::lstDevice(DeviceListRec& r) { exchange(evLstDevice, r); }
void snClientT::updDevice(DeviceRec& r) { exchange(evUpdDevice, r); }
void snClientT::deviceToken(DeviceTokenRec& r) { exchange(evDeviceToken, r); }

// A password field that reads as text goes as its digest; a blank one goes
// as blanks (for an update: keep the password).
static void digestOwnerPassword(OwnerRec& r) {
    // Nothing is restored afterwards: the reply overwrites the record, so the password field then
    // holds what the server sent back.
    const QString plain = r.password();
    if (!plain.isEmpty()) r.setPassword(sha256Hex(plain));
}

void snClientT::addOwner(OwnerRec& r) {
    digestOwnerPassword(r);
    exchange(evAddOwner, r);
}
void snClientT::delOwner(OwnerRec& r) { exchange(evDelOwner, r); }
void snClientT::getOwner(OwnerRec& r) { exchange(evGetOwner, r); }
void snClientT::updOwner(OwnerRec& r) {
    digestOwnerPassword(r);
    exchange(evUpdOwner, r);
}

void snClientT::getLog(LogRec& r) { exchange(evGetLog, r); }
// List requests send the request record and load the rows that follow into ds through
// listExchange.
void snClientT::lstLog(LogListRequest& r, Dataset& ds) { listExchange(evLstLog, r.data(), r.Size, ds); }

void snClientT::addRule(RuleRec& r) { exchange(evAddRule, r); }
void snClientT::delRule(RuleRec& r) { exchange(evDelRule, r); }
void snClientT::getRule(RuleRec& r) { exchange(evGetRule, r); }
void snClientT::lstRule(ListRequest& r, Dataset& ds) { listExchange(evLstRule, r.data(), r.Size, ds); }
void snClientT::updRule(RuleRec& r) { exchange(evUpdRule, r); }
void snClientT::findRule(RuleRec& r) { exchange(evFindRule, r); }

void snClientT::addD2r(D2rRec& r) { exchange(evAddD2r, r); }
void snClientT::delD2r(D2rRec& r) { exchange(evDelD2r, r); }
void snClientT::getD2r(D2rRec& r) { exchange(evGetD2r, r); }
void snClientT::updD2r(D2rRec& r) { exchange(evUpdD2r, r); }
void snClientT::lstStdRule(ListRequest& r, Dataset& ds) { listExchange(evLstStdRule, r.data(), r.Size, ds); }

void snClientT::makeScammer(ScammerRec& r) { exchange(evMakeScammer, r); }
void snClientT::getRegCode(RegCodeRec& r) { exchange(evGetRegCode, r); }
void snClientT::lstRecentCalls(ListRequest& r, Dataset& ds) {
    listExchange(evLstRecentCalls, r.data(), r.Size, ds);
}
void snClientT::actionStatus(ActionStatusRec& r) { exchange(evActionStatus, r); }
// Sent without the connected_ check.
void snClientT::resetPass(ResetPassRec& r) { exchange(evResetPass, r, false); }
void snClientT::makeGenuine(GenuineRec& r) { exchange(evMakeGenuine, r); }
void snClientT::lstDailyCounts(ListRequest& r, Dataset& ds) {
    listExchange(evLstDailyCounts, r.data(), r.Size, ds);
}
void snClientT::putERep(ERepRec& r) { exchange(evPutERep, r); }
void snClientT::getERep(ERepRec& r) { exchange(evGetERep, r); }

}  // namespace hbs::client
