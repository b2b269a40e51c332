#pragma once
// The server's certificate and key for encrypted connections (TLS 1.2 and
// 1.3, the system's cipher policy), read from PEM files and read again on
// demand (SIGHUP) without touching the connections already open.
#include <QSslConfiguration>
#include <QString>

namespace hbs::server::conn {

class TlsCredentials {
public:
    // The certificate file holds the server's certificate first, then any
    // intermediate certificates. A relative key path is looked up in
    // $CREDENTIALS_DIRECTORY first when that is set (systemd's LoadCredential).
    TlsCredentials(QString certFile, QString keyFile);

    // Reads both files; on failure keeps what it had and says why.
    bool load(QString* why);
    bool loaded() const { return !config_.localCertificate().isNull(); }
    // The configuration for connections accepted from now on.
    const QSslConfiguration& configuration() const { return config_; }
    // SHA-256 of the server's certificate, as clients pin it.
    QString fingerprint() const;
    // Where the key was read from.
    QString keyPath() const;

private:
    QString certFile_;
    QString keyFile_;
    QSslConfiguration config_;
};

// The first byte of a TLS handshake (a handshake record); the protocol's
// packets start with 1.
constexpr char TlsHandshakeByte = 0x16;

}  // namespace hbs::server::conn
