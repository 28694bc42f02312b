// Google's side of the fake: Slides, Docs and Drive requests and the content
// addresses that serve picture bytes.
#include <fmt/format.h>
#include <zlib.h>

#include <cmath>

#include "support/fake_google_state.h"

namespace hubtest::fake_google {
namespace {

constexpr std::string_view kPresentationMime = "application/vnd.google-apps.presentation";
constexpr std::string_view kDocumentMime = "application/vnd.google-apps.document";
// Page sizes count in EMU, 914400 to the inch, so the default page is 10 by 5.625 inches, a ratio
// of 0.5625 (16:9). The same values stand in for a deck that states no page size.
constexpr std::int64_t kDefaultPageWidth = 9144000;
constexpr std::int64_t kDefaultPageHeight = 5143500;

FakeReply not_found() { return google_error(404, "NOT_FOUND", "Requested entity was not found."); }

// A file with no entry in accepted_tokens counts as out of reach, just like a wrong token. Callers
// therefore can't tell an unknown file from a forbidden one by this result.
bool token_reaches(const State& state, const std::string& file_id, const std::optional<std::string>& token) {
    if (!token) return false;
    const auto it = state.accepted_tokens.find(file_id);
    return it != state.accepted_tokens.end() && it->second.contains(*token);
}

// Google checks the credentials before it looks for the file.
std::optional<FakeReply> refuse_unless_token(const State& state, const Request& request, const std::string& file_id) {
    if (token_reaches(state, file_id, request.bearer())) return std::nullopt;
    return google_error(401, "UNAUTHENTICATED",
                        "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie "
                        "or other valid authentication credential.");
}

// Creating has no file id to look up yet, so the token is matched against the whole
// creation_tokens list. If the list is empty, each creation is refused. An empty result also
// proves that the request has a bearer token, which create_file relies on.
std::optional<FakeReply> refuse_unless_creation_token(const State& state, const Request& request) {
    const auto token = request.bearer();
    for (const auto& issued : state.creation_tokens) {
        if (token && *token == issued) return std::nullopt;
    }
    return google_error(401, "UNAUTHENTICATED", "Request had invalid authentication credentials.");
}

core::Json emu_dimension(std::int64_t value) { return core::Json{{"magnitude", value}, {"unit", "EMU"}}; }

// A missing or non-numeric magnitude falls back to the given default, so a seeded deck needs no
// pageSize to get a thumbnail.
double page_dimension(const core::Json& deck, const char* which, std::int64_t fallback) {
    const core::Json* magnitude =
        core::json_member(core::json_member(core::json_member(&deck, "pageSize"), which), "magnitude");
    return magnitude && magnitude->is_number() ? magnitude->get<double>() : static_cast<double>(fallback);
}

// Google makes a deck with a title slide on a layout of its one master.
core::Json new_presentation(const std::string& id, const std::string& title, const std::string& revision) {
    core::Json master = {{"objectId", "m0"}, {"pageType", "MASTER"}, {"pageElements", core::Json::array()}};
    core::Json layout = {
        {"objectId", "l0"},
        {"pageType", "LAYOUT"},
        {"layoutProperties", {{"masterObjectId", "m0"}, {"name", "TITLE"}, {"displayName", "Title slide"}}},
        {"pageElements", core::Json::array()}};
    core::Json slide = {{"objectId", "p"},
                        {"pageType", "SLIDE"},
                        {"slideProperties", {{"layoutObjectId", "l0"}, {"masterObjectId", "m0"}}},
                        {"pageElements", core::Json::array()}};
    return core::Json{
        {"presentationId", id},
        {"pageSize", {{"width", emu_dimension(kDefaultPageWidth)}, {"height", emu_dimension(kDefaultPageHeight)}}},
        {"slides", core::Json::array({slide})},
        {"title", title},
        {"masters", core::Json::array({master})},
        {"layouts", core::Json::array({layout})},
        {"locale", "en"},
        {"revisionId", revision}};
}

// Indices must join up: the section break ends at 1, and the paragraph with its single newline
// covers 1 to 2. The run has the same range as the paragraph, since it is the only element there.
core::Json new_document(const std::string& id, const std::string& title, const std::string& revision) {
    core::Json run = {
        {"startIndex", 1}, {"endIndex", 2}, {"textRun", {{"content", "\n"}, {"textStyle", core::Json::object()}}}};
    core::Json paragraph = {
        {"startIndex", 1},
        {"endIndex", 2},
        {"paragraph",
         {{"elements", core::Json::array({run})}, {"paragraphStyle", {{"namedStyleType", "NORMAL_TEXT"}}}}}};
    core::Json section = {{"endIndex", 1}, {"sectionBreak", {{"sectionStyle", core::Json::object()}}}};
    return core::Json{{"title", title},
                      {"body", {{"content", core::Json::array({section, paragraph})}}},
                      {"revisionId", revision},
                      {"documentId", id}};
}

// A missing body, broken JSON or an empty title all lead to the fallback, so creation never fails
// over its body, whereas batchUpdate answers 400 to JSON it can't read.
std::string title_from_body(const Request& request, std::string fallback) {
    const auto body = request.json_body();
    if (body && body->is_object()) {
        if (auto title = string_member(*body, "title"); !title.empty()) return title;
    }
    return fallback;
}

// A PNG of one flat colour: what a thumbnail of the asked size looks like
// to a reader that checks its header and decodes it.
std::string solid_png(std::uint32_t width, std::uint32_t height) {
    // Appends one PNG chunk: length, type, data, CRC. The length counts the data alone, but the
    // CRC covers type and data together, hence the joined string. Numbers go out high byte first,
    // as PNG demands on any host.
    auto chunk = [](std::string& out, std::string_view type, std::string_view data) {
        const auto put32 = [&out](std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
        };
        put32(static_cast<std::uint32_t>(data.size()));
        const std::string typed = std::string(type) + std::string(data);
        out += typed;
        put32(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    };
    std::string header;
    for (const std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>((v >> shift) & 0xff));
    }
    // The explicit count of 5 is needed because the literal holds zero bytes, at which a plain C
    // string would end. With the two sizes before it, the header comes to the 13 bytes IHDR must
    // have.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (1 + 3 * width));
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row begins with a filter byte, 0 for "no filter", followed by three bytes per
        // pixel. A 200 by 113 picture thus has 113 rows of 601 bytes, 67913 in all. Without that
        // byte a decoder would read the rows shifted.
        raw.push_back('\0');
        raw.append(static_cast<std::size_t>(3) * width, static_cast<char>(0xe8));
    }
    // compressBound gives the worst case, so the buffer is large enough for whatever compress2
    // writes. compress2 then sets packed_size to the real length, and the resize below cuts off
    // the unused tail before it can get into the IDAT chunk.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), Z_BEST_SPEED);
    packed.resize(packed_size);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

// Layouts and masters count as pages too, so a thumbnail can be asked for "l0" or "m0" as well as
// for a slide. A list that is absent or not an array is skipped.
bool deck_has_page(const core::Json& deck, const std::string& page_id) {
    for (const char* list : {"slides", "layouts", "masters"}) {
        const core::Json* pages = core::json_member(&deck, list);
        if (!pages || !pages->is_array()) continue;
        for (const auto& page : *pages) {
            if (string_member(page, "objectId") == page_id) return true;
        }
    }
    return false;
}

FakeReply thumbnail(State& state, const Request& request, const core::Json& deck, const std::string& page_id) {
    if (!deck_has_page(deck, page_id)) return not_found();
    const std::string size = request.raw.query_value("thumbnailProperties.thumbnailSize").value_or("LARGE");
    // Any value other than SMALL or MEDIUM, including an unknown one, gives the large width of
    // 1600.
    const std::uint32_t width = size == "SMALL" ? 200 : size == "MEDIUM" ? 800 : 1600;
    const double ratio =
        page_dimension(deck, "height", kDefaultPageHeight) / page_dimension(deck, "width", kDefaultPageWidth);
    // The height follows the deck's own proportions. At the default ratio of 0.5625, 1600 gives
    // 900 and 800 gives 450; 200 gives 112.5, which lround takes up to 113.
    const auto height = static_cast<std::uint32_t>(std::lround(width * ratio));
    const std::string name = state.fresh("thumbnail-") + ".png";
    // The picture is stored under a fresh name at each request, with no file whose token would be
    // required, so answer_content serves it without credentials. The "/content/" address returned
    // below has to match the two segments that answer_content expects.
    state.content[name] = Content{solid_png(width, height), "image/png", std::nullopt};
    return json_reply(
        200, core::Json{{"width", width}, {"height", height}, {"contentUrl", state.origin + "/content/" + name}});
}

// A new file's id, as long as Google's (44 characters): the Hub reads ids
// out of editor addresses, where it takes a short piece for something else.
std::string new_file_id(State& state, std::string_view prefix) {
    constexpr std::size_t kGoogleIdLength = 44;
    std::string id = state.fresh(prefix);
    // The counter ends before the padding, which holds no digit.
    if (id.size() < kGoogleIdLength) id.append(kGoogleIdLength - id.size(), 'x');
    return id;
}

// The target map is chosen by is_deck and not passed in, so is_deck must agree with the map that
// answer_files was given.
FakeReply create_file(State& state, const Request& request, bool is_deck) {
    if (auto refused = refuse_unless_creation_token(state, request)) return *refused;
    const std::string id = new_file_id(state, is_deck ? "1newDeck" : "1newDoc");
    const std::string title = title_from_body(request, is_deck ? "Untitled presentation" : "Untitled document");
    core::Json file =
        is_deck ? new_presentation(id, title, state.fresh("rev-")) : new_document(id, title, state.fresh("rev-"));
    (is_deck ? state.presentations : state.documents)[id] = file;
    // Reading the token without a test relies on the refusal check above, which lets no request
    // through without one. Unless the token is accepted for the new id, the creator's next request
    // for the file would get 401.
    accept_token(state, id, *request.bearer());
    return json_reply(200, file);
}

// GET, create and batch update of a deck or a document; `files` holds the
// kind of file the request names.
FakeReply answer_files(State& state, const Request& request, std::map<std::string, core::Json>& files, bool is_deck) {
    const auto& segments = request.segments;  // v1, presentations|documents, ...
    const std::string& method = request.raw.method;
    // Creation comes first because it is the one request without a file id; whatever else has
    // fewer than three segments is refused below, before segments[2] is read.
    if (segments.size() == 2 && method == "POST" && request.action.empty()) return create_file(state, request, is_deck);
    if (segments.size() < 3) return not_found();
    const std::string& id = segments[2];
    if (auto refused = refuse_unless_token(state, request, id)) return *refused;
    const auto file = files.find(id);
    if (file == files.end()) return not_found();
    if (segments.size() == 3 && method == "GET" && request.action.empty()) return json_reply(200, file->second);
    if (segments.size() == 3 && method == "POST" && request.action == "batchUpdate") {
        const auto body = request.json_body();
        if (!body) return google_error(400, "INVALID_ARGUMENT", "Invalid JSON payload received.");
        return apply_batch(state, file->second, is_deck ? state.slides_kinds : state.docs_kinds,
                           is_deck ? state.slides_shapes : state.docs_shapes, *body,
                           is_deck ? "presentationId" : "documentId", is_deck ? "slides_v1" : "docs_v1");
    }
    // The path is v1/presentations/{id}/pages/{page}/thumbnail, six segments with the page id at
    // index 4. Documents have no such path and fall through to 404.
    if (is_deck && segments.size() == 6 && segments[3] == "pages" && segments[5] == "thumbnail" && method == "GET") {
        return thumbnail(state, request, file->second, segments[4]);
    }
    return not_found();
}

// A file made in the fake without a Drive record of its own is the user's,
// in their own drive (no "driveId").
core::Json own_owner() {
    return core::Json{{"kind", "drive#user"}, {"displayName", "Fake User"}, {"emailAddress", "me@example.com"}, {"me", true}};
}

// A stored Drive record wins over one built from the deck or document. Built records aren't saved
// here; they take their name from the file's current title at each call. Once patch_file or
// copy_file stores a record, that record is used instead.
std::optional<core::Json> drive_record(const State& state, const std::string& id) {
    if (const auto it = state.drive_files.find(id); it != state.drive_files.end()) return it->second;
    if (const auto it = state.presentations.find(id); it != state.presentations.end()) {
        return core::Json{{"kind", "drive#file"},
                          {"id", id},
                          {"name", string_member(it->second, "title")},
                          {"mimeType", kPresentationMime},
                          {"ownedByMe", true},
                          {"owners", core::Json::array({own_owner()})}};
    }
    if (const auto it = state.documents.find(id); it != state.documents.end()) {
        return core::Json{{"kind", "drive#file"},
                          {"id", id},
                          {"name", string_member(it->second, "title")},
                          {"mimeType", kDocumentMime},
                          {"ownedByMe", true},
                          {"owners", core::Json::array({own_owner()})}};
    }
    return std::nullopt;
}

// Drive merges appProperties: a member set to null is removed.
FakeReply patch_file(State& state, const Request& request, core::Json record) {
    const auto body = request.json_body();
    if (!body || !body->is_object()) return google_error(400, "INVALID_ARGUMENT", "Invalid JSON payload received.");
    if (const core::Json* changes = core::json_member(&*body, "appProperties")) {
        if (!changes->is_object()) return google_error(400, "INVALID_ARGUMENT", "appProperties must be an object.");
        core::Json& properties = record["appProperties"];
        if (!properties.is_object()) properties = core::Json::object();
        for (const auto& [key, value] : changes->items()) {
            if (value.is_null()) {
                properties.erase(key);
            } else if (value.is_string()) {
                properties[key] = value;
            } else {
                return google_error(400, "INVALID_ARGUMENT", "appProperties values must be strings.");
            }
        }
    }
    state.drive_files[string_member(record, "id")] = record;
    return json_reply(200, record);
}

FakeReply copy_file(State& state, const Request& request, const std::string& source, core::Json record) {
    const std::string id = new_file_id(state, "1copy");
    const auto body = request.json_body();
    std::string name = body && body->is_object() ? string_member(*body, "name") : std::string();
    if (name.empty()) name = "Copy of " + string_member(record, "name");
    // The source id is looked up in both maps, and where it is found the content is duplicated
    // under the new id with its own title and revision. A source known only by its Drive record
    // gets just a new record.
    for (auto* files : {&state.presentations, &state.documents}) {
        const auto it = files->find(source);
        if (it == files->end()) continue;
        core::Json copy = it->second;
        copy[files == &state.presentations ? "presentationId" : "documentId"] = id;
        copy["title"] = name;
        copy["revisionId"] = state.fresh("rev-");
        (*files)[id] = std::move(copy);
    }
    // The copy starts without the source's appProperties; other members not overwritten below,
    // such as mimeType, carry over.
    record.erase("appProperties");
    record["id"] = id;
    record["name"] = name;
    record["ownedByMe"] = true;
    state.drive_files[id] = record;
    // The copy is reached with the token that made it, as the owner's own.
    const std::set<std::string> tokens = state.accepted_tokens[source];
    for (const auto& token : tokens) accept_token(state, id, token);
    return json_reply(200,
                      core::Json{{"kind", "drive#file"}, {"id", id}, {"name", name}, {"mimeType", record["mimeType"]}});
}

// An absent mimeType compares unequal to "text/html", so it gets the same 400 as an unsupported
// type. A deck's id does too, since only documents are searched.
FakeReply export_file(const State& state, const Request& request, const std::string& id) {
    const auto document = state.documents.find(id);
    if (request.raw.query_value("mimeType") != "text/html" || document == state.documents.end()) {
        return google_error(400, "INVALID_ARGUMENT", "The requested conversion is not supported.");
    }
    return text_reply(200, export_document_html(state, id, document->second), "text/html");
}

// "name=s220" asks for the picture "name" at another size.
std::string content_name_without_size(const std::string& name) {
    const std::size_t at = name.rfind("=s");
    if (at == std::string::npos) return name;
    for (std::size_t i = at + 2; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return name;
    }
    return name.substr(0, at);
}

}  // namespace

FakeReply answer_slides(State& state, const Request& request) {
    return answer_files(state, request, state.presentations, true);
}

FakeReply answer_docs(State& state, const Request& request) {
    return answer_files(state, request, state.documents, false);
}

FakeReply answer_drive(State& state, const Request& request) {
    const auto& segments = request.segments;  // drive, v3, files, id, ...
    if (segments.size() < 4 || segments.size() > 5) return not_found();
    const std::string& id = segments[3];
    if (auto refused = refuse_unless_token(state, request, id)) return *refused;
    // The token check has already run, so this 404 is seen only by a caller whose token is
    // accepted for the id. The record is this request's own copy and can be moved into the
    // handlers that change it.
    auto record = drive_record(state, id);
    if (!record) return google_error(404, "NOT_FOUND", "File not found: " + id + ".");
    const std::string& method = request.raw.method;
    if (segments.size() == 4 && method == "GET") return json_reply(200, *record);
    if (segments.size() == 4 && method == "PATCH") return patch_file(state, request, std::move(*record));
    if (segments[4] == "copy" && method == "POST") return copy_file(state, request, id, std::move(*record));
    if (segments[4] == "export" && method == "GET") return export_file(state, request, id);
    return not_found();
}

FakeReply answer_content(State& state, const Request& request) {
    if (request.segments.size() != 2 || request.raw.method != "GET") return text_reply(404, "Not Found", "text/plain");
    auto it = state.content.find(request.segments[1]);
    // The exact name is tried first, so a stored name that itself ends in "=s220" is still found.
    // The shortened name gives the same bytes at whatever size was asked; nothing is scaled.
    if (it == state.content.end()) it = state.content.find(content_name_without_size(request.segments[1]));
    if (it == state.content.end()) return text_reply(404, "Not Found", "text/plain");
    const Content& content = it->second;
    // Content tied to a file opens with any token accepted for that file; content without one is
    // open to all. A wrong or missing token gives 403 here, not the 401 of the API calls.
    if (content.token_of_file && !token_reaches(state, *content.token_of_file, request.bearer())) {
        return text_reply(403, "Forbidden", "text/plain");
    }
    return text_reply(200, content.bytes, content.content_type);
}

}  // namespace hubtest::fake_google
