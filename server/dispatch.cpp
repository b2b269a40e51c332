/*
 * Builds the server's handler table and routes each request through it. standard fills a
 * Dispatcher by calling each object family's register function. dispatch checks that the event
 * code is known, that a non-public event comes from a signed-in session, and that a handler
 * exists, then runs the handler and turns any exception it throws into a refusal.
 */
#include "dispatch.h"

#include "log.h"
#include "storage.h"
#include "protocol/wire.h"

namespace hbs::server {
using namespace hbs::proto;

void HandlerContext::logFor(const SessionState& s, const QString& text) {
    // Log lines read "[#id peer] text".
    serverlog::line(QStringLiteral("[#%1 %2] %3").arg(s.id).arg(s.peer, text));
}

Dispatcher Dispatcher::standard() {
    Dispatcher d;
    registerSessionHandlers(d);
    // add uses QHash::insert, so a later register call that adds the same event replaces the
    // earlier handler.
    registerDeviceHandlers(d);
    registerCallHandlers(d);
    registerRuleHandlers(d);
    registerLogHandlers(d);
    registerAccountHandlers(d);
    registerReportHandlers(d);
    registerLookupHandlers(d);
    registerStdRuleHandlers(d);
    return d;
}

QByteArray datasetStream(const DatasetWriter& rows) {
    const QByteArray packet = rows.packet();
    QByteArray stream(4, '\0');
    // The prefix counts the packet alone, not its own 4 bytes: a 100-byte packet gives a 104-byte
    // stream that starts with 100.
    wire::writeI32(reinterpret_cast<uint8_t*>(stream.data()), int32_t(packet.size()));
    return stream + packet;
}

void Dispatcher::add(int32_t event, Handler handler) { handlers_.insert(event, std::move(handler)); }

bool Dispatcher::isPublicEvent(int32_t event) {
    const EventInfo* e = eventInfo(event);
    return e && e->access == Access::Public;
}

Reply Dispatcher::dispatch(HandlerContext& ctx, int32_t event, const QByteArray& payload) const {
    // The event code is checked before the login check, so an unknown code from a client that has
    // not signed in gets -2, not -4.
    if (!eventInfo(event)) {
        ctx.log(QStringLiteral("refused unknown event %1 (-2)").arg(event));
        return Reply::refuse(refUnknownEvent);
    }
    if (!ctx.session.loggedIn && !isPublicEvent(event)) {
        ctx.log(QStringLiteral("refused %1 before login (-4)").arg(eventName(event)));
        return Reply::refuse(refNotLoggedIn);
    }
    const auto it = handlers_.constFind(event);
    if (it == handlers_.constEnd()) {
        ctx.log(QStringLiteral("refused %1: not served (-2)").arg(eventName(event)));
        return Reply::refuse(refUnknownEvent);
    }
    // Each catch logs the cause and answers with -1, the database-failure code, even when the
    // error was not a storage error.
    try {
        return it.value()(ctx, payload);
    } catch (const StorageError& e) {
        ctx.log(QStringLiteral("refused %1: database failure (-1): %2").arg(eventName(event)).arg(QString::fromUtf8(e.what())));
        return Reply::refuse(refDbFailure);
    } catch (const std::exception& e) {
        ctx.log(QStringLiteral("refused %1: unexpected error (-1): %2").arg(eventName(event)).arg(QString::fromUtf8(e.what())));
        return Reply::refuse(refDbFailure);
    } catch (...) {
        ctx.log(QStringLiteral("refused %1: unexpected error (-1)").arg(eventName(event)));
        return Reply::refuse(refDbFailure);
    }
}

}  // namespace hbs::server
