/*
 * Maps each protocol event code to its payload size, and tells which events are list requests.
 */
#include "records.h"

int recordSizeOf(int32_t event) {
    switch (event) {
    case evHello: return HelloRec::Size;
    // Disconnect carries no record, so its payload is zero bytes.
    case evDisconnect: return 0;
    case evLogin: return LoginRec::Size;
    case evAddDevice: case evDelDevice: case evGetDevice: case evUpdDevice: return DeviceRec::Size;
    case evLstDevice: return DeviceListRec::Size;
    case evAddOwner: case evDelOwner: case evGetOwner: case evUpdOwner: return OwnerRec::Size;
    case evGetLog: return LogRec::Size;
    case evLstLog: return LogListRequest::Size;
    case evAddRule: case evDelRule: case evGetRule: case evUpdRule: case evFindRule: return RuleRec::Size;
    // The four list events share ListRequest, while LstLog has its own request record.
    case evLstRule: case evLstStdRule: case evLstRecentCalls: case evLstDailyCounts: return ListRequest::Size;
    case evAddD2r: case evDelD2r: case evGetD2r: case evUpdD2r: return D2rRec::Size;
    case evMakeScammer: return ScammerRec::Size;
    case evGetRegCode: return RegCodeRec::Size;
    case evActionStatus: return ActionStatusRec::Size;
    case evResetPass: return ResetPassRec::Size;
    case evMakeGenuine: return GenuineRec::Size;
    case evPutERep: case evGetERep: return ERepRec::Size;
    // -1 marks a code outside the table and stays distinct from Disconnect's zero.
    default: return -1;
    }
}

// These are the same five events the event table marks as lists.
bool isListEvent(int32_t event) {
    return event == evLstLog || event == evLstRule || event == evLstStdRule || event == evLstRecentCalls ||
           event == evLstDailyCounts;
}
