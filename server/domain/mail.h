#pragma once
// Outgoing mail: SMTP through libcurl, or, without SMTP, one .eml file per
// message in an outbox folder. A login (the URL's user name with the password
// from a file) goes only over TLS (smtps:// or STARTTLS) unless the
// administrator says otherwise. Mail that answers a client's request goes
// through a bounded queue of its own, so that no request waits on SMTP.
#include <QDateTime>
#include <QString>

namespace hbs::server::domain {

namespace mail {

struct Config {
    QString smtpUrl;    // smtp://[user@]host[:port] or smtps://...; empty: the outbox
    QString from;       // the sender address
    QString outboxDir;  // where messages go without SMTP
    QString password;   // the SMTP login's password (never part of the URL)
    QString caFile;     // certificates to trust for the SMTP server; empty: the system's
    bool insecure = false;  // a login without TLS is allowed
    bool smtp() const { return !smtpUrl.isEmpty(); }
};

// The process's mail settings (set once at start-up).
void configure(const Config& c);
const Config& config();

struct Message {
    QString to;
    QString backup;  // tried when `to` cannot be reached; may be empty
    QString subject;
    QString text;  // the plain-text part
    QString html;  // the HTML part; empty for a plain message
};

// The message in RFC 5322 form (multipart/alternative when there is HTML).
QByteArray compose(const Message& m, const QString& from, const QDateTime& date);

// Sends (or files) the message to `to`. False with a reason when it was not
// delivered to the SMTP server or the outbox.
bool send(const Message& m, QString* why);

// Sends to `to`, and to `backup` when that fails.
struct Outcome {
    bool ok = false;
    bool toBackup = false;  // `to` failed, the backup address took it
    QString why;            // why `to` (and the backup) failed
    // "sent to A", "sent to the backup address B (A failed: ...)", "failed: ..."
    QString text(const Message& m) const;
};
Outcome deliver(const Message& m);

// Queues the message for deliver() on the mail thread; false (nothing
// queued) when `QueueCapacity` messages wait already.
constexpr int QueueCapacity = 100;
bool post(const Message& m);
// Waits up to `ms` for the queue to empty (at shutdown); the messages left.
int drain(int ms);

// Text for HTML.
QString escapeHtml(const QString& text);

}  // namespace mail

}  // namespace hbs::server::domain
