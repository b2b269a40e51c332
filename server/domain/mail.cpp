#include "domain/mail.h"

#include "domain/log.h"
#include "protocol/clock.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QRandomGenerator>
#include <QUuid>

#include <curl/curl.h>

namespace hbs::server::domain {

namespace mail {

namespace {
Config& cfg() {
    static Config c;
    return c;
}

// Quoted-printable for the UTF-8 bodies; lines end in CRLF.
QByteArray quotedPrintable(const QString& text) {
    QByteArray out;
    const QByteArray in = text.toUtf8();
    int lineLen = 0;
    auto put = [&](const QByteArray& piece) {
        if (lineLen + piece.size() > 75) {
            out += "=\r\n";
            lineLen = 0;
        }
        out += piece;
        lineLen += int(piece.size());
    };
    for (int i = 0; i < in.size(); ++i) {
        const uint8_t c = uint8_t(in[i]);
        if (c == '\n') {
            out += "\r\n";
            lineLen = 0;
        } else if (c == '\r') {
            continue;
        } else if ((c >= 33 && c <= 126 && c != '=') || (c == ' ' && i + 1 < in.size() && in[i + 1] != '\n')) {
            put(QByteArray(1, char(c)));
        } else {
            put(QByteArray("=") + QByteArray::number(c, 16).rightJustified(2, '0').toUpper());
        }
    }
    return out;
}

QByteArray encodedHeader(const QString& text) {
    bool ascii = true;
    for (const QChar c : text)
        if (c.unicode() > 126 || c.unicode() < 32) ascii = false;
    if (ascii) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

struct Upload {
    QByteArray data;
    qsizetype pos = 0;
};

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
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray url = c.smtpUrl.toUtf8();
    const QByteArray from = ("<" + c.from + ">").toUtf8();
    const QByteArray to = ("<" + m.to + ">").toUtf8();
    curl_slist* rcpt = curl_slist_append(nullptr, to.constData());
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // STARTTLS whenever the server offers it; smtps:// URLs are TLS throughout.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(curl, CURLOPT_READDATA, &up);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(curl);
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
    out += "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() +
           date.toString(QStringLiteral("t")).toLatin1().replace(":", "") + "\r\n";
    const QString host = from.section('@', 1);
    out += "Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" +
           (host.isEmpty() ? QByteArray("hbserver") : host.toUtf8()) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    if (m.html.isEmpty()) {
        out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
        out += quotedPrintable(m.text) + "\r\n";
        return out;
    }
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
    const Config c = cfg();
    const QString from = c.from.isEmpty() ? QStringLiteral("hbserver@localhost") : c.from;
    const QByteArray body = compose(m, from, proto::Clock::now());
    QString reason;
    const bool ok = c.smtp() ? sendSmtp(Config{c.smtpUrl, from, c.outboxDir}, m, body, &reason)
                             : sendOutbox(c, body, &reason);
    serverlog::line(ok ? QStringLiteral("mail \"%1\" to %2 %3").arg(m.subject, m.to,
                                                                   c.smtp() ? QStringLiteral("sent by SMTP")
                                                                            : "filed in " + c.outboxDir)
                       : QStringLiteral("mail \"%1\" to %2 failed: %3").arg(m.subject, m.to, reason));
    if (why) *why = reason;
    return ok;
}

}  // namespace mail

}  // namespace hbs::server::domain
