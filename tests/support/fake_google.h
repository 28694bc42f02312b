// A loopback fake of Google's Slides, Docs and Drive APIs and of the vendor
// service that brokers Google tokens and lends a storage bucket, on one
// FakeHttpServer (one origin: the paths of the two sides never clash).
//
//     hubtest::FakeGoogle google;                      // session token "session-token"
//     google.load_fixtures(fixtures_dir);              // deck, document, Drive record
//     point_the_client_at(google.base_url());
//     ... run the code under test ...
//     EXPECT_EQ(google.revision("deck-1"), ...);
//     EXPECT_EQ(google.service_requests().size(), 2u);
//
// Google's side:
//   * GET /v1/presentations/{id} (any field mask: the whole deck),
//     POST /v1/presentations, POST /v1/presentations/{id}:batchUpdate,
//     GET /v1/presentations/{id}/pages/{page}/thumbnail;
//     GET /v1/documents/{id}, POST /v1/documents, POST /v1/documents/{id}:batchUpdate;
//     GET, PATCH (appProperties merge) /drive/v3/files/{id},
//     POST /drive/v3/files/{id}/copy, GET /drive/v3/files/{id}/export?mimeType=text/html;
//     GET /content/{name}: picture bytes.
//   * Every Google request needs "Authorization: Bearer T" where T is a token
//     the broker handed out for that file (or a creation token, for creating
//     and for the file it created); otherwise 401 UNAUTHENTICATED.
//   * A batch update applies all its requests or none. Request kinds come
//     from a registry; an unknown kind, or a member a built-in kind does not
//     know, answers 400 INVALID_ARGUMENT naming it. Built in for decks, each
//     applied to the stored deck so that the next read shows it: createSlide
//     (placeholders copied from the layout under the mapped ids),
//     duplicateObject (objectIds at any depth, fresh ids for the rest),
//     deleteObject, updateSlidesPosition, insertText and deleteText (UTF-16
//     indexes, table cellLocation), updateTextStyle, updateParagraphStyle,
//     createParagraphBullets (leading tabs become the nesting level),
//     deleteParagraphBullets, updateShapeProperties, updateLineProperties,
//     updatePageElementTransform, updatePageElementAltText,
//     updatePageElementsZOrder, createShape, createLine, and createImage and
//     replaceImage, which fetch the picture from this fake's bucket or
//     content addresses (400 when it cannot be fetched or is no picture).
//     updatePageProperties changes a master's colour scheme (all twelve
//     editable colours at once; another page's scheme is refused).
//     writeControl.requiredRevisionId that is not the file's revision
//     answers 400 FAILED_PRECONDITION. Each applied write gives the file a
//     new revisionId.
//     Built in for documents, applied to the body with every index
//     recomputed (UTF-16 units; tables, tables of contents and section
//     breaks take indexes of their own): insertText, deleteContentRange
//     (whole tables or tables of contents only, never the body's last line
//     feed), replaceAllText (matchCase; occurrencesChanged), updateTextStyle,
//     updateParagraphStyle, createParagraphBullets (leading tabs become the
//     nesting level), deleteParagraphBullets and insertInlineImage, which
//     fetches the picture like createImage and answers the new object id.
//
// The service's side (every /api/ request needs the session's bearer token,
// else 401):
//   * POST /api/google/access-token: the file's verdict (authorized by
//     default, with a fresh token); documentId answers 422 while the service
//     plays an older one (accept_document_key(false)).
//   * POST /api/google/create-token: the creation verdict.
//   * POST /api/bucket/presigned-url, PUT and GET /bucket/{name} (signed
//     addresses), DELETE /api/bucket/delete-file.
//   * The sharing routes ("---- Sharing" below). Any other /api/ request
//     answers 404 {"message": "no route for {METHOD} {path}"}.
//
// Fixture files are named "<name>.<ns>.<Type>.json": a slides_v1.Presentation,
// a docs_v1.Document or a drive_v3.File. A string value that starts with
// "{origin}" has it replaced by base_url() when loaded, so content addresses
// point at this fake. Files in the folder's "content" subfolder are served at
// /content/{file name}.
//
// Faults: fail(), delay() and hang_up() script the next N requests of a path.
//
// All members may be called from any thread; state is read as copies.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "support/fake_http_server.h"

