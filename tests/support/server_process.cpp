/*
 * Runs hbserver, or another program, as a child under QProcess and learns its ports by scanning
 * its standard output for announcement lines. start builds the serve arguments and hands them to
 * startProgram. startProgram stops any earlier run, resets its state, launches the program and
 * waits in waitForAnnouncedPort. stop, kill and the destructor end the child. runHbserver runs a
 * single command to completion, and procStatusKb reads memory figures for a pid from /proc.
 */
#include "server_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

namespace {
// A safety limit so that a server that does not come up fails the caller
// instead of hanging it.
constexpr int StartMs = 15000;
// stop can take up to twice this: one wait after SIGTERM, another after SIGKILL.
constexpr int StopMs = 5000;
}  // namespace

// The environment variable overrides the built-in path. With neither, the result is an empty
// string.
QString hbserverPath() {
    // Another build of hbserver, for a benchmark of one beside the other.
    if (const QString other = qEnvironmentVariable("HBS_HBSERVER"); !other.isEmpty()) return other;
#ifdef HBSERVER_PATH
    return QStringLiteral(HBSERVER_PATH);
#else
    return QString();
#endif
}

bool ServerProcess::start(const QString& db, const QStringList& extraArgs) {
    // The real port is unknown until the server prints it, since port 0 lets it choose one.
    QStringList args{"serve", "--db", db, "--listen", "127.0.0.1", "--port", "0"};
    // A PostgreSQL database has no folder for the mail outbox: the working one.
    if (db.startsWith(QLatin1String("postgresql://")) && !extraArgs.contains("--outbox") && !extraArgs.contains("--smtp"))
        args << "--outbox"
             << QDir(proc_.workingDirectory().isEmpty() ? QDir::currentPath() : proc_.workingDirectory())
                    .filePath(QStringLiteral("outbox"));
    return startProgram(hbserverPath(), args + extraArgs);
}

bool ServerProcess::startProgram(const QString& program, const QStringList& args) {
    // Stopping first means a reused object never leaves its earlier process running or reports
    // that process's ports.
    stop();
    error_.clear();
    port_ = 0;
    devicePort_ = 0;
    proc_.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error goes to the log file or is dropped, so only standard output is scanned for
    // the announcement.
    proc_.setStandardErrorFile(logFile_.isEmpty() ? QProcess::nullDevice() : logFile_);
    proc_.start(program, args);
    if (!proc_.waitForStarted(StartMs)) {
        error_ = QStringLiteral("%1 did not start: %2").arg(program, proc_.errorString());
        return false;
    }
    pid_ = proc_.processId();
    // hbserver announces "listening on ADDR:PORT" once it accepts connections.
    static const QRegularExpression announce(QStringLiteral("listening on [^\\s:]+:(\\d+)"));
    QByteArray seen;
    port_ = waitForAnnouncedPort(proc_, announce, StartMs, &seen);
    // With --device-port, "devices on ADDR:PORT" comes before it.
    static const QRegularExpression devices(QStringLiteral("devices on [^\\s:]+:(\\d+)"));
    // Read from the same captured text. It is found only if printed before the listening line
    // matched, and it is 0 when absent, since an empty capture converts to 0.
    devicePort_ = devices.match(QString::fromUtf8(seen)).captured(1).toInt();
    if (port_) return true;
    // The message carries both the output seen and the log file's text, for a diagnosis after the
    // process is gone.
    error_ = QStringLiteral("%1 did not report its port; it printed: %2 %3").arg(program, QString::fromUtf8(seen), log());
    stop();
    return false;
}

void ServerProcess::stop() {
    if (proc_.state() == QProcess::NotRunning) return;
    proc_.terminate();
    // Escalates to SIGKILL only when SIGTERM did not end the process within StopMs.
    if (!proc_.waitForFinished(StopMs)) {
        proc_.kill();
        proc_.waitForFinished(StopMs);
    }
}

void ServerProcess::kill() {
    proc_.kill();
    proc_.waitForFinished(StopMs);
}

QString ServerProcess::log() const {
    QFile f(logFile_);
    // An unset log file gives an empty string without any attempt to open a file.
    return !logFile_.isEmpty() && f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

long ServerProcess::statusKb(const char* key) const { return procStatusKb(pid_, key); }

int waitForAnnouncedPort(QProcess& proc, const QRegularExpression& announce, int ms, QByteArray* seen) {
    QByteArray out;
    QDeadlineTimer deadline(ms);
    int port = 0;
    // The loop ends when a port is found, when the deadline passes, or when the process exits;
    // each pass waits at most 100 ms for output.
    while (!port && !deadline.hasExpired() && proc.state() != QProcess::NotRunning) {
        proc.waitForReadyRead(100);
        out += proc.readAllStandardOutput();
        // The whole accumulated output is matched each time, so an announcement split across two
        // reads still matches.
        const auto m = announce.match(QString::fromUtf8(out));
        if (m.hasMatch()) port = m.captured(1).toInt();
    }
    // Appends rather than replaces, so a caller's earlier text is kept.
    if (seen) *seen += out;
    return port;
}

int runHbserver(const QStringList& args, QString* output, int ms) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(hbserverPath(), args);
    // On timeout the process is killed and reaped, and the output is replaced by "timed out".
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        if (output) *output = "timed out";
        return -1;
    }
    if (output) *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

long procStatusKb(qint64 pid, const char* key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The colon keeps a key from matching a longer one that starts with it. "VmRSS:   12345 kB"
    // trims to "12345 kB", and the first word gives 12345.
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    return -1;
}
