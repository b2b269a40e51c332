// hbserver backup: a consistent copy of a live database, and its refusals.
#include "server_fixture.h"

#include <QFile>
#include <QFileInfo>

using namespace hbs::proto;

namespace {

class BackupTest : public ServerTest {};

TEST_F(BackupTest, CopiesALiveDatabaseWithWhatIsStillInTheLog) {
    if (testOnPostgres()) GTEST_SKIP() << "backup copies a SQLite database file";
    // The serving process keeps the database open, so this account sits in the
    // write-ahead log, not yet in the main file: a plain copy of the file would lose it.
    ASSERT_TRUE(server().addOwner("carol", "carol pw"));
    const QString copy = server().dir() + "/copy.db";
    QString out;
    ASSERT_EQ(server().run({"backup", "--out", copy}, &out), 0) << out.toStdString();
    EXPECT_EQ(QFileInfo(copy).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    // The copy is a database of its own that holds the account.
    EXPECT_EQ(runHbserver({"add-owner", "--db", copy, "--login", "carol", "--password", "x", "--email", "c@example.org"},
                          &out),
              1);
    EXPECT_TRUE(out.contains("exists")) << out.toStdString();
    // The server went on serving.
    EXPECT_EQ(login(*connectClient(), "carol", "carol pw").errCode(), 0);
}

TEST_F(BackupTest, RefusesWithoutCreatingOrOverwritingAnything) {
    if (testOnPostgres()) GTEST_SKIP() << "backup copies a SQLite database file";
    const QString dir = server().dir();
    QFile kept(dir + "/kept.db");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("an earlier backup");
    kept.close();
    QFile text(dir + "/notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a database at all, just some text that is long enough to look at\n");
    text.close();

    const struct {
        QStringList args;
        int exit;
        const char* message;
        QString mustNotExist;
    } cases[] = {
        {{"backup", "--db", server().dbPath(), "--out", kept.fileName()}, 1, "exists already", {}},
        {{"backup", "--db", dir + "/missing.db", "--out", dir + "/a.db"}, 1, "no database file", dir + "/missing.db"},
        {{"backup", "--db", text.fileName(), "--out", dir + "/b.db"}, 1, "failed", dir + "/b.db"},
        {{"backup", "--db", server().dbPath(), "--out", dir + "/no/such/dir/c.db"}, 1, "cannot create", {}},
        {{"backup", "--db", server().dbPath()}, 2, "--out FILE", {}},
        {{"backup", "--db", "postgresql://hb@127.0.0.1:1/hb", "--out", dir + "/d.db"}, 2, "pg_dump", dir + "/d.db"},
    };
    for (const auto& c : cases) {
        QString out;
        EXPECT_EQ(runHbserver(c.args, &out), c.exit) << c.args.join(' ').toStdString();
        EXPECT_TRUE(out.contains(c.message)) << out.toStdString();
        if (!c.mustNotExist.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.mustNotExist)) << c.mustNotExist.toStdString();
        }
    }
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "an earlier backup");
}

}  // namespace
