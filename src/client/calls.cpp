/*
 * Thin wrappers: each builds a request record, runs it on the caller's connected client, and
 * returns the reply record or the rows.
 */
#include "client/calls.h"

namespace hbs::client {

using namespace hbs::proto;

namespace {

// List is a pointer to one of snClientT's list members. errCode 1 (no rows) gives an empty dataset
// and sets *any to false. Other failure codes have already thrown inside the list call.
template <class List>
Dataset accountList(snClientT& client, List list, int32_t ownerId, bool* any) {
    ListRequest req;
    req.setId(ownerId);
    Dataset ds;
    (client.*list)(req, ds);
    if (req.errCode() != 0) ds.clear();
    if (any) *any = req.errCode() == 0;
    return ds;
}

}  // namespace

Dataset listRecentCalls(snClientT& client, int32_t ownerId, bool* any) {
    return accountList(client, &snClientT::lstRecentCalls, ownerId, any);
}

Dataset listDailyCounts(snClientT& client, int32_t ownerId, bool* any) {
    return accountList(client, &snClientT::lstDailyCounts, ownerId, any);
}

// The reply overwrites r, so the caller reads errCode and the entry's fields from the returned
// record.
LogRec readLogEntry(snClientT& client, int32_t deviceId, int32_t logId) {
    LogRec r;
    r.setDeviceId(deviceId);
    r.setLogId(logId);
    client.getLog(r);
    return r;
}

}  // namespace hbs::client
