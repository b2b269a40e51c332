#pragma once
// The administrative commands of hbserver, run against the database file.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace hbs::server {

class Storage;

namespace admin {
// Exit codes of the commands.
enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Creates an active account. ExitFailed with a message when the login id exists.
int addOwner(Storage& db, const QString& loginId, const QString& password, const QString& email,
             QTextStream& out, QTextStream& err);
// Creates or refreshes the demo account, its three devices and their private
// rules, and replaces its made-up calls of the last 30 days (one transaction).
int demo(Storage& db, QTextStream& out, QTextStream& err);
// Decides one incoming call for the device, logs it and prints the action
// and why. ExitFailed when the device does not exist.
int call(Storage& db, int32_t deviceId, const QString& number, const QString& name, const QDateTime& at,
         QTextStream& out, QTextStream& err);
// Inserts `count` varied calls to the device, spread over the last `days`
// days up to now, decided as real calls would be, in one transaction (for
// benchmarks of the call history). ExitFailed when the device does not exist.
int seedLog(Storage& db, int32_t deviceId, int count, int days, QTextStream& out, QTextStream& err);
// The support commands on shared data (scammer, genuine, marks, std, cnam);
// `args` starts with the command word.
bool isSupportCommand(const QString& command);
int support(Storage& db, const QStringList& args, const QString& comment, QTextStream& out, QTextStream& err);
}  // namespace admin

}  // namespace hbs::server
