// hbserver's request handling on arbitrary requests: a temporary database
// with two accounts, every input one request of the signed-in account
// "alice" (its first four bytes pick the event, the rest is the record, cut
// or padded to the event's size as the frame reader delivers it). The other
// account, made by the demo, must never change, and no reply may carry its
// data: its devices' names hold a marker that alice's own data does not.
//
// A change is caught as it is made: triggers on every table that holds an
// account's data count each row of the other account inserted, updated or
// deleted, whatever the statement, and each input ends with a look at that
// count (one row). The digest of all the other account's data is compared
// once more at set-up, after the triggers are in place.
#include "admin.h"
#include "dispatch.h"
#include "protocol/protocol.h"
#include "protocol/wire.h"
#include "storage.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace hbs::proto;
using namespace hbs::server;

namespace {

const QByteArray kMarker = "Qx7vZ";

struct World {
    QTemporaryDir dir;
    Storage db;
    Dispatcher dispatcher = Dispatcher::standard();
    int32_t alice = 0;
    int32_t victim = 0;
    QByteArray victimPrint;
    QSqlDatabase check;
    QSqlQuery* changes = nullptr;  // the count of the other account's rows touched
};
World* world = nullptr;

QVector<int32_t> eventCodes() {
    QVector<int32_t> codes;
#define HBS_CODE(name, code, ...) codes << code;
    HBS_EVENTS(HBS_CODE)
#undef HBS_CODE
    return codes;
}

// Everything the database holds of an account, as one digest.
QByteArray fingerprint(QSqlDatabase& db, int32_t owner) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    const char* const queries[] = {
        "SELECT * FROM owners WHERE owner_id = ?",
        "SELECT * FROM devices WHERE owner_id = ? ORDER BY device_id",
        ("SELECT * FROM rules WHERE device_id IN (SELECT device_id FROM devices WHERE owner_id = ?)"
         " ORDER BY rule_id"),
        "SELECT * FROM calls WHERE owner_id = ? ORDER BY log_id",
        ("SELECT * FROM subscriptions WHERE device_id IN (SELECT device_id FROM devices WHERE owner_id = ?)"
         " ORDER BY device_id, set_id"),
        "SELECT * FROM report_settings WHERE owner_id = ? ORDER BY kind",
    };
    for (const char* sql : queries) {
        QSqlQuery q(db);
        q.prepare(QString::fromLatin1(sql));
        q.addBindValue(owner);
        if (!q.exec()) {
            std::fprintf(stderr, "fingerprint query failed: %s\n", sql);
            std::abort();
        }
        while (q.next())
            for (int i = 0; i < q.record().count(); ++i) h.addData(q.value(i).toString().toUtf8() + '\x1f');
    }
    return h.result();
}

// Counts, in fuzz_victim_changes, every row of the account `owner` that any
// statement inserts, updates or deletes in the tables of fingerprint().
void watch(QSqlDatabase& db, int32_t owner) {
    // ROW stands for NEW or OLD.
    const QString devices = QStringLiteral("(SELECT device_id FROM devices WHERE owner_id = %1)").arg(owner);
    const QString own = QStringLiteral("ROW.owner_id = %1").arg(owner);
    const QString ofDevice = "ROW.device_id IN " + devices;
    struct Table {
        const char* name;
        QString belongs;
    };
    const Table tables[] = {
        {"owners", own},
        {"devices", own},
        {"rules", ofDevice},
        {"calls", own + " OR " + ofDevice + " OR ROW.decided_by IN " + devices},
        {"subscriptions", ofDevice},
        {"report_settings", own},
    };
    QStringList sql{"CREATE TABLE fuzz_victim_changes (n INTEGER NOT NULL)",
                    "INSERT INTO fuzz_victim_changes VALUES (0)"};
    for (const Table& t : tables) {
        const QString bump = QStringLiteral(" BEGIN UPDATE fuzz_victim_changes SET n = n + 1; END");
        const QString row = QString(t.belongs).replace("ROW", "NEW"), old = QString(t.belongs).replace("ROW", "OLD");
        sql << QStringLiteral("CREATE TRIGGER fuzz_%1_i AFTER INSERT ON %1 WHEN %2").arg(t.name, row) + bump
            << QStringLiteral("CREATE TRIGGER fuzz_%1_d BEFORE DELETE ON %1 WHEN %2").arg(t.name, old) + bump
            << QStringLiteral("CREATE TRIGGER fuzz_%1_u BEFORE UPDATE ON %1 WHEN %2 OR %3").arg(t.name, old, row) + bump;
    }
    for (const QString& statement : sql) {
        QSqlQuery q(db);
        if (!q.exec(statement)) {
            std::fprintf(stderr, "cannot watch the other account: %s\n", qPrintable(statement));
            std::abort();
        }
    }
}

