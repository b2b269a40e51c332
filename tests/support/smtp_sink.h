#pragma once
// A real SMTP server (tests/support/smtp_sink.py) for a test: accepts mail
// into a temporary folder, refuses recipients whose address starts with
// "refuse". Stopped when the object goes away.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SmtpSink {
public:
    ~SmtpSink();
    // With `login` ("user:password") the server requires that login. With
    // `starttls` it speaks STARTTLS with a certificate made here for
    // 127.0.0.1 (certificateFile(), for the client to trust) and takes the
    // login only over TLS.
    bool start(const QString& login = QString(), bool starttls = false);
    QString certificateFile() const { return dir_.filePath(QStringLiteral("cert.pem")); }
    int port() const { return port_; }
    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(port_); }
    // The messages received so far, oldest first, each as its raw text.
    QStringList messages() const;
    // The 4-digit code ("... is 1234.") of the newest message to `to`; empty
    // when none.
    QString codeFor(const QString& to) const;
    // The options of `hbserver serve` that send mail through this server.
    QStringList serverArgs() const {
        return {QStringLiteral("--smtp"), url(), QStringLiteral("--mail-from"), QStringLiteral("hb@example.org")};
    }
    // Waits until at least `n` messages arrived; false when they did not.
    bool waitFor(int n, int ms = 10000) const;
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
    QString error_;
};
