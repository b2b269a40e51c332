#include "bench_support.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>

namespace hbsbench {

bool runServer(const QStringList& args, QString* out) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(HBSERVER_PATH), args);
    // Seeding a million calls takes minutes; this is only a ceiling.
    const bool finished = p.waitForFinished(600000);
    const QString text = QString::fromUtf8(p.readAll());
    if (out) *out = text;
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "hbserver %s: %s\n", qPrintable(args.value(0)), qPrintable(text));
        return false;
    }
    return true;
}

int startListening(QProcess& proc, const QString& program, const QStringList& args) {
    proc.setStandardErrorFile(QProcess::nullDevice());  // a log line per connection and sign-in
    proc.start(program, args);
    static const QRegularExpression listening(QStringLiteral("listening on [^:\\s]+:(\\d+)"));
    QByteArray out;
    while (proc.waitForReadyRead(10000)) {
        out += proc.readAllStandardOutput();
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) return m.captured(1).toInt();
    }
    return 0;
}

int startServer(QProcess& proc, const QString& db, const QStringList& extraArgs) {
    return startListening(proc, QStringLiteral(HBSERVER_PATH),
                          QStringList{"serve", "--db", db, "--listen", "127.0.0.1", "--port", "0"} + extraArgs);
}

long procStatusKb(qint64 pid, const char* key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

}  // namespace hbsbench
