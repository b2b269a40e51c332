// `hbserver copy`: a whole database into an empty one, ids and all.
#include "admin/copy.h"
#include "server_fixture.h"
#include "store/database.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

using namespace hbs::proto;
using namespace hbs::client;

namespace {

// Every row of every table but the schema's own, as sorted text lines, so
// that two databases compare equal when they hold the same data and ids.
// Read through the server's own storage, whichever kind of store it is.
QMap<QString, QStringList> contents(const QString& db) {
    QMap<QString, QStringList> out;
    hbs::server::store::Database s;
    QString why;
    if (!s.open(db, &why)) {
        ADD_FAILURE() << why.toStdString();
        return out;
    }
    const QSqlDatabase c = s.connection();
    for (const QString& table : c.tables()) {
        if (table == "schema_version" || table.startsWith("sqlite_")) continue;
        QSqlQuery q(c);
        q.exec("SELECT * FROM " + table);
        QStringList& rows = out[table];
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                cells << (v.typeId() == QMetaType::QByteArray ? "x" + v.toByteArray().toHex() : v.toString());
            }
            rows << cells.join('|');
        }
        rows.sort();
    }
    return out;
}

int32_t addDevice(snClientT& c, const QString& name, const QString& mac) {
    DeviceRec d = newDevice(name, mac);
    c.addDevice(d);
    EXPECT_EQ(d.errCode(), 0) << name.toStdString();
    return d.deviceId();
}

}  // namespace

TEST(Copy, EverythingArrivesWithItsIdsAndNewRowsGetNewIds) {
    OwnServer src;
    ASSERT_TRUE(src.start({}));
    ASSERT_EQ(src.run({"demo"}), 0);  // devices, private rules, a month of calls
    ASSERT_EQ(src.run({"add-owner", "--login", "zed", "--password", "pw", "--email", "zed@example.org"}), 0);
    int32_t demoId = 0;
    {
        LoginRec me;
        auto c = signedInClient(src.port(), "demo", "demo", &me);
        ASSERT_EQ(me.errCode(), 0);
        demoId = me.ownerId();
        ERepRec rep;
        rep.setOwnerId(demoId);
        rep.setReportKind(2);
        rep.setEnabled(true);
        rep.setDaily(true);
        c->putERep(rep);
        ASSERT_EQ(rep.errCode(), 0);
        ScammerRec s;
        s.setPhoneNo("8005550100");
        c->makeScammer(s);
        ASSERT_EQ(s.errCode(), 0);
        const int32_t hall = addDevice(*c, "Hall", "0050C2AA0001");
        D2rRec sub;
        sub.setDeviceId(hall);
        sub.setStdRuleSetId(1);
        c->addD2r(sub);
        ASSERT_EQ(sub.errCode(), 0);
        // The newest device goes again: its id must not be given out anew.
        DeviceRec gone;
        gone.setDeviceId(addDevice(*c, "Gone", "0050C2AA0002"));
        c->delDevice(gone);
        ASSERT_EQ(gone.errCode(), 0);
    }
    ASSERT_EQ(src.run({"genuine", "add", "8005550111", "--comment", "the bank"}), 0);
    ASSERT_EQ(src.run({"std", "add", "Local", "--comment", "ours"}), 0);
    const QMap<QString, QStringList> before = contents(src.dbPath());
    ASSERT_GT(before.value("calls").size(), 100);

    // Copied while the source is being served, into a SQLite file, and from
    // there into a database of the run's kind: on PostgreSQL both ways
    // between the two stores.
    QTemporaryDir dir;
    const QString file = dir.filePath("copy.db");
    ScopedTestDatabase store(dir.filePath("again.db"));
    const QString dest = store.location();
    ASSERT_FALSE(dest.isEmpty());
    for (const auto& [from, to] : {std::pair{src.dbPath(), file}, std::pair{file, dest}}) {
        SCOPED_TRACE(to.toStdString());
        QString out;
        ASSERT_EQ(runHbserver({"copy", "--from", from, "--to", to}, &out), 0) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("calls: %1 rows").arg(before.value("calls").size())))
            << out.toStdString();
        const QMap<QString, QStringList> after = contents(to);
        EXPECT_EQ(after.keys(), before.keys());
        for (const QString& table : before.keys())
            EXPECT_EQ(after.value(table), before.value(table)) << table.toStdString();
    }
    QString out;

    // A server on the copy: the password still works, new rows get new ids.
    ServerProcess copy;
    copy.setLogFile(dir.filePath("copy.log"));
    ASSERT_TRUE(copy.start(dest));
    auto c = signedInClient(copy.port(), "demo", "demo");
    const int32_t fresh = addDevice(*c, "Porch", "0050C2AA0003");
    int32_t highest = 0;
    for (const QString& row : before.value("devices")) highest = std::max(highest, row.section('|', 0, 0).toInt());
    EXPECT_GT(fresh, highest + 1) << "the deleted device's id is not reused";
    int32_t highestSet = 0;
    for (const QString& row : before.value("std_rule_sets")) highestSet = std::max(highestSet, row.section('|', 0, 0).toInt());
    ASSERT_EQ(runHbserver({"std", "add", "Another", "--comment", "new", "--db", dest}, &out), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("added standard rule set %1 ").arg(highestSet + 1))) << out.toStdString();
}

