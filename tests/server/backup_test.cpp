// hbserver's files: backup (a consistent copy of a live database), restore
// (a backup put in the database's place), and the owner-only modes of every
// database and outbox file; where the outbox goes.
#include "server_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

class BackupTest : public ServerTest {};

// A file with these bytes; its name.
QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    return path;
}
const QByteArray NotADatabase = "not a database at all, just some text that is long enough to look at\n";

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
    QFile kept(writeFile(dir + "/kept.db", "an earlier backup"));
    const QString text = writeFile(dir + "/notes.txt", NotADatabase);

    const struct {
        QStringList args;
        int exit;
        const char* message;
        QString mustNotExist;
    } cases[] = {
        {{"backup", "--db", server().dbPath(), "--out", kept.fileName()}, 1, "exists already", {}},
        {{"backup", "--db", dir + "/missing.db", "--out", dir + "/a.db"}, 1, "no database file", dir + "/missing.db"},
        {{"backup", "--db", text, "--out", dir + "/b.db"}, 1, "failed", dir + "/b.db"},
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

// The permission bits of a file; -1 when it does not exist.
int modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

int addOwner(const QString& db, const QString& login) {
    return runHbserver({"add-owner", "--db", db, "--login", login, "--password", "pw", "--email", login + "@example.org"});
}

// Asks the server on `port` to mail `login` a new password (without SMTP: to
// its outbox); the reply's errCode.
int32_t resetPassword(int port, const QString& login) {
    snClientT c;
    c.Connect("127.0.0.1", port);
    ResetPassRec r;
    r.setLoginId(login);
    c.resetPass(r);
    return r.errCode();
}

// Runs with the umask of a usual shell (022), whatever the test runner's, so
// that a file hbserver leaves group- or world-readable shows.
class UsualUmask {
public:
    UsualUmask() : was_(::umask(022)) {}
    ~UsualUmask() { ::umask(was_); }

private:
    mode_t was_;
};

TEST(Restore, PutsTheBackupInPlaceKeepingTheDatabasesOwnerAndMode) {
    if (testOnPostgres()) GTEST_SKIP() << "SQLite files";
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString db = dir.filePath("hb.db"), copy = dir.filePath("copy.db");
    ASSERT_EQ(addOwner(db, "ann"), 0);
    ASSERT_EQ(runHbserver({"backup", "--db", db, "--out", copy}), 0);
    ASSERT_EQ(addOwner(db, "bob"), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0640), 0);  // as an administrator may have set it

    QString out;
    {
        OwnServer serving(db);
        ASSERT_TRUE(serving.start({}));
        EXPECT_EQ(runHbserver({"restore", "--db", db, "--from", copy}, &out), 1);
        EXPECT_TRUE(out.contains("in use")) << out.toStdString();
        signedInClient(serving.port(), "bob", "pw");  // untouched
    }
    ASSERT_EQ(runHbserver({"restore", "--db", db, "--from", copy}, &out), 0) << out.toStdString();
    EXPECT_EQ(modeOf(db), 0640);
    EXPECT_EQ(QFileInfo(db).ownerId(), QFileInfo(dir.path()).ownerId());
    EXPECT_EQ(modeOf(db + "-wal"), -1);
    EXPECT_EQ(QDir(dir.path()).entryList({"*.restoring"}, QDir::Files), QStringList());
    EXPECT_EQ(addOwner(db, "ann"), 1) << "in the backup";
    EXPECT_EQ(addOwner(db, "bob"), 0) << "made after the backup: gone";

    // A database that is not there yet: owner-only.
    const QString fresh = dir.filePath("fresh.db");
    ASSERT_EQ(runHbserver({"restore", "--db", fresh, "--from", copy}, &out), 0) << out.toStdString();
    EXPECT_EQ(modeOf(fresh), 0600);
    EXPECT_EQ(addOwner(fresh, "ann"), 1);

    const QString text = writeFile(dir.filePath("notes.txt"), NotADatabase);
    const struct {
        QStringList args;
        int exit;
        const char* message;
    } refused[] = {
        {{"restore", "--db", db, "--from", text}, 1, "not an hbserver database"},
        {{"restore", "--db", db, "--from", dir.filePath("missing.db")}, 1, "no backup file"},
        {{"restore", "--db", db}, 2, "--from BACKUP"},
        {{"restore", "--db", "postgresql://hb@127.0.0.1:1/hb", "--from", copy}, 2, "pg_restore"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(runHbserver(c.args, &out), c.exit) << c.args.join(' ').toStdString();
        EXPECT_TRUE(out.contains(c.message)) << out.toStdString();
    }
    EXPECT_EQ(addOwner(db, "ann"), 1) << "a refused restore leaves the database as it was";
    EXPECT_EQ(modeOf(db), 0640);
}

// The messages in an outbox folder, once the mail queue has written one (it
// writes after the reply; 10 s at most).
QStringList mailIn(const QString& outbox) {
    QStringList mail;
    for (QDeadlineTimer until(10000); mail.isEmpty() && !until.hasExpired(); QThread::msleep(20))
        mail = QDir(outbox).entryList({"*.eml"}, QDir::Files);
    return mail;
}

// Every database file hbserver makes (demo, add-owner, copy, serve) and the
// outbox with its mail are readable by their owner only, whatever the umask
// it was started with.
TEST(Files, DatabasesAndTheOutboxAreOwnerOnly) {
    if (testOnPostgres()) GTEST_SKIP() << "SQLite files";
    const UsualUmask umask;
    QTemporaryDir dir;
    const QString demo = dir.filePath("demo.db"), owner = dir.filePath("owner.db"), copied = dir.filePath("copied.db"),
                  served = dir.filePath("served.db");
    ASSERT_EQ(runHbserver({"demo", "--db", demo}), 0);
    ASSERT_EQ(addOwner(owner, "ann"), 0);
    ASSERT_EQ(runHbserver({"copy", "--from", demo, "--to", copied}), 0);
    OwnServer serving(served);
    ASSERT_TRUE(serving.start({}));
    ASSERT_EQ(addOwner(served, "ann"), 0);
    // Without SMTP the reset answers that its mail went nowhere a user reads;
    // the message is in the outbox all the same.
    ASSERT_EQ(resetPassword(serving.port(), "ann"), int(hbs::proto::accMailNowhere));
    const QString outbox = dir.filePath("outbox");  // beside the database
    const QStringList mail = mailIn(outbox);
    ASSERT_EQ(mail.size(), 1);
    for (const QString& f : {demo, owner, copied, served, served + "-wal", served + "-shm", outbox + "/" + mail[0]})
        EXPECT_EQ(modeOf(f), 0600) << f.toStdString();
    EXPECT_EQ(modeOf(outbox), 0700);
}

// The outbox without --outbox: the systemd state folder, else beside a
// database file; a PostgreSQL database has no folder, so serve refuses to
// start without --outbox (or --smtp) there.
TEST(Files, TheOutboxGoesToTheStateFolderElseBesideTheDatabase) {
    if (testOnPostgres()) GTEST_SKIP() << "SQLite files";
    QTemporaryDir dir;
    const QString state = dir.filePath("state");
    ASSERT_TRUE(QDir().mkpath(state));
    const QString url = QStringLiteral("postgresql://nobody@127.0.0.1:1/none");
    QString out;
    EXPECT_EQ(runHbserver({"serve", "--db", url, "--port", "0"}, &out), 2);
    EXPECT_TRUE(out.contains("--outbox")) << out.toStdString();
    EXPECT_EQ(runHbserver({"reports", "--db", url}, &out), 2);
    EXPECT_EQ(runHbserver({"serve", "--db", url, "--port", "0", "--outbox", dir.filePath("o")}, &out), 1)
        << "past the outbox, to the database: " << out.toStdString();

    qputenv("STATE_DIRECTORY", state.toUtf8() + ":/elsewhere");
    EXPECT_EQ(runHbserver({"serve", "--db", url, "--port", "0"}, &out), 1) << out.toStdString();
    const QString db = dir.filePath("hb.db");
    ASSERT_EQ(addOwner(db, "ann"), 0);
    OwnServer serving(db);
    const bool started = serving.start({});
    qunsetenv("STATE_DIRECTORY");
    ASSERT_TRUE(started);
    // Without SMTP the reset answers that its mail went nowhere a user reads;
    // the message is in the outbox all the same.
    ASSERT_EQ(resetPassword(serving.port(), "ann"), int(hbs::proto::accMailNowhere));
    EXPECT_EQ(mailIn(state + "/outbox").size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("outbox"))) << "not beside the database";
}

}  // namespace
