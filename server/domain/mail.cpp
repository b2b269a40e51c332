/*
 * Builds RFC 5322 messages and hands them either to an SMTP server through libcurl or to a new
 * file in an outbox folder, the choice following whether the configured URL is empty. compose()
 * turns a Message into header and quoted-printable body bytes, send() picks the transport and logs
 * the result, and deliver() retries once at the backup address. post() hands deliver() to a single
 * long-lived worker thread behind an atomic count capped at QueueCapacity, and drain() waits on
 * that thread at shutdown. The process-wide Config is set by configure() and copied at the start
 * of every send.
 */
#include "domain/mail.h"

#include "domain/log.h"
#include "protocol/clock.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include <atomic>

#include <curl/curl.h>

namespace hbs::server::domain {

namespace mail {

namespace {
// A function-local static, built on first use, so the settings exist before any configure() call.
Config& cfg() {
    static Config c;
    return c;
}

// Quoted-printable for the UTF-8 bodies; lines end in CRLF.
QByteArray quotedPrintable(const QString& text) {
    // Every line of the result is at most 76 bytes: 75 of content plus the "=" of a soft break.
    QByteArray out;
    const QByteArray in = text.toUtf8();
    int lineLen = 0;
    auto put = [&](const QByteArray& piece) {
        // Breaks before a piece that would pass 75 bytes, so an "=XX" escape is never split across
        // lines.
        if (lineLen + piece.size() > 75) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += piece;
        lineLen += int(piece.size());
    };
    for (int i = 0; i < in.size(); ++i) {
        const uint8_t c = uint8_t(in[i]);
        // Line ends become CRLF; a lone carriage return is dropped, so CRLF input yields one CRLF
        // rather than two.
        if (c == '\n') {
            out += "\r\n";
            lineLen = 0;
        } else if (c == '\r') {
            continue;
        } else if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && i + 1 < in.size() && in[i + 1] != '\n')) {
            put(QByteArray(1, char(c)));
        } else {
            // Each other byte becomes "=" plus two upper-case hex digits: for example, the UTF-8
            // bytes C3 A9 of "é" become "=C3=A9", and "=" itself becomes "=3D".
            put(QByteArray("=") + QByteArray::number(c, 16).rightJustified(2, '0').toUpper());
        }
    }
    return out;
}

// A header with only printable ASCII goes out as is; any other character turns the whole text into
// one base64 UTF-8 encoded-word.
QByteArray encodedHeader(const QString& text) {
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() > 126 || c.unicode() < 32) ascii = false;
    if (ascii) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// The body as libcurl reads it, with the offset already handed over.
struct Upload {
    QByteArray data;
    qsizetype pos = 0;
};

// libcurl's read callback: copies at most size*nitems bytes from the current offset, and returns 0
// once all is sent, which ends the upload.
size_t readChunk(char* buffer, size_t size, size_t nitems, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t room = size * nitems;
    const size_t left = size_t(up->data.size() - up->pos);
    const size_t n = left < room ? left : room;
    std::memcpy(buffer, up->data.constData() + up->pos, n);
    up->pos += qsizetype(n);
    return n;
}

bool sendSmtp(const Config& c, const Message& m, const QByteArray& body, QString* why) {
    // The lock and the function-local static make curl_global_init run once, even when several
    // threads send at the same time. If that one call fails, every later send fails with the same
    // reason.
    static QMutex initLock;
    {
        QMutexLocker lock(&initLock);
        static bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (!initialised) {
            if (why) *why = QStringLiteral("libcurl did not initialise");
            return false;
        }
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        if (why) *why = QStringLiteral("libcurl did not start");
        return false;
    }
    Upload up{body, 0};
    // libcurl writes its detailed error text here, and it is used in preference to the generic
    // text for the result code.
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = c.smtpUrl.toUtf8();
    const QByteArray password = c.password.toUtf8();
    const QByteArray caFile = c.caFile.toUtf8();
    const QByteArray from = ("<" + c.from + ">").toUtf8();
    const QByteArray to = ("<" + m.to + ">").toUtf8();
    curl_slist* rcpt = curl_slist_append(nullptr, to.constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // smtps:// URLs are TLS throughout. STARTTLS whenever the server offers
    // it, and required before a login unless the administrator allowed one
    // in clear.
    const bool login = !QUrl(c.smtpUrl).userName().isEmpty();
    // CURLUSESSL_ALL fails the transfer without TLS, while CURLUSESSL_TRY upgrades only when
    // offered. A login is detected from the user name in the URL.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(login && !c.insecure ? CURLUSESSL_ALL : CURLUSESSL_TRY));
    if (!password.isEmpty()) curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    if (!caFile.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its timeouts, which matters because this runs on worker
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
    // Both are freed before the result is checked, so every path after perform releases them.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        if (why) *why = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc));
        return false;
    }
    return true;
}

bool sendOutbox(const Config& c, const QByteArray& body, QString* why) {
    QDir dir(c.outboxDir);
    if (!dir.mkpath(QStringLiteral("."))) {
        if (why) *why = QStringLiteral("cannot create the outbox folder %1").arg(c.outboxDir);
        return false;
    }
    // A UTC timestamp to the millisecond plus 8 characters of a fresh UUID, so names sort by time
    // and two messages in the same millisecond still differ.
    const QString name = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")) + "-" +
                         QUuid::createUuid().toString(QUuid::WithoutBraces).left(8) + ".eml";
    QFile f(dir.filePath(name));
    // Messages may carry a new password: readable by the server's user only.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        f.write(body) != body.size()) {
        if (why) *why = QStringLiteral("cannot write %1: %2").arg(f.fileName(), f.errorString());
        return false;
    }
    return true;
}
}  // namespace