// Into PostgreSQL the rows go CopyBatchRows to a statement: a table that
// fills its last batch exactly, and one that leaves a shorter tail, arrive
// whole (the small tables of `demo` go in tails alone).
TEST(Copy, CallsInFullBatchesWithAndWithoutATail) {
    using hbs::server::admin::CopyBatchRows;
    for (const int tail : {0, 37}) {
        SCOPED_TRACE(tail);
        QTemporaryDir dir;
        const QString source = dir.filePath("source.db");
        ASSERT_EQ(runHbserver({"demo", "--db", source}), 0);
        const qsizetype demoCalls = contents(source).value("calls").size();
        const qsizetype calls = (demoCalls / CopyBatchRows + 2) * CopyBatchRows + tail;
        ASSERT_EQ(runHbserver({"seed-log", "--db", source, "--device", "1", "--count",
                               QString::number(calls - demoCalls), "--days", "3"}),
                  0);
        const QMap<QString, QStringList> before = contents(source);
        ASSERT_EQ(before.value("calls").size(), calls);
        ScopedTestDatabase dest(dir.filePath("dest.db"));
        QString out;
        ASSERT_EQ(runHbserver({"copy", "--from", source, "--to", dest.location()}, &out), 0) << out.toStdString();
        EXPECT_EQ(contents(dest.location()), before);
    }
}

TEST(Copy, RefusesAMissingSourceAndADestinationWithAccounts) {
    QTemporaryDir dir;
    const QString source = dir.filePath("source.db");  // the checks of a source file read it as a file
    ASSERT_EQ(runHbserver({"add-owner", "--db", source, "--login", "amy", "--password", "pw", "--email", "a@example.org"}), 0);
    ScopedTestDatabase destDb(dir.filePath("dest.db")), other(dir.filePath("other.db"));
    const QString dest = destDb.location();
    ASSERT_EQ(runHbserver({"add-owner", "--db", dest, "--login", "bo", "--password", "pw", "--email", "b@example.org"}), 0);
    const auto destBefore = contents(dest);
    // A file that is no database, and one a step behind this hbserver's schema.
    const QString text = dir.filePath("notes.txt");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database\n");
    }
    const QString old = dir.filePath("old.db");
    ASSERT_TRUE(QFile::copy(source, old));
    auto version = [&old](const QString& sql) {
        int v = -1;
        {
            QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "old");
            c.setDatabaseName(old);
            c.open();
            QSqlQuery q(c);
            q.exec(sql);
            q.exec("SELECT MAX(version) FROM schema_version");
            if (q.next()) v = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase("old");
        return v;
    };
    const int behind = version("DELETE FROM schema_version WHERE version = (SELECT MAX(version) FROM schema_version)");
    ASSERT_GT(behind, 0);

    struct Case {
        QString from, to, says;
    } cases[] = {
        {source, dest, "holds 1 account"},
        {dir.filePath("missing.db"), other.location(), "no database file"},
        {source, source, "the same database"},
        {text, other.location(), "is not an hbserver database"},
        {old, other.location(), QStringLiteral("has schema version %1").arg(behind)},
    };
    for (const Case& k : cases) {
        QString out;
        EXPECT_EQ(runHbserver({"copy", "--from", k.from, "--to", k.to}, &out), 1) << k.says.toStdString();
        EXPECT_TRUE(out.contains(k.says)) << out.toStdString();
    }
    EXPECT_EQ(contents(dest), destBefore);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing.db"))) << "nothing is created at a missing source";
    EXPECT_EQ(version(""), behind) << "the source is never changed";
    QString out;
    EXPECT_EQ(runHbserver({"copy", "--from", source}, &out), 2) << out.toStdString();
}