// Whether alice's own data holds the marker (then a reply may show it).
bool aliceHasMarker(QSqlDatabase& db, int32_t owner) {
    QSqlQuery q(db);
    q.prepare("SELECT (SELECT count(*) FROM devices WHERE owner_id = ?1 AND instr(dev_name || phone_no, ?2) > 0)"
              " + (SELECT count(*) FROM rules WHERE device_id IN (SELECT device_id FROM devices WHERE owner_id = ?1)"
              "    AND instr(rule || name_override || comment, ?2) > 0)"
              " + (SELECT count(*) FROM owners WHERE owner_id = ?1 AND instr(login_id || email, ?2) > 0)");
    q.addBindValue(owner);
    q.addBindValue(QString::fromLatin1(kMarker));
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    world = new World;
    QString why;
    const QString path = world->dir.filePath("fuzz.db");
    if (!world->db.open(path, &why)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(why));
        std::abort();
    }
    QString text;
    QTextStream out(&text), err(&text);
    if (admin::addOwner(world->db, "alice", "pw", "alice@example.org", out, err) != 0 ||
        admin::demo(world->db, out, err) != 0) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(text));
        std::abort();
    }
    world->alice = world->db.ownerByLogin("alice")->id;
    world->victim = world->db.ownerByLogin("demo")->id;
    world->check = QSqlDatabase::addDatabase("QSQLITE", "fuzz-check");
    world->check.setDatabaseName(path);
    if (!world->check.open()) std::abort();
    QSqlQuery mark(world->check);
    mark.prepare("UPDATE devices SET dev_name = ? || dev_name WHERE owner_id = ?");
    mark.addBindValue(QString::fromLatin1(kMarker));
    mark.addBindValue(world->victim);
    if (!mark.exec()) std::abort();
    world->victimPrint = fingerprint(world->check, world->victim);
    watch(world->check, world->victim);
    if (fingerprint(world->check, world->victim) != world->victimPrint) std::abort();
    world->changes = new QSqlQuery(world->check);
    world->changes->prepare("SELECT n FROM fuzz_victim_changes");
    // The watch works: an update that changes nothing is counted too.
    {
        QSqlQuery q(world->check);
        const bool counted = q.exec("BEGIN") &&
                             q.exec(QStringLiteral("UPDATE devices SET dev_name = dev_name WHERE owner_id = %1").arg(world->victim)) &&
                             world->changes->exec() && world->changes->next() && world->changes->value(0).toInt() > 0;
        world->changes->finish();
        if (!q.exec("ROLLBACK") || !counted) {
            std::fprintf(stderr, "the watch on the other account counts nothing\n");
            std::abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QVector<int32_t> codes = eventCodes();
    if (size < 4) return 0;
    // Mostly the protocol's events, sometimes any code.
    int32_t event = wire::readI32(data);
    if (event >= 0) event = codes[event % codes.size()];
    const int recordSize = recordSizeOf(event);
    QByteArray payload(reinterpret_cast<const char*>(data + 4), qsizetype(size - 4));
    if (recordSize >= 0) payload = payload.leftJustified(recordSize, '\0', true);
    else if (payload.size() > 4224) payload.truncate(4224);

    SessionState session;
    session.id = 1;
    session.peer = QStringLiteral("127.0.0.1:1");
    session.address = QStringLiteral("127.0.0.1");
    session.loggedIn = true;
    session.ownerId = world->alice;
    HandlerContext ctx{world->db, session, nullptr};
    Reply reply = world->dispatcher.dispatch(ctx, event, payload);
    // Password work (hashing) is left out: it is slow and touches no storage.
    world->db.release();

    if (!world->changes->exec() || !world->changes->next() || world->changes->value(0).toInt() != 0) {
        std::fprintf(stderr, "event %d changed another account's data\n", event);
        std::abort();
    }
    world->changes->finish();
    const QByteArray sent = reply.payload + reply.trailer;
    if (sent.contains(kMarker) && !aliceHasMarker(world->check, world->alice)) {
        std::fprintf(stderr, "event %d showed another account's data\n", event);
        std::abort();
    }
    return 0;
}
