#include "test_server.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <cstdio>

namespace {

bool isUrl(const QString& location) {
    return location.startsWith(QLatin1String("postgresql://")) || location.startsWith(QLatin1String("postgres://"));
}

// Runs one statement on the cluster's maintenance database.
bool onCluster(const QString& sql, QString* why) {
    static QAtomicInt counter;
    const QString conn = QStringLiteral("hbs_test_admin%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = false;
    {
        QSqlDatabase db = openTestDatabase(qEnvironmentVariable("HBS_TEST_PG"), conn);
        if (!db.isOpen()) {
            *why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok) *why = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
    return ok;
}

}  // namespace

bool testOnPostgres() { return !qEnvironmentVariableIsEmpty("HBS_TEST_PG"); }

QString testDatabase(const QString& fileInDir) {
    if (!testOnPostgres()) return fileInDir;
    static QAtomicInt counter;
    const QString name =
        QStringLiteral("hbs_t_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetchAndAddRelaxed(1));
    QString why;
    // A database left by an earlier program of the same process id goes first.
    if (!onCluster("CREATE DATABASE " + name, &why) &&
        (!onCluster("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", &why) ||
         !onCluster("CREATE DATABASE " + name, &why))) {
        std::fprintf(stderr, "cannot create the test database %s: %s\n", qPrintable(name), qPrintable(why));
        return QString();
    }
    QUrl url(qEnvironmentVariable("HBS_TEST_PG"));
    url.setPath(QLatin1Char('/') + name);
    return url.toString();
}

void dropTestDatabase(const QString& location) {
    if (!isUrl(location)) return;
    const QString name = QUrl(location).path().mid(1);
    QString why;
    if (!onCluster("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)", &why))
        std::fprintf(stderr, "cannot drop the test database %s: %s\n", qPrintable(name), qPrintable(why));
}

QSqlDatabase openTestDatabase(const QString& location, const QString& connName) {
    if (!isUrl(location)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connName);
        db.setDatabaseName(location);
        db.open();
        return db;
    }
    const QUrl url(location);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connName);
    if (!url.host().isEmpty()) db.setHostName(url.host());
    if (url.port() != -1) db.setPort(url.port());
    if (!url.userName().isEmpty()) db.setUserName(url.userName());
    db.setDatabaseName(url.path().mid(1));
    db.open();
    return db;
}

TestServer::TestServer() : db_(testDatabase(dir_.filePath("hb.db"))) {}

TestServer::~TestServer() {
    stop();
    dropTestDatabase(db_);
}

QString TestServer::serverPath() {
#ifdef HBSERVER_PATH
    return QStringLiteral(HBSERVER_PATH);
#else
    return QString();
#endif
}

QString TestServer::dbPath() const { return db_; }

bool TestServer::running() const { return proc_ && proc_->state() == QProcess::Running; }

bool TestServer::start() {
    stop();
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    proc_->setWorkingDirectory(dir_.path());  // mail without an outbox of its own goes there
    proc_->start(serverPath(), {"serve", "--db", dbPath(), "--listen", "127.0.0.1", "--port", "0"});
    if (!proc_->waitForStarted(10000)) {
        error_ = "hbserver did not start: " + proc_->errorString();
        return false;
    }
    // The server announces "listening on ADDR:PORT" once it accepts connections.
    static const QRegularExpression re(QStringLiteral("listening on [^\\s:]+:(\\d+)"));
    QByteArray seen;
    port_ = waitForAnnouncedPort(*proc_, re, 15000, &seen);
    if (port_) return true;
    error_ = "hbserver did not report its port; it printed: " + QString::fromUtf8(seen) +
             QString::fromUtf8(proc_->readAllStandardError());
    stop();
    return false;
}

void TestServer::stop() {
    if (!proc_) return;
    if (proc_->state() != QProcess::NotRunning) {
        proc_->terminate();
        if (!proc_->waitForFinished(5000)) {
            proc_->kill();
            proc_->waitForFinished(5000);
        }
    }
    proc_.reset();
}

int waitForAnnouncedPort(QProcess& proc, const QRegularExpression& announce, int ms, QByteArray* seen) {
    QByteArray out;
    QDeadlineTimer deadline(ms);
    int port = 0;
    while (!port && !deadline.hasExpired() && proc.state() != QProcess::NotRunning) {
        proc.waitForReadyRead(100);
        out += proc.readAllStandardOutput();
        const auto m = announce.match(QString::fromUtf8(out));
        if (m.hasMatch()) port = m.captured(1).toInt();
    }
    if (seen) *seen += out;
    return port;
}

int runHbserver(const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(TestServer::serverPath(), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        if (output) *output = "timed out";
        return -1;
    }
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int TestServer::run(const QStringList& args, QString* output) {
    return runHbserver(args + QStringList{"--db", dbPath()}, output);
}

bool TestServer::addOwner(const QString& login, const QString& password, const QString& email) {
    return run({"add-owner", "--login", login, "--password", password, "--email", email}) == 0;
}
