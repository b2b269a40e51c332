#pragma once
// The desktop client's trust policy: each server's link is encrypted or not
// as the sign-in screen's "Secure connection" box says for it (remembered per
// server in the settings file); a certificate no authority signed is shown
// once in the "Trust this server?" question and, when trusted, pinned in the
// settings file.
#include "client/tls.h"

namespace hbs::ui {

class LinkTrust : public client::TrustPolicy {
public:
    // HBS_CA_FILE in the environment names a PEM file of authorities trusted
    // besides the system's (a private authority, or the demo's certificate).
    LinkTrust();
    client::LinkSecurity securityFor(const QString& host, int port) override;
    bool trustNew(const QString& host, int port, const QSslCertificate& certificate) override;

private:
    QList<QSslCertificate> authorities_;
};

// Installs one LinkTrust for every connection of the program.
void installLinkTrust();

// The text of the question that asks to trust a certificate.
QString trustQuestion(const QString& host, const QSslCertificate& certificate);
// How to remove a server's pin, for the message that refuses a changed certificate.
QString pinResetHint(const QString& host);

}  // namespace hbs::ui
