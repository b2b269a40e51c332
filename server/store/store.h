#pragma once
// One thread's way into the database: the engine and a class per area over
// it. Each thread that works on the database has a Store of its own.
#include "store/accounts.h"
#include "store/calls.h"
#include "store/database.h"
#include "store/devices.h"
#include "store/devicesecrets.h"
#include "store/marks.h"
#include "store/reports.h"
#include "store/rules.h"
#include "store/signins.h"
#include "store/standardsets.h"

namespace hbs::server::store {

class Store {
public:
    // See Database.
    bool open(const QString& location, QString* error) { return database.open(location, error); }
    void release() { database.release(); }
    QString location() const { return database.location(); }

    Database database;
    Devices devices{database};
    DeviceSecrets deviceSecrets{database};
    Calls calls{database};
    Rules rules{database};
    Accounts accounts{database};
    Marks marks{database};
    StandardSets standardSets{database};
    Reports reports{database};
    SignIns signIns{database};
};

}  // namespace hbs::server::store
