/*
 * Runs the Python SMTP sink script as a child process with its own temporary folder, then reads
 * the mail the script stores there. start() may first make a certificate with the openssl command,
 * then launches the script and waits until it announces its port. messages(), codeFor() and
 * waitFor() read the .eml files in the "mail" subfolder, so they only see mail after start() has
 * succeeded. The destructor ends the script if it is still running.
 */
#include "smtp_sink.h"
#include "test_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

SmtpSink::~SmtpSink() {
    if (proc_.state() != QProcess::NotRunning) {
        // Closing the write channel is the gentle way to end the script; kill follows only when it
        // has not finished within 5 seconds.
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(5000)) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
}

bool SmtpSink::start(const QString& login, bool starttls) {
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    // The script gets the mail folder first, then the optional login, then the STARTTLS options,
    // so this order of appends matters.
    QStringList args{QStringLiteral(HBS_SMTP_SINK_SCRIPT), dir_.filePath(QStringLiteral("mail"))};
    if (!login.isEmpty()) args << login;
    if (starttls) {
        const QString key = dir_.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificateFile()});
        // A timeout of 60 s or a non-zero exit fails start(); the merged stdout and stderr become
        // the error text.
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            error_ = "no test certificate: " + QString::fromUtf8(openssl.readAll());
            return false;
        }
        args << QStringLiteral("--starttls") << certificateFile() << key;
    }
    proc_.start(QStringLiteral("/usr/bin/python3"), args);
    if (!proc_.waitForStarted(10000)) {
        error_ = "the SMTP sink did not start: " + proc_.errorString();
        return false;
    }
    static const QRegularExpression re(QStringLiteral("listening on (\\d+)"));
    QByteArray seen;
    // A port of 0 counts as failure, and `seen` carries the output read so far into the error
    // message.
    port_ = waitForAnnouncedPort(proc_, re, 15000, &seen);
    if (port_) return true;
    error_ = "the SMTP sink did not report its port: " + QString::fromUtf8(seen + proc_.readAllStandardError());
    return false;
}

QStringList SmtpSink::messages() const {
    QDir d(dir_.filePath(QStringLiteral("mail")));
    QStringList out;
    // Files are taken in name order, and a file that cannot be opened is skipped without a trace.
    for (const QString& name : d.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile f(d.filePath(name));
        if (f.open(QIODevice::ReadOnly)) out << QString::fromUtf8(f.readAll());
    }
    return out;
}

QString SmtpSink::codeFor(const QString& to) const {
    static const QRegularExpression code(QStringLiteral(" is (\\d{4})\\."));
    const QStringList all = messages();
    // Walks from the last name back, so the newest matching message wins; for a body "... is
    // 1234." the result is "1234", and it is empty when that message lacks the pattern.
    for (auto m = all.crbegin(); m != all.crend(); ++m)
        if (m->contains("X-Rcpt: " + to)) return code.match(*m).captured(1);
    return QString();
}

bool SmtpSink::waitFor(int n, int ms) const {
    // Re-reads the folder every 50 ms, so the default 10000 ms allows about 200 polls.
    QDeadlineTimer deadline(ms);
    while (messages().size() < n) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}
