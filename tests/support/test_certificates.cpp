/*
 * Builds the test certificate set with the OpenSSL C API and writes each certificate and key as
 * PEM files into a folder. make() creates the authority's key and certificate first, because the
 * leaves in its table are then signed either by that authority or by themselves. crt() and key()
 * build the paths, fingerprint() hashes a written certificate, and serveArgs() turns a name into
 * server options. The unique_ptr aliases free every OpenSSL key and certificate on each return
 * path.
 */
#include "test_certificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// Each call makes a fresh P-256 key, owned by the returned pointer.
Key newKey() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    // A context without a config database lets value strings such as "critical,CA:TRUE" be parsed
    // directly; the issuer is set so extensions that depend on it can be filled in.
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stores its own copy, so the built extension is freed here whether adding
    // succeeded or not.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `cn` with the subject alternative names `san`, valid from
// `fromDays` to `toDays` days from now, signed by issuer (itself when null).
Cert makeCert(EVP_PKEY* key, const char* cn, const char* san, bool ca, long fromDays, long toDays, X509* issuer,
              EVP_PKEY* issuerKey) {
    // The serial is pre-incremented, so the first certificate gets 2, and each certificate made in
    // the process gets a distinct number.
    static long serial = 1;
    Cert cert(X509_new(), X509_free);
    // The value is zero-based, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // Days become seconds from now: fromDays -1 puts notBefore 86400 s back, and "expired" uses
    // -30 to -1, so it ended a day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("hbs tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate names itself as issuer and is signed with its own key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = addExtension(cert.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    if (san) ok = ok && addExtension(cert.get(), signer, NID_subject_alt_name, san);
    ok = ok && X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0;
    // Any failed step yields an empty Cert, so callers test it with !c.
    if (!ok) cert.reset();
    return cert;
}

bool writePem(const QString& path, X509* cert, EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(QFile::encodeName(path).constData(), "w"), BIO_free);
    if (!out) return false;
    // A certificate is written when one is given, otherwise the key, unencrypted (no cipher).
    return cert ? PEM_write_bio_X509(out.get(), cert) == 1
                : PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace

bool TestCertificates::make(const QString& dir) {
    dir_ = dir;
    const Key caKey = newKey();
    const Cert ca = makeCert(caKey.get(), "hbs test authority", nullptr, true, -1, 30, nullptr, nullptr);
    // The authority is valid from one day ago to 30 days ahead; make() stops at the first failure,
    // leaving any files already written.
    if (!ca || !writePem(crt("ca"), ca.get(), nullptr) || !writePem(key("ca"), nullptr, caKey.get())) return false;
    struct Leaf {
        const char* name;
        const char* san;
        long from, to;
        bool selfSigned;
    };
    const Leaf leaves[] = {
        {"server", "DNS:localhost,IP:127.0.0.1", -1, 30, false},
        {"wronghost", "DNS:other.example", -1, 30, false},
        {"expired", "DNS:localhost,IP:127.0.0.1", -30, -1, false},
        {"selfA", "DNS:localhost,IP:127.0.0.1", -1, 30, true},
        {"selfB", "DNS:localhost,IP:127.0.0.1", -1, 30, true},
    };
    for (const Leaf& l : leaves) {
        const Key k = newKey();
        // Self-signed leaves pass ca = true, so each acts as its own authority.
        const Cert c = l.selfSigned ? makeCert(k.get(), l.name, l.san, true, l.from, l.to, nullptr, nullptr)
                                    : makeCert(k.get(), l.name, l.san, false, l.from, l.to, ca.get(), caKey.get());
        if (!c || !writePem(crt(l.name), c.get(), nullptr) || !writePem(key(l.name), nullptr, k.get())) return false;
    }
    return true;
}

QString TestCertificates::fingerprint(const char* name) const {
    QFile f(crt(name));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // A missing file gives an empty string; otherwise the digest is taken over the DER form and
    // hex-encoded in upper case.
    const QSslCertificate c(f.readAll(), QSsl::Pem);
    return QString::fromLatin1(c.digest(QCryptographicHash::Sha256).toHex().toUpper());
}

QStringList TestCertificates::serveArgs(const char* name) const {
    return {QStringLiteral("--tls-cert"), crt(name), QStringLiteral("--tls-key"), key(name)};
}
