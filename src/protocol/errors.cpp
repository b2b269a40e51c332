/*
 * Builds the general error and keeps up to seven return addresses from where it was constructed,
 * later shown as hex lines.
 */
#include "protocol/errors.h"

#include <execinfo.h>

namespace hbs::proto {

GeneralError::GeneralError(const QString& message)
    : std::runtime_error(message.toStdString()), msg_(message) {
    // Skip this constructor's own frame.
    void* frames[9];
    const int n = backtrace(frames, 9);
    traceLen_ = 0;
    // Starting at index 1 drops frame 0, and the cap of seven holds even when backtrace returns
    // all nine.
    for (int i = 1; i < n && traceLen_ < 7; ++i) trace_[traceLen_++] = frames[i];
}

QStringList GeneralError::traceLines() const {
    QStringList lines;
    for (int i = 0; i < traceLen_; ++i)
        lines << QStringLiteral("0x%1").arg(quintptr(trace_[i]), 16, 16, QLatin1Char('0'));
    return lines;
}

}  // namespace hbs::proto
