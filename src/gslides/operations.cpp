/*
 * Turns each Slides or Drive operation into one address, one body where needed and a typed result.
 * Deck reads meet in get_from_deck or get_deck_text, which put an encoded id between the Slides
 * base and a ready-made suffix. The copy and the template tag first ask access_token for the
 * file's token, while create_file gets its token from create_token. These paths turn transport
 * errors, refusals and missing reply members into a GError on their own. A new file's token is
 * remembered under its new id, so later operations on that id can find it.
 */
#include "gslides/operations.h"

#include <utility>

#include "core/json.h"
#include "runtime/runtime.h"

namespace gslides::client {
namespace {

// HTTP statuses have three digits, so narrowing to 16 bits keeps the value.
std::uint16_t status_of(int status) { return static_cast<std::uint16_t>(status); }

// GET {Slides base}/{id}{rest} through call.
runtime::Task<GResult<core::Json>> get_from_deck(Google google, std::string id, std::string rest) {
    // The encoded copy goes into the address, while call receives the id as given. An id such as
    // "a/b" becomes "a%2Fb" and cannot open a further path level.
    auto segment = id_segment(id);
    if (!segment.ok()) co_return segment.take_error();
    // rest is appended as it stands, so callers must encode it themselves and start it with "/" or
    // "?", or pass "" for the whole deck.
    std::string url = google.access.endpoints().slides_base() + "/" + *segment + rest;
    auto calling = call(google, std::move(id), "GET", std::move(url));
    auto answer = co_await std::move(calling);
    co_return std::move(answer);
}

// Same address as get_from_deck with an empty rest, but call_text hands back the body as text
// instead of parsed JSON.
runtime::Task<GResult<std::string>> get_deck_text(Google google, std::string id) {
    auto segment = id_segment(id);
    if (!segment.ok()) co_return segment.take_error();
    std::string url = google.access.endpoints().slides_base() + "/" + *segment;
    auto calling = call_text(google, std::move(id), "GET", std::move(url));
    auto answer = co_await std::move(calling);
    co_return std::move(answer);
}

}  // namespace

// Percent-encoding leaves dots alone, so "." and ".." would survive it and be read as path steps:
// "{base}/.." means the parent of the base. An empty id would address the collection instead of a
// file. Hence all three are refused by name and not left to the encoder.
GResult<std::string> id_segment(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return GError(Api{400, fmt::format(fmt::runtime(kBadIdText), id)});
    return http_client::url_encode(id);
}

// A plain function, not a coroutine: it returns get_from_deck's task without awaiting it. That
// works because the arguments move into that task's own frame, so nothing here has to outlive the
// return.
runtime::Task<GResult<core::Json>> get_presentation(Google google, std::string presentation_id) {
    return get_from_deck(google, std::move(presentation_id), "");
}

runtime::Task<GResult<std::string>> get_presentation_text(Google google, std::string presentation_id) {
    return get_deck_text(google, std::move(presentation_id));
}

runtime::Task<GResult<core::Json>> get_theme(Google google, std::string presentation_id) {
    // kThemeQueryHead leaves "masters(" open and kMasterElementsMask is balanced in itself, so the
    // last ")" closes the masters. A change to either mask must keep that balance.
    std::string query = std::string(kThemeQueryHead) + std::string(kMasterElementsMask) + ")";
    return get_from_deck(google, std::move(presentation_id), std::move(query));
}

// The mask trims the reply but keeps its nesting: colors still sit under masters, pageProperties
// and colorScheme.
runtime::Task<GResult<core::Json>> get_color_scheme(Google google, std::string presentation_id) {
    return get_from_deck(google, std::move(presentation_id), std::string(kColorSchemeQuery));
}

runtime::Task<GResult<core::Json>> get_theme_font(Google google, std::string presentation_id) {
    return get_from_deck(google, std::move(presentation_id), std::string(kThemeFontQuery));
}

// Reads just enough to tell whether a deck changed. A reply
// {"revisionId":"r7","slides":[{"objectId":"p"},{"objectId":"q"}]} gives the stamp {"r7","p"}. A
// missing revision is tolerated as "", a missing first slide is not.
runtime::Task<GResult<SlideStamp>> first_slide_stamp(Google google, std::string presentation_id) {
    auto reading = get_from_deck(google, std::move(presentation_id), std::string(kSlideStampQuery));
    auto reply = co_await std::move(reading);
    if (!reply.ok()) co_return reply.take_error();
    // These pointers look into reply, which must stay unmoved while they are used. Each is null
    // when the one before it was, so a missing, non-array or empty slides member and a non-string
    // objectId all end in the same NotFound.
    const core::Json* slides = member_of(*reply, "slides");
    const core::Json* first = slides && slides->is_array() && !slides->empty() ? &slides->front() : nullptr;
    const core::Json* slide_id = first ? member_of(*first, "objectId") : nullptr;
    if (!slide_id || !slide_id->is_string()) co_return GError(NotFound{std::string(kNoSlidesText)});
    co_return SlideStamp{text_member(*reply, "revisionId"), slide_id->get<std::string>()};
}

runtime::Task<GResult<core::Json>> thumbnail(Google google, std::string presentation_id, std::string page_id,
                                             bool large) {
    // get_from_deck encodes the presentation id alone, so the page id has to be checked and
    // encoded here before it goes into rest.
    auto page = id_segment(page_id);
    if (!page.ok()) co_return page.take_error();
    std::string rest =
        "/pages/" + *page +
        "/thumbnail?thumbnailProperties.mimeType=PNG&thumbnailProperties.thumbnailSize=" + (large ? "LARGE" : "MEDIUM");
    auto reading = get_from_deck(google, std::move(presentation_id), std::move(rest));
    auto reply = co_await std::move(reading);
    co_return reply;
}

// Only nullopt leaves writeControl out; an optional holding "" still writes it. With a required
// revision, Slides refuses the whole batch when the deck has moved on, so the requests never land
// on a state the caller has not seen.
core::Json batch_update_body(core::Json requests, const std::optional<std::string>& required_revision_id) {
    core::Json body = core::Json::object();
    body["requests"] = std::move(requests);
    if (required_revision_id) {
        core::Json control = core::Json::object();
        control["requiredRevisionId"] = *required_revision_id;
        body["writeControl"] = std::move(control);
    }
    return body;
}

runtime::Task<GResult<core::Json>> batch_update(Google google, std::string presentation_id, core::Json requests,
                                                std::optional<std::string> required_revision_id) {
    auto segment = id_segment(presentation_id);
    if (!segment.ok()) co_return segment.take_error();
    // The method suffix is added after the id is encoded, so its colon stays literal.
    std::string url = google.access.endpoints().slides_base() + "/" + *segment + ":batchUpdate";
    core::Json body = batch_update_body(std::move(requests), required_revision_id);
    auto calling = call(google, std::move(presentation_id), "POST", std::move(url), std::move(body));
    auto reply = co_await std::move(calling);
    co_return reply;
}

// Built by hand because get_from_deck starts from the Slides base and this file lives under the
// Drive base.
runtime::Task<GResult<core::Json>> drive_location(Google google, std::string file_id) {
    auto segment = id_segment(file_id);
    if (!segment.ok()) co_return segment.take_error();
    std::string url = google.access.endpoints().drive_base() + "/" + *segment + std::string(kDriveLocationQuery);
    auto calling = call(google, std::move(file_id), "GET", std::move(url));
    auto reply = co_await std::move(calling);
    co_return reply;
}

// The steps depend on each other: the source's token authorizes the copy, the reply names the new
// file, and only then can the token be stored under the new id.
runtime::Task<GResult<core::Json>> copy_presentation(Google google, std::string source_id, std::string name) {
    auto segment = id_segment(source_id);
    if (!segment.ok()) co_return segment.take_error();
    auto asking = access_token(google, source_id);
    auto token = co_await std::move(asking);
    if (!token.ok()) co_return token.take_error();
    core::Json body = core::Json::object();
    body["name"] = name;
    std::string url = google.access.endpoints().drive_base() + "/" + *segment + std::string(kCopyQuery);
    auto request = google_request("POST", std::move(url), *token, body);
    auto sent = co_await send_request(std::move(request));
    if (!sent.ok()) co_return network(sent.error());
    // Parsed before the status is checked, since google_refusal needs the body to explain a
    // refusal.
    const core::Json reply = json_body(sent->body);
    if (!sent->ok()) co_return google_refusal(sent->status, reply);
    // A success without an id is still an error, reported with the status that came, for example
    // 200: without the id nobody could open the copy.
    const std::string new_id = text_member(reply, "id");
    if (new_id.empty()) co_return GError(Api{status_of(sent->status), std::string(kNoCopyIdText)});
    google.access.remember_token(new_id, *token);
    const core::Json* title = member_of(reply, "name");
    core::Json copied = core::Json::object();
    copied["presentationId"] = new_id;
    // Google's own name wins; the requested one fills in when the reply has no string there. That
    // is why name was copied into the body and not moved.
    copied["title"] = title && title->is_string() ? title->get<std::string>() : name;
    co_return copied;
}

runtime::Task<GStatus> set_template_tag(Google google, std::string file_id, std::string template_id) {
    auto segment = id_segment(file_id);
    if (!segment.ok()) co_return segment.take_error();
    auto asking = access_token(google, file_id);
    auto token = co_await std::move(asking);
    if (!token.ok()) co_return token.take_error();
    core::Json properties = core::Json::object();
    properties[std::string(kTemplateTagKey)] = template_id;
    core::Json body = core::Json::object();
    body["appProperties"] = std::move(properties);
    std::string url = google.access.endpoints().drive_base() + "/" + *segment + std::string(kSetTemplateTagQuery);
    auto request = google_request("PATCH", std::move(url), *token, body);
    auto sent = co_await send_request(std::move(request));
    if (!sent.ok()) co_return network(sent.error());
    // Unlike the copy, a refusal here keeps the status but drops Google's explanation for a fixed
    // text.
    if (!sent->ok()) co_return GError(Api{status_of(sent->status), std::string(kTagFailedText)});
    co_return Done{};
}

// Callers cannot tell an untagged file from a failed lookup: both give nullopt.
runtime::Task<std::optional<std::string>> template_tag(Google google, std::string file_id) {
    auto segment = id_segment(file_id);
    if (!segment.ok()) co_return std::nullopt;
    auto asking = access_token(google, file_id);
    auto token = co_await std::move(asking);
    if (!token.ok()) co_return std::nullopt;
    std::string url = google.access.endpoints().drive_base() + "/" + *segment + std::string(kTemplateTagQuery);
    auto request = google_request("GET", std::move(url), *token, std::nullopt);
    auto sent = co_await send_request(std::move(request));
    if (!sent.ok()) co_return std::nullopt;
    const core::Json reply = json_body(sent->body);
    // The status is not consulted. A reply without appProperties, such as Google's error object,
    // simply ends as no tag.
    const core::Json* properties = member_of(reply, "appProperties");
    // This name must equal kTemplateTagKey, under which set_template_tag writes, or tags would be
    // written and never found.
    std::string tag = properties ? text_member(*properties, "plotwrightTemplate") : std::string();
    if (tag.empty()) co_return std::nullopt;
    co_return tag;
}

runtime::Task<GResult<std::string>> create_token(Google google) {
    Access& access = google.access;
    // The lambda holds a reference, and both it and access stay in this coroutine's suspended
    // frame until run_blocking delivers the request.
    auto build = [&access] { return backend(access, "POST", kCreateTokenPath); };
    auto built = co_await runtime::run_blocking(build);
    if (!built.ok()) co_return built.take_error();
    http_client::Request request = std::move(built).value();
    auto sent = co_await send_request(std::move(request));
    if (!sent.ok()) co_return network(sent.error());
    const core::Json reply = json_body(sent->body);
    const std::string status = text_member(reply, "status");
    // The body's own status is judged before the HTTP status. A 401 whose body says
    // "reauth_required" therefore gives ReauthRequired with its address, and only a 401 without
    // such a body becomes NotSignedIn.
    if (status == "authorized") {
        std::string token = text_member(reply, "access_token");
        if (token.empty()) co_return GError(Api{status_of(sent->status), std::string(kNoCreationTokenText)});
        co_return token;
    }
    if (status == "reauth_required") co_return GError(ReauthRequired{text_member(reply, "reauth_url")});
    if (sent->status == 401) co_return GError(NotSignedIn{});
    if (sent->status == 404) co_return GError(Backend{std::string(kNoCreateRouteText)});
    // Whatever is left lands here, including a 200 with an unknown status word. A 503 reads "HTTP
    // 503 Service Unavailable from ..."; a code without a known phrase shows the number alone.
    std::string code = std::to_string(sent->status);
    if (const auto reason = http_client::reason_phrase(sent->status); !reason.empty()) {
        code += " ";
        code += reason;
    }
    co_return GError(Backend{fmt::format(fmt::runtime(kCreateTokenStatusText), code)});
}

// id_member is a view kept across several awaits, so its text must outlive the task;
// create_presentation passes a literal. base must be a complete address, as it is sent unchanged.
runtime::Task<GResult<core::Json>> create_file(Google google, std::string base, std::string title,
                                               std::string_view id_member, bool document) {
    auto creating = create_token(google);
    auto token = co_await std::move(creating);
    if (!token.ok()) co_return token.take_error();
    core::Json body = core::Json::object();
    body["title"] = std::move(title);
    auto request = google_request("POST", std::move(base), *token, body);
    auto sent = co_await send_request(std::move(request));
    if (!sent.ok()) co_return network(sent.error());
    core::Json reply = json_body(sent->body);
    if (!sent->ok()) co_return google_refusal(sent->status, reply);
    // Without a string id there is nothing to file the token under, so both calls are skipped and
    // the reply is still returned as it came.
    if (const core::Json* id = member_of(reply, id_member); id && id->is_string()) {
        if (document) google.access.mark_document(id->get<std::string>());
        google.access.remember_token(id->get<std::string>(), *token);
    }
    co_return reply;
}

// Passes false for document, so the new deck's token is remembered but its id is not marked.
runtime::Task<GResult<core::Json>> create_presentation(Google google, std::string title) {
    return create_file(google, google.access.endpoints().slides_base(), std::move(title), "presentationId", false);
}

}  // namespace gslides::client
