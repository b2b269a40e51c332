#pragma once
// The administrative commands of hbserver, run against the database file.
#include <QString>
#include <QTextStream>

class Storage;

namespace admin {
// Exit codes of the commands.
enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// Creates an active account. ExitFailed with a message when the login id exists.
int addOwner(Storage& db, const QString& loginId, const QString& password, const QString& email,
             QTextStream& out, QTextStream& err);
// Creates or refreshes the demo account and its three devices.
int demo(Storage& db, QTextStream& out, QTextStream& err);
}  // namespace admin
