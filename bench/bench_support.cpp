#include "bench_support.h"

#include <QFile>

#include <cstdio>
#include <unistd.h>

namespace hbsbench {

bool runServer(const QStringList& args, QString* out) {
    QString text;
    const int rc = runHbserver(args, &text, 600000);
    if (out) *out = text;
    if (rc != 0) {
        std::fprintf(stderr, "hbserver %s: %s\n", qPrintable(args.value(0)), qPrintable(text));
        return false;
    }
    return true;
}

double processCpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace hbsbench
