/*
 * Implements two of hbserver's administrative commands on Storage. addOwner stores a new active
 * account whose password is kept as the hash of the client-side digest of the given text. demo
 * creates or refreshes the "demo" account, deletes its devices other than Kitchen, Office and Den,
 * and then writes those three by name, so a rerun updates them in place. Den is stored last, as
 * Kitchen's slave.
 */
#include "admin.h"

#include "password.h"
#include "storage.h"

#include <QStringList>

namespace admin {

int addOwner(Storage& db, const QString& loginId, const QString& password, const QString& email,
             QTextStream& out, QTextStream& err) {
    const int32_t id = db.addOwner(loginId, email, passwords::hash(passwords::clientDigest(password)), true);
    // An id of 0 is read as a login id that exists already; no other failure is told apart.
    if (id == 0) {
        err << "hbserver: login id \"" << loginId << "\" exists already\n";
        return ExitFailed;
    }
    out << "created account \"" << loginId << "\" (owner " << id << ")\n";
    return ExitOk;
}

namespace {

// Builds an unsaved device with the settings all three demo devices share. Device and owner ids
// are set later by put, and -1 as master means the device has none.
DeviceRec demoDevice(const QString& name, const QString& mac, const QString& phone, int defaultAction,
                     int utcOffset) {
    DeviceRec r;
    r.setMacAddr(mac);
    r.setExtraText8(QString());
    r.setDevName(name);
    r.setDefaultAction(defaultAction);
    r.setPhoneNo(phone);
    r.setActive(true);
    r.setMasterDeviceId(-1);
    r.setTestScammers(true);
    r.setScammerAction(2);
    r.setCountFilter(2);
    r.setTimeFilter(90);
    r.setTestWhoCalled(false);
    r.setWhoCalledFilter(0);
    r.setExtraText80(QString());
    r.setUtcOffset(utcOffset);
    r.setDlSavings(true);
    r.setExceptFlag(false);
    r.setExceptAction(0);
    r.setExceptFromTime(0);
    r.setExceptToTime(0);
    return r;
}

}  // namespace

int demo(Storage& db, QTextStream& out, QTextStream& err) {
    const QString login = QStringLiteral("demo");
    const QString email = QStringLiteral("demo@example.org");
    const QString hash = passwords::hash(passwords::clientDigest(QStringLiteral("demo")));
    int32_t owner = 0;
    // A rerun keeps the account's id and only resets its email and password to the demo ones, so
    // the devices found below still belong to it.
    if (const auto existing = db.ownerByLogin(login)) {
        owner = existing->id;
        db.updateOwnerCredentials(owner, email, hash, true);
        out << "refreshed account \"demo\" (owner " << owner << ")\n";
    } else {
        owner = db.addOwner(login, email, hash, true);
        out << "created account \"demo\" (owner " << owner << ")\n";
    }

    DeviceRec kitchen = demoDevice("Kitchen", "0050C2000001", "5551230001", 1, -5);
    DeviceRec office = demoDevice("Office", "0050C2000002", "5551230002", 2, -6);
    office.setExceptFlag(true);
    office.setExceptAction(0);
    office.setExceptFromTime(9);
    office.setExceptToTime(17);
    DeviceRec den = demoDevice("Den", "0050C2000003", "5551230003", 0, -5);

    // Anything else on the account goes; slaves first so no master is left dangling.
    const QStringList keep{"Kitchen", "Office", "Den"};
    for (int32_t id : db.deviceIds(owner, 1000)) {
        const auto d = db.device(owner, id);
        // A device that cannot be read back is left in place.
        if (d && !keep.contains(d->devName())) {
            db.deleteDevice(owner, id);
            out << "removed device \"" << d->devName() << "\"\n";
        }
    }
    // Den may be a slave of Kitchen already; free it before Kitchen is rewritten.
    if (const int32_t denId = db.deviceIdByName(owner, "Den")) {
        // -1 is the no-master value demoDevice uses; any other master is cleared and written
        // before Kitchen is stored.
        if (auto d = db.device(owner, denId); d && d->masterDeviceId() != -1) {
            d->setMasterDeviceId(-1);
            db.updateDevice(owner, *d, nullptr);
        }
    }

    // Looks the device up by name on each call, so repeated runs update the same rows. Only the
    // update path copies the found id and the owner into rec.
    auto put = [&](DeviceRec& rec) -> bool {
        QString why;
        DeviceResult res;
        const int32_t id = db.deviceIdByName(owner, rec.devName());
        if (id) {
            rec.setDeviceId(id);
            rec.setOwnerId(owner);
            res = db.updateDevice(owner, rec, &why);
        } else {
            res = db.addDevice(owner, rec, &why);
        }
        if (res != devOk) {
            err << "hbserver: cannot store demo device \"" << rec.devName() << "\": " << why << "\n";
            return false;
        }
        out << (id ? "refreshed" : "added") << " device \"" << rec.devName() << "\" (id " << rec.deviceId()
            << ")\n";
        return true;
    };
    // Kitchen is stored before Den so that kitchen.deviceId() can be given to Den as its master. A
    // failure stops the command but leaves whatever was already stored.
    if (!put(kitchen) || !put(office)) return ExitFailed;
    den.setMasterDeviceId(kitchen.deviceId());
    if (!put(den)) return ExitFailed;
    out << "demo account ready: login \"demo\", password \"demo\"\n";
    return ExitOk;
}

}  // namespace admin
