// Every check on the request line comes before the method check, so a malformed
// request is always a 400, never a 405. A refused address reads every page, but an
// entry or a post of it is a 403 that changes nothing; so is one under a name reserved
// for another trip. Every route sees the name as shown, never a trip's secret.
#include "http/dispatch.h"

#include "chat/chat_actions.h"
#include "chat/room.h"
#include "chat/templates.h"
#include "chat/trip_code.h"
#include "chat/trip_names.h"
#include "chat/turn_away.h"
#include "config/settings.h"
#include "http/conditional_page.h"
#include "http/error_reply.h"
#include "http/form.h"
#include "http/page_reply.h"
#include "http/request_origin.h"
#include "platform/ascii.h"

namespace {

// A name reserved for another trip: the 403, with a text that says so.
StatusCode TurnAwayName(int connection) {
    SendErrorReply(connection, 403, kReservedNameText);
    return 0;
}

}  // namespace

StatusCode DispatchRequest(Room& room, int connection, Request& request) {
    if (IsEmpty(request.method) || IsEmpty(request.uri) || IsEmpty(request.version)) {
        return 400;
    }
    FormFields form;
    ParseForm(SelectParameters(request), form);
    TrippedName name;
    const bool mayUseName = TakeTrippedName(room, form, name);
    if (*request.uri == '\0') return 400;  // the URI began with '?'
    const char* method = request.method;
    if (!EqualsIgnoringAsciiCase(method, "POST") && !EqualsIgnoringAsciiCase(method, "GET") &&
        !EqualsIgnoringAsciiCase(method, "HEAD")) {
        return 405;
    }
    const char* path = request.uri;
    if (EqualsIgnoringAsciiCase(path, "/")) {
        SendReadPage(room, connection, request, form, TemplateId::Root);
        return 0;
    }
    // Another site's page gets the Entrance page and the Log page, but enters and posts
    // nothing in the visitor's name.
    const bool crossSite = IsCrossSite(request);
    if (EqualsIgnoringAsciiCase(path, "/top")) {
        UseForwardedAddress(request, room.settings->trustedProxy.Get()->c_str());
        if (!IsEmpty(form.name) && TurnAwayRefused(room, request.peerAddress, true)) return 403;
        if (!IsEmpty(form.name) && !mayUseName && !crossSite) return TurnAwayName(connection);
        const FormFields entered = crossSite ? FormFields{} : form;
        const TemplateId page = EnterRoom(room, {request.peerAddress, request.userAgent}, entered);
        SendPage(connection, *room.ring, *TemplatePieces(*room.templates, page), entered);
        return 0;
    }
    if (EqualsIgnoringAsciiCase(path, "/log")) {
        UseForwardedAddress(request, room.settings->trustedProxy.Get()->c_str());
        const bool posts = !IsEmpty(form.name) && !IsEmpty(form.msg);
        if (posts && TurnAwayRefused(room, request.peerAddress, false)) return 403;
        if (posts && !mayUseName && !crossSite) return TurnAwayName(connection);
        if (!crossSite) PostLine(room, {request.peerAddress, request.userAgent}, form);
        SendReadPage(room, connection, request, form, TemplateId::Log);
        return 0;
    }
    return 404;
}
