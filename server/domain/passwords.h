#pragma once
// Stored password hashes. The client sends sha256Hex(password) (or nothing
// for an empty password); the server keeps only a salted, slow hash of that
// digest: "pbkdf2-sha256$ITER$SALT_B64$HASH_B64".
#include <QString>

namespace hbs::server::domain {

namespace passwords {
constexpr int Iterations = 100000;

// The credential as the client sends it, from a plain password.
QString clientDigest(const QString& plainPassword);
// A new stored hash of a client digest, with a fresh random salt.
QString hash(const QString& digest);
// Constant-time check of a client digest against a stored hash; false for a
// malformed stored value.
bool verify(const QString& digest, const QString& stored);
// Costs as much as a verify, for unknown login ids (no timing oracle).
void burn(const QString& digest);
}  // namespace passwords

}  // namespace hbs::server::domain