void configure(const Config& c) { cfg() = c; }
const Config& config() { return cfg(); }

QString escapeHtml(const QString& text) { return text.toHtmlEscaped(); }

QByteArray compose(const Message& m, const QString& from, const QDateTime& date) {
    QByteArray out;
    out += "From: " + from.toUtf8() + "\r\n";
    out += "To: " + m.to.toUtf8() + "\r\n";
    out += "Subject: " + encodedHeader(m.subject) + "\r\n";
    // The zone as a numeric offset: readers take names such as "CET" for UTC.
    const int offsetMin = date.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offsetMin < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offsetMin) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offsetMin) % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps day and month names in English whatever the server's locale.
    out += "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() +
           zone.toLatin1() + "\r\n";
    // The Message-ID domain is the part of the sender after "@", or "hbserver" when there is none.
    const QString host = from.section('@', 1);
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
           (host.isEmpty() ? QByteArray("hbserver") : host.toUtf8()) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    if (m.html.isEmpty()) {
        out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
        out += quotedPrintable(m.text) + "\r\n";
        return out;
    }
    // Quoted-printable output escapes every "=" and uses "=" otherwise only before CRLF, so a
    // boundary starting "=_" can never occur inside a body part.
    const QByteArray boundary = "=_hbs_" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    out += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += quotedPrintable(m.text) + "\r\n";
    out += "--" + boundary + "\r\nContent-Type: text/html; charset=UTF-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    out += quotedPrintable(m.html) + "\r\n";
    out += "--" + boundary + "--\r\n";
    return out;
}

bool send(const Message& m, QString* why) {
    // A copy, so a configure() running at the same time cannot change the settings halfway through
    // a send.
    const Config c = cfg();
    const QString from = c.from.isEmpty() ? QStringLiteral("hbserver@localhost") : c.from;
    const QByteArray body = compose(m, from, proto::Clock::now());
    QString reason;
    Config sender = c;
    sender.from = from;
    const bool ok = c.smtp() ? sendSmtp(sender, m, body, &reason) : sendOutbox(c, body, &reason);
    serverlog::line(ok ? QStringLiteral("mail \"%1\" to %2 %3").arg(m.subject, m.to,
                                                                   c.smtp() ? QStringLiteral("sent by SMTP")
                                                                            : "filed in " + c.outboxDir)
                       : QStringLiteral("mail \"%1\" to %2 failed: %3").arg(m.subject, m.to, reason));
    if (why) *why = reason;
    return ok;
}

Outcome deliver(const Message& m) {
    Outcome o;
    o.ok = send(m, &o.why);
    // The backup is tried only after a failure, and only when it is set and differs from `to`
    // ignoring letter case.
    if (o.ok || m.backup.isEmpty() || m.backup.compare(m.to, Qt::CaseInsensitive) == 0) return o;
    Message second = m;
    second.to = m.backup;
    QString why;
    // On backup success o.why keeps the primary's failure reason, which text() reports; on failure
    // both reasons are joined.
    o.ok = o.toBackup = send(second, &why);
    if (!o.ok) o.why += "; backup " + m.backup + ": " + why;
    return o;
}

QString Outcome::text(const Message& m) const {
    if (!ok) return "failed: " + why;
    if (toBackup) return QStringLiteral("sent to the backup address %1 (%2 failed: %3)").arg(m.backup, m.to, why);
    return "sent to " + m.to;
}

namespace {
// One thread: mail goes out in the order it was posted. Never destroyed: a
// message stuck in a silent SMTP server must not hold up the exit.
QThreadPool& mailThread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        // An expiry of -1 keeps the one thread alive between messages instead of letting it time
        // out.
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}
std::atomic<int> waiting{0};
}  // namespace

bool post(const Message& m) {
    // fetch_add returns the count before this message: with 100 already counted, the 101st is
    // refused and its increment undone. The count covers the message being sent as well as those
    // queued, and drops only after deliver() returns.
    if (waiting.fetch_add(1) >= QueueCapacity) {
        --waiting;
        serverlog::line(QStringLiteral("mail \"%1\" to %2 not queued: %3 messages wait already")
                            .arg(m.subject, m.to, QString::number(QueueCapacity)));
        return false;
    }
    mailThread().start([m] {
        const Outcome o = deliver(m);
        if (o.toBackup) serverlog::line(QStringLiteral("mail \"%1\" %2").arg(m.subject, o.text(m)));
        --waiting;
    });
    return true;
}

int drain(int ms) {
    mailThread().waitForDone(ms);
    // The number of messages still queued or in progress once the wait ends.
    return waiting.load();
}

}  // namespace mail

}  // namespace hbs::server::domain
