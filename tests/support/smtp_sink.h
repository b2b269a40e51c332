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
    // With `login` ("user:password") the server requires that login.
    bool start(const QString& login = QString());
    int port() const { return port_; }
    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(port_); }
    // The messages received so far, oldest first, each as its raw text.
    QStringList messages() const;
    // Waits until at least `n` messages arrived; false when they did not.
    bool waitFor(int n, int ms = 10000) const;
    QString error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess proc_;
    int port_ = 0;
    QString error_;
};
