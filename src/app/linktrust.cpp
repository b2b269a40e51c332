/*
 * Supplies the client's trust policy: each connection's security comes from the host's ServerLink
 * entry plus any authorities read from HBS_CA_FILE. A certificate that no authority signed is put
 * to the user, and a yes pins its SHA-256 fingerprint for that host. installLinkTrust registers
 * one static LinkTrust, so the same policy object lives for the whole run.
 */
#include "app/linktrust.h"

#include "app/dialogs.h"
#include "app/session.h"
#include "app/settings.h"

#include <QDir>

namespace hbs::ui {

using namespace hbs::client;

LinkTrust::LinkTrust() {
    const QString file = qEnvironmentVariable("HBS_CA_FILE");
    if (file.isEmpty()) return;
    QString why;
    // An unreadable or empty file leaves authorities_ empty, so no extra authorities are added;
    // the only trace is the warning.
    authorities_ = readCertificates(file, &why);
    if (authorities_.isEmpty()) qWarning("hbsconfig: HBS_CA_FILE: %s", qPrintable(why));
}

LinkSecurity LinkTrust::securityFor(const QString& host, int) {
    // serverLink makes an entry for a host not seen before, so a new host is asked for with secure
    // true and no pin.
    const ServerLink& link = serverLink(host);
    LinkSecurity security;
    security.extraAuthorities = authorities_;
    security.tls = link.secure;
    security.pin = link.pin;
    return security;
}

QString trustQuestion(const QString& host, const QSslCertificate& certificate) {
    const QString subject = certificate.subjectDisplayName().isEmpty() ? QStringLiteral("(no name)")
                                                                       : certificate.subjectDisplayName();
    return QStringLiteral(
               "The server %1 shows a certificate that no authority trusted by this computer has signed, as a "
               "server you run yourself does.\n\n"
               "Certificate: %2, valid until %3\n"
               "SHA-256 fingerprint:\n%4\n\n"
               "Compare the fingerprint with the one the server's administrator gave you (hbserver writes it to "
               "its log when it starts). If they are the same, trust this server: hbsconfig remembers the "
               "certificate and refuses any other one for this server from now on.\n\n"
               "Trust this server?")
        .arg(host, subject, certificate.expiryDate().toString(Qt::ISODate),
             groupedFingerprint(certificateFingerprint(certificate)));
}

bool LinkTrust::trustNew(const QString& host, int, const QSslCertificate& certificate) {
    if (!dialogs().question(QStringLiteral("Trust this server?"), trustQuestion(host, certificate))) return false;
    const QString pin = certificateFingerprint(certificate);
    // When the settings file can't be written, the pin is still set in memory for the rest of the
    // run, and the answer stays yes either way.
    if (!savePin(host, pin)) {
        serverLink(host).pin = pin;  // for this run at least
        warningBox(QStringLiteral("Unable to write INI file.\r\r") + QDir::toNativeSeparators(settingsFilePath()));
    }
    return true;
}

QString pinResetHint(const QString& host) {
    return QStringLiteral("To trust the new certificate once you know it is genuine, remove the \"pin\" line "
                          "from the section [%1] of %2, then sign in again.")
        .arg(serverSection(host), QDir::toNativeSeparators(settingsFilePath()));
}

void installLinkTrust() {
    // Function-local static, so the policy outlives every connection; a second call registers the
    // same object again.
    static LinkTrust trust;
    setTrustPolicy(&trust);
}

}  // namespace hbs::ui