namespace hubtest {

namespace fake_google {
struct State;
}

// What the token broker answers for one file (or for a creation token).
struct BrokerVerdict {
    enum class Kind { authorized, needs_permission, reauth_required, raw };
    Kind kind = Kind::authorized;
    std::string token;  // authorized: empty hands out a fresh token each time
    std::string url;    // the picker or reconnect page; empty: one on this fake
    int status = 200;   // raw
    std::string body;   // raw

    static BrokerVerdict authorized(std::string token = {});
    static BrokerVerdict needs_permission(std::string picker_url = {});
    static BrokerVerdict reauth_required(std::string reauth_url = {});
    static BrokerVerdict raw(int status, std::string body);
    // {"status": "authorized"|"needs_permission"|"reauth_required"|"raw",
    //  "token", "url", "http_status", "body"}: the members its kind uses.
    static core::Result<BrokerVerdict> from_json(const core::Json& value);
};

// Which requests a fault applies to.
struct FaultTarget {
    std::string path;         // compared with the request's path (no query)
    bool prefix = false;      // true: every path that starts with `path`
    std::string method = {};  // empty: any method
};

struct BucketObject {
    std::string bytes;
    FakeHeaders headers;  // as the upload sent them
};

// One batch update request kind: edits `file` (a deck or a document) in
// place with the request's parameters and returns its reply object, or an
// error text that fails the whole batch with 400 INVALID_ARGUMENT. It runs
// on the server's thread under the fake's lock, so it must not call the
// FakeGoogle back.
using FakeBatchKind = std::function<core::Result<core::Json>(core::Json& file, const core::Json& parameters)>;

// The fixtures kept beside this fake, and the ids of the files they hold.
std::filesystem::path google_fixtures_dir();
namespace google_fixture {
inline constexpr const char* deck_id = "1hubDeckFixtureA1b2C3d4E5f6G7h8I9j0KlMn";
inline constexpr const char* document_id = "1hubDocFixtureZ9y8X7w6V5u4T3s2R1q0PoNm";
}  // namespace google_fixture

class FakeGoogle {
   public:
    struct Options {
        std::string session_token = "session-token";
        // Answer GET /__fake/requests and POST /__fake/verdict, /__fake/export,
        // /__fake/fault and /__fake/sharing (fake_google_main.cpp says how),
        // for tests that run the fake as a separate process.
        bool control_routes = false;
    };

    FakeGoogle();
    explicit FakeGoogle(Options options);
    ~FakeGoogle();
    FakeGoogle(const FakeGoogle&) = delete;
    FakeGoogle& operator=(const FakeGoogle&) = delete;

    // "http://127.0.0.1:PORT": every Google API base and the service base.
    std::string base_url() const;
    std::uint16_t port() const;
    const FakeHttpServer& server() const;

    // Fixtures. load_fixtures reads every "<name>.<ns>.<Type>.json" file of
    // the folder and its "content" subfolder; it fails on a file it cannot
    // read or whose type it does not serve.
    core::Result<void> load_fixtures(const std::filesystem::path& folder);
    core::Result<void> load_fixture_file(const std::filesystem::path& file);
    void add_presentation(core::Json deck);
    void add_document(core::Json document);
    void add_drive_file(core::Json file);
    // Bytes served at /content/{name}. With `token_of_file`, a request
    // without a bearer token of that file is answered 403.
    void add_content(std::string name, std::string bytes, std::string content_type = "image/png",
                     std::optional<std::string> token_of_file = std::nullopt);
    std::string content_url(std::string_view name) const;

    // The broker.
    void set_verdict(const std::string& file_id, BrokerVerdict verdict);
    void set_create_verdict(BrokerVerdict verdict);
    // false: the service predates documentId and answers 422 to it.
    void accept_document_key(bool accepted);
    // Lets `token` reach the file without asking the broker.
    void grant(const std::string& file_id, const std::string& token);
    // Tokens the broker handed out for the file, oldest first.
    std::vector<std::string> tokens_for(const std::string& file_id) const;
    std::vector<std::string> creation_tokens() const;

    // Batch update kinds, by request name.
    void add_slides_kind(std::string name, FakeBatchKind kind);
    void add_docs_kind(std::string name, FakeBatchKind kind);

    // Faults: the next `count` requests that fit `target` are answered with
    // `status` and `body` and change nothing; are delayed; or are hung up on
    // (after being handled). Faults are consulted in the order scripted.
    void fail(FaultTarget target, int count, int status, std::string body = {});
    void delay(FaultTarget target, int count, std::chrono::milliseconds delay);
    void hang_up(FaultTarget target, int count);

