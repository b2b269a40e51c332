// Support commands on the shared data: scammer and genuine marks, standard
// rule sets, the caller-name directory.
#include "admin/admin.h"

#include "domain/decision.h"
#include "domain/devicesecret.h"
#include "domain/log.h"
#include "protocol/clock.h"
#include "protocol/validity.h"
#include "protocol/vocabulary.h"
#include "store/store.h"

#include <QFile>
#include <QStringList>

namespace hbs::server::admin {

using namespace hbs::proto;
using namespace hbs::server::store;

namespace {

// Prints the message with the program's prefix and returns ExitUsage, so callers can return its
// result directly.
int usageError(QTextStream& err, const QString& message) {
    err << "hbserver: " << message << "\n";
    return ExitUsage;
}

// The number is checked after trimming, and matchDigits of the trimmed text is what the store is
// asked about; the message shows the text as given. false only after the message is printed.
bool numberArg(const QString& text, QString* number, QTextStream& err) {
    const QString t = text.trimmed();
    if (!validDigits(t)) {
        err << "hbserver: the number must have 1 to " << MaxDigits << " digits and nothing else: " << text << "\n";
        return false;
    }
    *number = matchDigits(t);
    return true;
}

// The summary counts come from about(), then each report and genuine opinion is listed from its
// own query. Owner 0 prints as "support", the owner id that scammer add and genuine add record
// with.
int printMarks(Store& db, const QString& number, QTextStream& out) {
    const MarkInfo m = db.marks.about(number);
    out << "number: " << number << "\n";
    out << "genuine: " << (m.genuine ? QStringLiteral("yes (%1)").arg(m.genuineComment) : QStringLiteral("no")) << "\n";
    out << "scammer reports that count: " << m.reports << "\n";
    auto who = [](int32_t owner) { return owner == 0 ? QStringLiteral("support") : QStringLiteral("owner %1").arg(owner); };
    for (const Marks::Report& r : db.marks.reports(number))
        out << "  " << who(r.ownerId) << " at " << serverTimeText(r.at) << (r.counts ? "" : " (does not count)")
            << "\n";
    out << "genuine marks of accounts that count: " << m.genuineOpinions << "\n";
    for (const GenuineOpinion& g : db.marks.genuineOpinions(number))
        out << "  " << who(g.ownerId) << " at " << serverTimeText(g.at) << (g.counts ? "" : " (does not count)")
            << ": " << g.comment << "\n";
    return ExitOk;
}

// Every line is checked before anything is imported: the first bad line ends the command with
// ExitFailed and the store is left as it was.
int cnamImport(Store& db, const QString& path, QTextStream& out, QTextStream& err) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        err << "hbserver: cannot read " << path << ": " << f.errorString() << "\n";
        return ExitFailed;
    }
    QVector<QPair<QString, QString>> entries;
    int line = 0;
    while (!f.atEnd()) {
        ++line;
        // Each line is read as UTF-8 and trimmed; blank lines are skipped but still counted, so
        // line numbers in messages match the file.
        const QString text = QString::fromUtf8(f.readLine()).trimmed();
        if (text.isEmpty()) continue;
        const int comma = text.indexOf(QLatin1Char(','));
        // Only the first comma splits, so a name may hold commas; a line without one becomes a
        // number with an empty name and is refused below.
        const QString number = comma < 0 ? text : text.left(comma).trimmed();
        QString name = comma < 0 ? QString() : text.mid(comma + 1).trimmed();
        // A quoted name loses its outer quotes and doubled quotes become one: "Joe ""J"" Smith"
        // gives Joe "J" Smith.
        if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"')) name = name.mid(1, name.size() - 2).replace("\"\"", "\"");
        // The header is skipped only on the file's first line, blank or not, and only when its
        // first field reads "number" in any case.
        if (line == 1 && number.compare("number", Qt::CaseInsensitive) == 0) continue;  // header
        // The name's length is checked after unquoting.
        if (!validDigits(number) || name.isEmpty() || name.size() > MaxNameChars) {
            err << "hbserver: " << path << " line " << line << ": expected number,name (digits, 1 to " << MaxNameChars
                << " characters)\n";
            return ExitFailed;  // nothing imported
        }
        entries.append({matchDigits(number), name});
    }
    // The printed count is what importCallerNames returns.
    out << "imported " << db.marks.importCallerNames(entries) << " caller names\n";
    return ExitOk;
}

