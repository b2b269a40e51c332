#include "domain/log.h"

#include <QDateTime>
#include <QAtomicInt>
#include <QMutex>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hbs::server::domain {

namespace serverlog {

namespace {
QMutex& mutex() {
    static QMutex m;
    return m;
}
}  // namespace

QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (u == '\\')
            out += QLatin1String("\\\\");
        else
            out += c;
    }
    return out;
}

void line(const QString& text) {
    // Whatever a client sent stays on its line: no control character of it
    // reaches the log as it is.
    const QByteArray out =
        (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + ' ' + escaped(text) + '\n').toUtf8();
    QMutexLocker lock(&mutex());
    // write(2) directly: one line is one write, and EAGAIN just drops it.
    const char* p = out.constData();
    ssize_t left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n <= 0) break;
        p += n;
        left -= n;
    }
}

namespace {
QAtomicInt down{0};
}  // namespace

void databaseDown(const QString& why) {
    if (down.testAndSetRelaxed(0, 1))
        line(QStringLiteral("database unreachable, requests that need it answer -1 until it is back: ") + why);
}

void databaseUp() {
    if (down.loadRelaxed() && down.testAndSetRelaxed(1, 0)) line(QStringLiteral("database reachable again"));
}

void makeNonBlocking() {
    struct stat st {};
    // Only for a pipe: a terminal's file description is shared with the shell.
    if (fstat(STDERR_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int flags = fcntl(STDERR_FILENO, F_GETFL);
        if (flags >= 0) fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
    }
}

}  // namespace serverlog

}  // namespace hbs::server::domain
