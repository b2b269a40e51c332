// Durability under kill -9: hbserver is killed with SIGKILL while a client
// adds rules back to back, 20 times over. After each kill the database must
// pass `PRAGMA integrity_check` and hold every rule whose add was answered
// with success. A plain program (about 20 to 40 s), not a test.
//
// Environment: HBS_BENCH_KILLS (default 20).
#include "bench_support.h"
#include "client/client.h"
#include "protocol/records.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using namespace hbs::proto;
using namespace hbs::client;

using namespace hbsbench;

namespace {

// Checks the database after a kill; false with a message when it fails.
bool check(const QString& path, const QSet<QString>& acknowledged, int round) {
    bool ok = true;
    {
        // The named connection "check" is opened inside its own block so that the handle and the
        // query are gone before removeDatabase at the end runs.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        if (!db.open()) return false;
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA integrity_check"));
        // If integrity_check returns no row, the text "no answer" stands in for its result, so
        // that round counts as a failure.
        const QString integrity = q.next() ? q.value(0).toString() : QStringLiteral("no answer");
        if (integrity != QLatin1String("ok")) {
            std::fprintf(stderr, "round %d: integrity_check: %s\n", round, qPrintable(integrity));
            ok = false;
        }
        QSet<QString> stored;
        q.exec(QStringLiteral("SELECT rule FROM rules"));
        while (q.next()) stored.insert(q.value(0).toString());
        // Only acknowledged rules are checked. Rows that were stored but never answered, such as
        // an add the kill cut off, are not counted as failures.
        int lost = 0;
        for (const QString& r : acknowledged)
            if (!stored.contains(r)) ++lost;
        if (lost) {
            std::fprintf(stderr, "round %d: %d acknowledged rules lost\n", round, lost);
            ok = false;
        }
        // The query is released and the connection closed before the block ends. Otherwise
        // removeDatabase would find the "check" connection still in use.
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int kills = 20;
    // A value that is not a number gives 0 from toInt, so no rounds run.
    if (const QByteArray k = qgetenv("HBS_BENCH_KILLS"); !k.isEmpty()) kills = k.toInt();
    QTemporaryDir dir;
    const QString db = dir.filePath("bench.db");
    // The owner account is created once. Every round restarts a server on this same database file.
    if (!runServer({"add-owner", "--db", db, "--login", "bench", "--password", "pw", "--email", "b@example.org"}))
        return 1;

    QSet<QString> acknowledged;
    // The device is created in round 1, while this is still 0, and reused by every later round.
    int32_t device = 0;
    long attempts = 0;
    // The fixed seed gives the same sequence of kill delays on every run.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> delayMs(150, 600);
    int rc = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 1; round <= kills; ++round) {
        ServerProcess server;
        if (!server.start(db)) return 1;
        const int port = server.port();
        std::atomic<bool> stop{false};
        QSet<QString> ackedNow;
        QString failure;
        // The thread captures by reference. It writes ackedNow, attempts and device, and the main
        // thread reads them only after join.
        std::thread adder([&] {
            try {
                snClientT c;
                c.Connect(QStringLiteral("127.0.0.1"), port);
                LoginRec login;
                login.setLoginId(QStringLiteral("bench"));
                login.setPassword(QStringLiteral("pw"));
                c.Login(login);
                if (login.errCode() != 0) throw GeneralError(QStringLiteral("login refused"));
                if (device == 0) {
                    DeviceRec dev;
                    dev.setDevName(QStringLiteral("Kitchen"));
                    dev.setMasterDeviceId(-1);
                    dev.setActive(true);
                    c.addDevice(dev);
                    if (dev.errCode() != 0) throw GeneralError(QStringLiteral("addDevice refused"));
                    device = dev.deviceId();
                }
                for (long i = 0; !stop; ++i) {
                    RuleRec r;
                    r.setDeviceId(device);
                    // The round is padded to 3 digits and the counter to 9, so round 2, i 15 gives
                    // "002000000015". Rules stay unique across rounds.
                    r.setRule(QStringLiteral("%1%2").arg(round, 3, 10, QLatin1Char('0')).arg(i, 9, 10, QLatin1Char('0')));
                    r.setAction(1);
                    r.setActive(true);
                    ++attempts;
                    c.addRule(r);
                    if (r.errCode() == 0) ackedNow.insert(r.rule());
                }
            } catch (const GeneralError&) {
                // the kill: the link is gone
            }
        });
        // The 300 ms covers connecting and signing in. The total wait before the kill is therefore
        // 450 to 900 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(rng) + 300));  // sign-in, then adds
        // Killing first breaks the link under any call in flight, which ends the thread through
        // GeneralError. Setting stop afterwards also ends a loop whose call returned without
        // throwing.
        server.kill();
        stop = true;
        adder.join();
        if (ackedNow.isEmpty()) {
            std::fprintf(stderr, "round %d: no add was acknowledged before the kill\n", round);
            rc = 1;
        }
        // The set grows across rounds, so each check also proves that rules acknowledged in
        // earlier rounds survived later kills.
        acknowledged.unite(ackedNow);
        // A failure marks the exit code but the remaining rounds still run.
        if (!check(db, acknowledged, round)) rc = 1;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // attempts includes adds sent but never answered, so it can exceed the acknowledged count.
    std::printf("%d kills in %.1f s: %lld rule adds acknowledged (%ld attempted), %s\n", kills, secs,
                (long long)acknowledged.size(), attempts,
                rc == 0 ? "none lost, integrity_check ok after every kill" : "FAILED");
    return rc;
}
