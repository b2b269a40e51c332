// The cost of one password check: hbserver's PBKDF2-SHA256 (OpenSSL) beside
// Qt's own PBKDF2 for the same work (100,000 iterations, 32 bytes).
#include "domain/passwords.h"

#include <benchmark/benchmark.h>

#include <QCryptographicHash>
#include <QPasswordDigestor>

using namespace hbs::server::domain;

namespace {

const QString kDigest = QStringLiteral("5E884898DA28047151D0E56F8DC6292773603D0D6AABBDD62A11EF721D1542D8");

void ServerVerify(benchmark::State& state) {
    const QString stored = passwords::hash(kDigest);
    for (auto _ : state) benchmark::DoNotOptimize(passwords::verify(kDigest, stored));
}
BENCHMARK(ServerVerify)->Unit(benchmark::kMillisecond);

void QtPbkdf2(benchmark::State& state) {
    const QByteArray secret = kDigest.toUtf8();
    const QByteArray salt(16, 's');
    for (auto _ : state)
        benchmark::DoNotOptimize(
            QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret, salt, passwords::Iterations, 32));
}
BENCHMARK(QtPbkdf2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