    // ---- writes that race another editor, and the bucket's logs
    // The next `count` requests that fit `target` first give the file (a
    // deck or a document) a new revisionId, as another editor's write in
    // between would; the request is then answered as usual.
    void move_revision_on(FaultTarget target, std::string presentation_id, int count = 1);
    // Every batch update of a deck or a document whose body holds `text` is
    // refused with 400 INVALID_ARGUMENT and changes nothing; an empty text
    // ends it.
    void refuse_batches_containing(std::string text);
    // Names of the bucket objects uploaded (PUT), and of those deleted
    // through the service, in order of the requests.
    std::vector<std::string> bucket_uploads() const;
    std::vector<std::string> bucket_deletions() const;

    // State, as copies.
    std::optional<core::Json> presentation(const std::string& id) const;
    std::optional<core::Json> document(const std::string& id) const;
    std::optional<core::Json> drive_file(const std::string& id) const;
    // The file's current revisionId (empty for an unknown file).
    std::string revision(const std::string& id) const;
    std::optional<BucketObject> bucket_object(const std::string& name) const;
    std::vector<std::string> bucket_names() const;

    // Every request, in order of arrival; those to the service (/api/ and
    // /bucket/); those to Google.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> service_requests() const;
    std::vector<RecordedRequest> google_requests() const;

    // ---- Docs
    // Drive's HTML export of the document answers `html` as it is, from now
    // on; or, with append_export_markup, the usual export with `markup` put
    // at the end of its body (hostile markup, as another editor could have
    // pasted). An empty text ends either.
    void set_export_html(const std::string& document_id, std::string html);
    void append_export_markup(const std::string& document_id, std::string markup);
    // The bodies of every Docs batch update sent so far, in order.
    std::vector<core::Json> docs_batches() const;

    // ---- Sharing (fake_google_sharing.cpp): the service's projects, their
    // chart-defaults sets and the template spaces. Every route needs the
    // session's bearer token (else 401); unknown ids answer 404
    // {"message": "project not found"}; a path no route serves answers 404
    // {"message": "no route for {METHOD} {path}"}.
    //   POST /api/projects {"name"}        201 {"data": project}; 422 {"errors":
    //                                      {"name": ["can't be blank"]}} for a blank name
    //   GET /api/projects                  {"data": [project...]} in creation order
    //   GET /api/projects/{id}             {"data": project}
    //   PATCH /api/projects/{id} {"name"}  {"data": project}
    //   DELETE /api/projects/{id}          204, empty body; 403 {"message"} unless the
    //                                      project's "can"."delete" is true
    //   GET /api/projects/{id}/chart-defaults
    //                                      {"data": {"default_chart_defaults_id",
    //                                      "can_edit", "sets", "organization_sets"}}
    //   GET /api/document-templates        {"data": [space...]}: the spaces added,
    //                                      then the user's own space ("user", "me",
    //                                      "My templates", can_edit true) when it
    //                                      holds a template
    //   POST /api/document-templates {"id", "kind", "name", "file_id", "url",
    //                                 "chart_defaults_id"?}
    //                                      201 {"data": template}, into the user's
    //                                      space (one template per id, with "can_edit"
    //                                      true, "version" 1, "guide_version" 0); 422 {"errors": {"chart_defaults_id":
    //                                      ["is unknown"]}} when that id names no set of
    //                                      any project; 422 for a missing id or kind
    //   GET /api/audit-events, GET /api/organization/members
    //                                      {"data": [...]} as set
    // A project is {"id", "name", "members": [...], "can": {"delete": bool}};
    // one created through POST has the one member {"email": "me@example.com"}
    // and may be deleted. Ids of created projects are "p1", "p2", ...
    // Faults scripted with fail() apply to these routes too (a 403 or 422 on
    // registration, a 200 that is not JSON, "data" that is not a list).
    // Returns the project's id (given, or made when the project has no "id").
    // A project whose id is given again replaces the earlier one in place; a
    // value that is not an object, or whose "id" is not a text, is listed as
    // it is (the empty id is returned).
    std::string add_project(core::Json project);
    std::optional<core::Json> project(const std::string& id) const;
    std::vector<core::Json> projects() const;
    // The chart-defaults "data" of one project; {"default_chart_defaults_id":
    // null, "can_edit": false, "sets": [], "organization_sets": []} until set.
    void set_chart_defaults(const std::string& project_id, core::Json data);
    // A space of the listing: {"type", "id", "name", "can_edit", "templates"}.
    void add_template_space(core::Json space);
    // GET /api/document-templates' "data" as it would answer now.
    core::Json template_listing() const;
    // The templates created through POST /api/document-templates, in order.
    std::vector<core::Json> created_templates() const;
    void set_audit_events(core::Json events);
    void set_organization_members(core::Json members);

