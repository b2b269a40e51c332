#include "test_server.h"

#include <QDeadlineTimer>
#include <QRegularExpression>


TestServer::TestServer() = default;

TestServer::~TestServer() { stop(); }

QString TestServer::serverPath() {
#ifdef HBSERVER_PATH
    return QStringLiteral(HBSERVER_PATH);
#else
    return QString();
#endif
}

QString TestServer::dbPath() const { return dir_.filePath("hb.db"); }

bool TestServer::running() const { return proc_ && proc_->state() == QProcess::Running; }

bool TestServer::start() {
    stop();
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    proc_->start(serverPath(), {"serve", "--db", dbPath(), "--listen", "127.0.0.1", "--port", "0"});
    if (!proc_->waitForStarted(10000)) {
        error_ = "hbserver did not start: " + proc_->errorString();
        return false;
    }
    // The server announces "listening on ADDR:PORT" once it accepts connections.
    static const QRegularExpression re(QStringLiteral("listening on [^\\s:]+:(\\d+)"));
    QByteArray seen;
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (proc_->canReadLine() || proc_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            seen += proc_->readAll();
            const auto m = re.match(QString::fromUtf8(seen));
            if (m.hasMatch()) {
                port_ = m.captured(1).toInt();
                return true;
            }
        }
        if (proc_->state() != QProcess::Running) break;
    }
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
