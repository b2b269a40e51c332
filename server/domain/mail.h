#pragma once
// Outgoing mail: SMTP through libcurl (STARTTLS when the server offers it,
// authentication from the URL's user and password), or, without SMTP, one
// .eml file per message in an outbox folder.
#include <QDateTime>
#include <QString>

namespace hbs::server::domain {

namespace mail {

struct Config {
    QString smtpUrl;    // smtp://user:pass@host:port or smtps://...; empty: the outbox
    QString from;       // the sender address
    QString outboxDir;  // where messages go without SMTP
    bool smtp() const { return !smtpUrl.isEmpty(); }
};

// The process's mail settings (set once at start-up).
void configure(const Config& c);
const Config& config();

struct Message {
    QString to;
    QString subject;
    QString text;  // the plain-text part
    QString html;  // the HTML part; empty for a plain message
};

// The message in RFC 5322 form (multipart/alternative when there is HTML).
QByteArray compose(const Message& m, const QString& from, const QDateTime& date);

// Sends (or files) the message. False with a reason when it was not
// delivered to the SMTP server or the outbox.
bool send(const Message& m, QString* why);

// Text for HTML.
QString escapeHtml(const QString& text);

}  // namespace mail

}  // namespace hbs::server::domain