// What any of these commands answers to words it does not take.
int supportUsage(QTextStream& err) {
    return usageError(err, QStringLiteral("usage: hbserver scammer add|remove NUMBER | genuine add NUMBER --comment C"
                                          " | genuine keep NUMBER --login ID | genuine remove NUMBER | marks NUMBER"
                                          " | device holder|release|token MAC | std ... | cnam import FILE.csv"
                                          " (each with --db PATH)"));
}

}  // namespace

// Exactly an action and a number; anything else gets the shared usage.
int scammer(Store& db, const QStringList& a, QTextStream& out, QTextStream& err) {
    QString number;
    if (a.size() != 2 || (a[0] != "add" && a[0] != "remove")) return supportUsage(err);
    if (!numberArg(a[1], &number, err)) return ExitUsage;
    if (a[0] == "add") {
        // Owner 0 records the report as support's; a number marked genuine is refused until that
        // mark is removed.
        if (db.marks.reportScammer(0, number, Clock::now()) == markIsGenuine) {
            err << "hbserver: " << number << " is marked genuine; remove that mark first\n";
            return ExitFailed;
        }
        out << "reported " << number << " as a scammer (support)\n";
        return ExitOk;
    }
    // removeScammer answers false when the number had no reports, which is reported as a failure.
    if (!db.marks.removeScammer(number)) {
        err << "hbserver: " << number << " has no scammer reports\n";
        return ExitFailed;
    }
    out << "removed the scammer reports of " << number << "\n";
    return ExitOk;
}

int genuine(Store& db, const QStringList& a, const QString& comment, QTextStream& out, QTextStream& err) {
    QString number;
    if (a.size() != 2 || (a[0] != "add" && a[0] != "remove")) return supportUsage(err);
    if (!numberArg(a[1], &number, err)) return ExitUsage;
    if (a[0] == "add") {
        // The comment is required only for add; remove ignores it.
        if (comment.trimmed().isEmpty() || comment.size() > MaxCommentChars)
            return usageError(err, QStringLiteral("genuine add needs --comment C (1 to %1 characters)").arg(MaxCommentChars));
        // Marked with owner 0, as support; markAlreadyGenuine is the one result treated as a
        // failure.
        if (db.marks.markGenuine(0, number, comment.trimmed(), Clock::now(), true) == markAlreadyGenuine) {
            err << "hbserver: " << number << " is genuine already\n";
            return ExitFailed;
        }
        out << "marked " << number << " genuine\n";
        return ExitOk;
    }
    if (!db.marks.removeGenuine(number)) {
        err << "hbserver: " << number << " is not marked genuine\n";
        return ExitFailed;
    }
    out << "removed the genuine mark of " << number << "\n";
    return ExitOk;
}

// The login is trimmed before lookup; an unknown login and an account that never marked the number
// get the same message.
int keepGenuine(Store& db, const QStringList& a, const QString& loginId, QTextStream& out, QTextStream& err) {
    QString number;
    if (a.size() != 2 || a[0] != "keep" || loginId.trimmed().isEmpty())
        return usageError(err, QStringLiteral("genuine keep NUMBER --login ID"));
    if (!numberArg(a[1], &number, err)) return ExitUsage;
    const auto account = db.accounts.byLogin(loginId.trimmed());
    if (!account || !db.marks.keepGenuineOpinion(number, account->id, Clock::now())) {
        err << "hbserver: " << loginId.trimmed() << " has not marked " << number << " genuine\n";
        return ExitFailed;
    }
    // The server log records which owner's mark support kept.
    domain::serverlog::line(QStringLiteral("support kept the genuine mark of %1 by owner %2").arg(number).arg(account->id));
    out << "marked " << number << " genuine with the comment of " << account->loginId << "\n";
    return ExitOk;
}

// The holder is printed first for both sub-commands, so a release also shows what it frees.
int deviceMac(Store& db, const QStringList& a, QTextStream& out, QTextStream& err) {
    if (a.size() != 2 || (a[0] != "holder" && a[0] != "release"))
        return usageError(err, QStringLiteral("device holder MAC | device release MAC | device token MAC [--renew] (each with --db PATH)"));
    const QString mac = a[1].trimmed();
    const auto holder = db.devices.holderOfMac(mac);
    if (!holder) {
        err << "hbserver: no device has the MAC address " << mac << "\n";
        return ExitFailed;
    }
    out << "mac: " << holder->macAddr << "\ndevice: " << holder->deviceId << " \"" << holder->devName
        << "\"\nowner: " << holder->ownerId << " \"" << holder->loginId << "\"\n";
    if (a[0] == "holder") return ExitOk;
    // releaseMac is checked again, since the device can lose the address between the lookup and
    // the release.
    if (!db.devices.releaseMac(mac)) {
        err << "hbserver: no device has the MAC address " << mac << "\n";
        return ExitFailed;
    }
    domain::serverlog::line(QStringLiteral("support released the MAC address %1 from device %2 \"%3\" of owner %4 \"%5\"")
                                .arg(holder->macAddr)
                                .arg(holder->deviceId)
                                .arg(holder->devName)
                                .arg(holder->ownerId)
                                .arg(holder->loginId));
    out << "released " << holder->macAddr << "\n";
    return ExitOk;
}