    // Requests in flight: the most requests whose path starts with
    // `path_prefix` that were at once between their arrival and the moment
    // their reply was due (a scripted delay included: the server serves other
    // connections meanwhile). reset_in_flight() forgets the record.
    std::size_t peak_in_flight(std::string_view path_prefix) const;
    void reset_in_flight();

    // ---- Template operations (fake_google_templates.cpp): templates live in
    // the listing's spaces; ids "tpl-N" are made here. 404 {"message"} for an
    // unknown id or space, 403 for a template or space whose "can_edit" is
    // false.
    //   POST /api/document-templates {"kind", "name", "file_id", "url" (all texts),
    //                                      "space"?} (no "id"): 201 {"data": template} into the
    //                                      space named ({"type", "id"}; the user's own
    //                                      when none), "version" 1
    //   PATCH /api/document-templates/{id} {"space"?, "chart_defaults_id"?, "name"?,
    //                                      "version"?}: 409 when "version" is not the
    //                                      template's; else applied (null clears the
    //                                      chart defaults, a space moves it), version + 1
    //   DELETE /api/document-templates/{id}: 204
    //   POST /api/document-templates/{id}/copy {"space"?, "name"?}: 201, a new id
    // Each of these requests, in order: {"method", "id", "body"}.
    std::vector<core::Json> template_operations() const;
    // Someone else changes the template: the members set, its version raised.
    void change_template(const std::string& id, core::Json changes);

    // ---- Chart defaults on the service (fake_google_chart_defaults.cpp)
    // The signed-in user and the user's chart-defaults sets; every route
    // needs the session's bearer token.
    //   GET /api/user                 the user as set ({"id": 42, "email", "name"} until set)
    //   GET /api/chart-defaults       {"data": [set...]} in position order
    //   POST /api/chart-defaults/sync {"sets": [...], "deleted_ids": [...]}: checked whole,
    //                                 then deletes (never an organisation's "shared"
    //                                 set), updates (version + 1) and adds (version 1,
    //                                 shared false, the id as sent); answers the list
    //                                 as GET does. 409 {"message"} when a "shared" set
    //                                 comes with a lower "version" than the service's; 422
    //                                 {"errors": {"name": ["A set named {} already
    //                                 exists"]}} when a new set takes the name of a set
    //                                 that stays (names trimmed, ASCII case ignored).
    // A set is {"id", "name", "style", "thumbnail", "position", "shared", "version"}.
    void set_service_user(core::Json user);
    void set_chart_default_sets(std::vector<core::Json> sets);
    std::vector<core::Json> chart_default_sets() const;
    // The bodies of every push so far, in order (null for one that is not JSON).
    std::vector<core::Json> chart_default_pushes() const;

    // ---- Shared PowerPoint template files (fake_google_template_files.cpp)
    // Every route needs the session's bearer token; a template id is one
    // percent-decoded path segment.
    //   POST /api/document-templates {"id", "kind": "pptx", "name", "space": {"type": "project", "id"}}
    //        201 {"data": template} into that project's listed space (made when
    //        missing); 422 {"message": "id has already been taken"} for a known id
    //   POST /api/document-templates/{id}/files {"sha256", "size", "content_md5", "base_version"?}
    //        {"data": {"file": file, "current": true}} when the sha256 is the
    //        template's; else {"data": {"file": {"id", "status": "pending"},
    //        "upload": {"url", "headers"}}}: a signed PUT address of the bucket and
    //        headers of which only the string ones are meant to be sent. 404 for
    //        an unknown template, 422 {"errors": {"content_md5": ["can't be
    //        blank"]}} without it, 409 {"message": "This template was changed by
    //        someone else."} when base_version is given and is not the template's
    //        "version"
    //   POST /api/document-templates/{id}/files/{file}/complete
    //        the next scripted file object (complete_with), else {"data": {"file":
    //        {"id", "status": "ready", "version"}}} when the bytes PUT match the
    //        start's sha256, size and content_md5 (the template's file becomes
    //        them: its "version" and its file's "version" go up by one), or
    //        {"status": "failed", "error"} when they do not
    //   GET /api/document-templates/{id}/file
    //        {"data": {"download": {"url"}}}: a signed GET address of the bucket
    // The template as listed: {"id", "kind": "pptx", "name", "can_edit",
    // "version", "guide_version": 0, "file": {"sha256", "version"}}.
    void add_shared_pptx(const std::string& space_id, const std::string& id, const std::string& name,
                         std::string bytes, bool can_edit = true);
    // A colleague's upload: the file's bytes change and both versions go up.
    void replace_shared_pptx(const std::string& id, std::string bytes);
    // The service stops listing the template.
    void drop_shared_pptx(const std::string& id);
    // The service's file of the template.
    std::optional<std::string> shared_pptx_bytes(const std::string& id) const;
    // The file objects the next complete calls answer, in order ("id" added).
    void complete_with(std::vector<core::Json> files);
    // The requests made to the signed addresses, in order, with their headers.
    std::vector<RecordedRequest> file_transfers() const;

