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

void line(const QString& text) {
    const QByteArray out =
        (QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + ' ' + text + '\n').toUtf8();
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
