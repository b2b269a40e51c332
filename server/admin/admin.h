#pragma once
// The work of the administrative commands of hbserver, on a database the
// command line has opened.
#include "admin/commandline.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace hbs::server::admin {

// Creates an active account. ExitFailed with a message when the login id exists.
int addOwner(store::Store& db, const QString& loginId, const QString& password, const QString& email,
             QTextStream& out, QTextStream& err);
// Creates or refreshes the demo account, its three devices and their private
// rules, and replaces its made-up calls of the last 30 days (one transaction).
int demo(store::Store& db, QTextStream& out, QTextStream& err);
// Decides one incoming call for the device, logs it and prints the action
// and why. ExitFailed when the device does not exist.
int call(store::Store& db, int32_t deviceId, const QString& number, const QString& name, const QDateTime& at,
         QTextStream& out, QTextStream& err);
// Inserts `count` varied calls to the device, spread over the last `days`
// days up to now, decided as real calls would be, in one transaction (for
// benchmarks of the call history). ExitFailed when the device does not exist.
int seedLog(store::Store& db, int32_t deviceId, int count, int days, QTextStream& out, QTextStream& err);

// The support commands on the shared data, each given the words after its
// name: scammer and genuine marks, what the database holds on a number, the
// standard rule sets, the caller-name directory.
int scammer(store::Store& db, const QStringList& words, QTextStream& out, QTextStream& err);
int genuine(store::Store& db, const QStringList& words, const QString& comment, QTextStream& out, QTextStream& err);
int marks(store::Store& db, const QStringList& words, QTextStream& out, QTextStream& err);
// genuine keep NUMBER --login ID: support keeps the account's genuine mark.
int keepGenuine(store::Store& db, const QStringList& words, const QString& loginId, QTextStream& out,
                QTextStream& err);
// device holder MAC | device release MAC.
int deviceMac(store::Store& db, const QStringList& words, QTextStream& out, QTextStream& err);
int standardSets(store::Store& db, const QStringList& words, const QString& comment, QTextStream& out,
                 QTextStream& err);
// device token MAC [--renew]: issues the secret of the unit with this MAC
// address when it has none or when asked to renew, and prints it once;
// otherwise says since when it has one.
int deviceToken(store::Store& db, const QStringList& words, bool renew, QTextStream& out, QTextStream& err);
int callerNames(store::Store& db, const QStringList& words, QTextStream& out, QTextStream& err);

}  // namespace hbs::server::admin
