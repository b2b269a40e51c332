#include "bench_support.h"

#include <cstdio>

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

}  // namespace hbsbench
