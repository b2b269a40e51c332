#pragma once
// The general error type: socket errors, dataset errors, and errors raised by
// screens for unexpected server results. The client's own kinds derive from it
// (see snClientT in client.h).
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace hbs::proto {

class GeneralError : public std::runtime_error {
public:
    explicit GeneralError(const QString& message);
    const QString& message() const { return msg_; }
    // The error's class name, as the fatal error window shows it.
    virtual const char* className() const { return "Exception"; }
    // Up to seven code addresses, the place the error was raised first, as text.
    QStringList traceLines() const;

private:
    QString msg_;
    void* trace_[8];
    int traceLen_ = 0;
};

// Errors from loading a dataset packet or reading its columns.
class DatasetError : public GeneralError {
public:
    using GeneralError::GeneralError;
    const char* className() const override { return "EDatabaseError"; }
};

// A value outside the range its use allows (no current device, a number that
// does not fit its field).
class RangeError : public GeneralError {
public:
    explicit RangeError(const QString& message = QStringLiteral("Range check error")) : GeneralError(message) {}
    const char* className() const override { return "ERangeError"; }
};

}  // namespace hbs::proto