    // ---- Template guides and the editions of templates
    // (fake_google_guides.cpp). Every route needs the session's bearer token;
    // ids are percent-decoded path segments.
    //   GET /api/document-templates/{id}/guide
    //        {"data": guide} as set or last saved, else 404 {"message": "guide not found"}
    //   PUT /api/document-templates/{id}/guide {"guide", "version"}
    //        409 {"message"} when "version" is not the stored guide's "version"
    //        (0 without a guide); 403 {"message"} when the listed template's
    //        "can_edit" is false; else the guide stored with "version" one up (the
    //        listed template's "guide_version" follows) and answered {"data": guide}
    //   GET /api/projects/{id}/template-editions?template_id={}
    //        {"data": [edition...]}: that project's editions of the template, in
    //        the order recorded
    //   POST /api/projects/{id}/template-editions {"deck_url", "guide_version",
    //        "template_id", "title"}
    //        201 {"data": edition}, with "id", "created_at" (now, RFC 3339) and
    //        "made_by" {"name"} of the service's user added
    // What GET .../guide answers as "data".
    void set_template_guide(const std::string& id, core::Json data);
    std::optional<core::Json> template_guide(const std::string& id) const;
    // An edition as if recorded earlier: {"template_id", "deck_url", "title",
    // "guide_version", "created_at", "made_by"}, members as given.
    void add_template_edition(const std::string& project_id, core::Json edition);
    // Every edition recorded with that project, "project_id" included.
    std::vector<core::Json> template_editions(const std::string& project_id) const;


   private:
    // The state under the lock, for members defined beside their routes.
    void change_state(const std::function<void(fake_google::State&)>& work);
    void read_state(const std::function<void(const fake_google::State&)>& work) const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- Docs documents for tests
// A block of a document's body: a paragraph (its text without the final
// line feed, its named style, a bullet, and optionally an inline picture
// at its start whose contentUri is `picture_uri`), a table of cells that
// hold blocks, a table of contents, or a section break.
struct DocsBlock {
    enum class Kind { paragraph, table, contents, section_break };
    Kind kind = Kind::paragraph;
    std::string text;
    std::string style = "NORMAL_TEXT";
    bool bullet = false;
    std::string picture_uri;
    std::vector<std::vector<std::vector<DocsBlock>>> rows;  // table: rows of cells
    std::vector<DocsBlock> blocks;                          // contents

    static DocsBlock paragraph(std::string text, std::string style = "NORMAL_TEXT");
    static DocsBlock table(std::vector<std::vector<std::vector<DocsBlock>>> rows);
    static DocsBlock contents(std::vector<DocsBlock> blocks);
    static DocsBlock section_break();
};

// A docs_v1.Document in Google's shape: a section break, then the blocks,
// every index counted in UTF-16 units; a US Letter page with 1 inch margins.
// As in Google's documents, a paragraph comes before every table, table of
// contents and later section break, and last in the body and in each cell;
// blocks that break this throw std::invalid_argument.
core::Json docs_document(const std::string& id, const std::vector<DocsBlock>& blocks,
                         const std::string& title = "Test document");
// The body's text: every textRun concatenated, a picture (or any other
// paragraph element) as U+FFFC. With `marks`, every structural mark after
// the first section break counts as one character, so that UTF-16 indexes
// into the text plus one are the document's own: a table of contents'
// start as U+E001 and its end as U+E002, the others (a table's, row's and
// cell's start, a table's end, a later section break) as U+E000.
std::string docs_text(const core::Json& document, bool marks = false);
// The end index of the body (its last element's endIndex).
std::int64_t docs_end_index(const core::Json& document);

}  // namespace hubtest
