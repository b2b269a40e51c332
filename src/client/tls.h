#pragma once
// How the client secures its link to a server: TLS or not, the authorities it
// trusts besides the system's store, and the certificate pinned for a server
// whose certificate no authority signed (a self-hosted server's own).
//
// One trust policy serves every client object of the program (the session's
// and the short-lived ones of sign-up and password reset); hbsctl fills it
// from its options, the desktop client from its settings file, with the
// question the user answers for a certificate seen for the first time.
#include <QList>
#include <QSslCertificate>
#include <QString>

namespace hbs::client {

struct LinkSecurity {
    bool tls = false;
    QList<QSslCertificate> extraAuthorities;  // trusted besides the system's store
    QString pin;  // SHA-256 of the certificate the server must show (64 hex digits); empty: none
};

class TrustPolicy {
public:
    virtual ~TrustPolicy() = default;
    // What a connection to host:port uses.
    virtual LinkSecurity securityFor(const QString& host, int port) = 0;
    // The server showed a certificate that no trusted authority signed, and
    // none is pinned for it. True when the user trusts it: the policy has
    // pinned it, and the client connects again with the pin.
    virtual bool trustNew(const QString& host, int port, const QSslCertificate& certificate) {
        (void)host, (void)port, (void)certificate;
        return false;
    }
};

// The policy Connect asks; without one every link is plain. Not owned.
TrustPolicy* trustPolicy();
void setTrustPolicy(TrustPolicy* policy);

// A policy that gives every server the same security (hbsctl, tests).
class FixedTrust : public TrustPolicy {
public:
    explicit FixedTrust(LinkSecurity security) : security_(std::move(security)) {}
    LinkSecurity securityFor(const QString&, int) override { return security_; }

private:
    LinkSecurity security_;
};

// "localhost" or a loopback address: a link that never leaves the machine.
bool isLoopbackHost(const QString& host);

// SHA-256 of a certificate's DER bytes, 64 upper-case hex digits.
QString certificateFingerprint(const QSslCertificate& certificate);
// The same digits grouped in pairs with colons, for people to compare.
QString groupedFingerprint(const QString& fingerprint);
// A pin as typed (any case, with or without colons or spaces) as 64 upper-case
// hex digits; empty when it is not a SHA-256.
QString normalisedPin(const QString& typed);
// The certificates of a PEM file; empty (and `why` set) when it holds none.
QList<QSslCertificate> readCertificates(const QString& path, QString* why);

}  // namespace hbs::client
