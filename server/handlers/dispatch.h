#pragma once
// From event code to handler: the routes come from the protocol's event
// table (see handler.h), with the access policy the table gives each event.
#include "handlers/handler.h"
#include "handlers/reply.h"

#include <QByteArray>
#include <array>

namespace hbs::server::handlers {

class Dispatcher {
public:
    // Every event of the table, each to its handler.
    Dispatcher();

    // The payload has the event's record size already. Unknown events are
    // refused with -2; events that need a signed-in owner are refused with
    // -4 before login; a database failure in a handler is answered with -1.
    Reply dispatch(Context& ctx, int32_t event, const QByteArray& payload) const;

    // Served without a signed-in owner.
    static bool isPublicEvent(int32_t event);

private:
    using Route = Reply (*)(Context&, const QByteArray&);
    static constexpr int MaxEvent = 127;
    std::array<Route, MaxEvent + 1> routes_{};
};

}  // namespace hbs::server::handlers