// Exactly one word, the number.
int marks(Store& db, const QStringList& a, QTextStream& out, QTextStream& err) {
    QString number;
    if (a.size() != 1) return supportUsage(err);
    if (!numberArg(a[0], &number, err)) return ExitUsage;
    return printMarks(db, number, out);
}

// The sub-command is chosen by its first word together with the word count; any other shape falls
// through to the usage at the end.
int standardSets(Store& db, const QStringList& a, const QString& comment, QTextStream& out, QTextStream& err) {
    const QString sub = a.value(0);
    if (sub == "list" && a.size() == 1) {
        for (const StandardSet& s : db.standardSets.all(0))
            out << s.id << "\t" << s.name << "\t" << s.comment << "\t" << s.prefixes.join(' ') << "\n";
        return ExitOk;
    }
    if (sub == "add" && a.size() == 2) {
        const QString name = a[1].trimmed();
        if (name.isEmpty() || name.size() > MaxNameChars || comment.size() > MaxCommentChars)
            return usageError(err, QStringLiteral("the name must have 1 to %1 characters and the comment at most %2")
                                       .arg(MaxNameChars)
                                       .arg(MaxCommentChars));
        out << "added standard rule set " << db.standardSets.add(name, comment) << " \"" << name << "\"\n";
        return ExitOk;
    }
    bool ok = false;
    // The id is parsed once for add-prefix and remove; a missing second word gives an empty
    // string, so ok is false and the usage follows.
    const int32_t id = a.value(1).toInt(&ok);
    if (sub == "add-prefix" && a.size() >= 3 && ok) {
        const QStringList prefixes = a.mid(2);
        // Every prefix is checked before any is added, so one bad prefix adds none.
        for (const QString& p : prefixes)
            if (!validDigits(p)) return usageError(err, "not a prefix of digits: " + p);
        if (!db.standardSets.addPrefixes(id, prefixes)) {
            err << "hbserver: no standard rule set " << id << "\n";
            return ExitFailed;
        }
        out << "set " << id << ": " << prefixes.size() << " prefixes added\n";
        return ExitOk;
    }
    if (sub == "remove" && a.size() == 2 && ok) {
        if (!db.standardSets.remove(id)) {
            err << "hbserver: no standard rule set " << id << "\n";
            return ExitFailed;
        }
        out << "removed standard rule set " << id << "\n";
        return ExitOk;
    }
    return usageError(err, "std list | std add NAME --comment C | std add-prefix ID PREFIX... | std remove ID");
}

// Only "import FILE" is taken.
int callerNames(Store& db, const QStringList& a, QTextStream& out, QTextStream& err) {
    if (a.size() != 2 || a[0] != "import") return supportUsage(err);
    return cnamImport(db, a[1], out, err);
}

// The unit is found by its MAC address after trimming; the device's id, name and owner are printed
// before the secret.
int deviceToken(Store& db, const QStringList& words, bool renew, QTextStream& out, QTextStream& err) {
    if (words.size() != 2 || words[0] != QLatin1String("token"))
        return usageError(err, QStringLiteral("usage: device token MAC [--renew]"));
    const QString mac = words[1].trimmed();
    const std::optional<DeviceSecrets::Holder> holder = db.deviceSecrets.byMac(mac);
    if (!holder) {
        err << "hbserver: no device has the MAC address " << mac << "\n";
        return ExitFailed;
    }
    const DeviceRec& dev = holder->device;
    out << "device: " << dev.deviceId() << " \"" << dev.devName() << "\" (owner " << dev.ownerId() << ")\n";
    // An empty digest means no secret was issued yet; then, or with --renew, a new secret is
    // issued and printed. Otherwise only its issue time is shown, since the secret is printed only
    // when issued.
    if (!holder->digest.isEmpty() && !renew) {
        out << "secret: issued " << serverTimeText(db.deviceSecrets.issuedAt(dev.deviceId()))
            << " (shown only then; --renew issues a new one)\n";
        return ExitOk;
    }
    out << "secret: " << domain::devicesecret::issue(db, dev.deviceId(), Clock::now()) << "\n";
    return ExitOk;
}

}  // namespace hbs::server::admin
