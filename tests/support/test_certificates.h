#pragma once
// Certificates for TLS tests, made with OpenSSL when a test starts (P-256
// keys, SHA-256 signatures), each as NAME.crt and NAME.key (PEM) in a folder:
//   ca         a test authority (CA:TRUE)
//   server     for localhost and 127.0.0.1, signed by ca
//   wronghost  for other.example, signed by ca
//   expired    for localhost, signed by ca, expired yesterday
//   selfA      self-signed, for localhost
//   selfB      another self-signed one, for localhost
#include <QString>

class TestCertificates {
public:
    // Makes them all in `dir`; false when OpenSSL failed.
    bool make(const QString& dir);
    QString crt(const char* name) const { return dir_ + QLatin1Char('/') + QLatin1String(name) + ".crt"; }
    QString key(const char* name) const { return dir_ + QLatin1Char('/') + QLatin1String(name) + ".key"; }
    // SHA-256 of NAME.crt's DER bytes, 64 upper-case hex digits.
    QString fingerprint(const char* name) const;
    // `hbserver serve` options that serve NAME's certificate.
    QStringList serveArgs(const char* name) const;

private:
    QString dir_;
};
