/*
 * Builds the constant event table from the HBS_EVENTS list at compile time, with each name's first
 * letter lowered, and answers lookups by event code from it.
 */
#include "protocol/protocol.h"

#include <iterator>

namespace hbs::proto {

namespace {

constexpr char lowerFirst(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// "LstRule" -> "lstRule", at compile time.
template <size_t N>
struct LowerName {
    char text[N];
    constexpr explicit LowerName(const char (&s)[N]) : text{} {
        // N counts the terminating zero, which is copied as well; only index 0 is lowered, so
        // "AddD2r" becomes "addD2r".
        for (size_t i = 0; i < N; ++i) text[i] = i == 0 ? lowerFirst(s[i]) : s[i];
    }
};

#define HBS_EVENT_NAME(name, ...) constexpr LowerName name##Name(#name);
// One named constant per event gives each lowered name static storage, so the table's name
// pointers stay valid.
HBS_EVENTS(HBS_EVENT_NAME)
#undef HBS_EVENT_NAME

constexpr EventInfo kEvents[] = {
#define HBS_EVENT_ROW(name, code, rec, access, shape, effect, family, kind) \
    {code, name##Name.text, rec::Size, access, shape, effect, family, kind},
    HBS_EVENTS(HBS_EVENT_ROW)
#undef HBS_EVENT_ROW
};

}  // namespace

const EventInfo* eventInfo(int32_t event) {
    for (const EventInfo& e : kEvents)
        if (e.code == event) return &e;
    return nullptr;
}

int recordSizeOf(int32_t event) {
    const EventInfo* e = eventInfo(event);
    return e ? e->recordSize : -1;
}

QString eventName(int32_t event) {
    const EventInfo* e = eventInfo(event);
    return e ? QString::fromLatin1(e->name) : QStringLiteral("event %1").arg(event);
}

}  // namespace hbs::proto
