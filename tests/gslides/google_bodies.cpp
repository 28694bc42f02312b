// Writes the request bodies that Google access sends for writes and
// creations, one file each, named "<name>.<namespace>.<Type>.json" after the
// request type of Google's API that the body must be, so a type checker can
// hold each body against Google's published types.
//
//     GOOGLE_BODIES_DIR=out google_bodies      (or: google_bodies out)
//
// The operations run against the stateful fake of Google and the service,
// on its fixture deck; the bodies are the ones the fake received.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "gdocs/client.h"
#include "gslides/client.h"
#include "gslides/operations.h"
#include "runtime/runtime.h"
#include "support/fake_google.h"

namespace {

namespace gc = gslides::client;
using core::Json;
using hubtest::google_fixture::deck_id;

// A few requests of the kinds a commit sends: a new text box placed on the
// slide of the removed element, its text, and the removal of that element.
Json sample_requests(const std::string& page, const std::string& box, const std::string& removed) {
    Json requests = Json::parse(R"([
      {"createShape": {"objectId": "pw_0123456789abcdef0123", "shapeType": "TEXT_BOX",
        "elementProperties": {"pageObjectId": "p1",
          "size": {"width": {"magnitude": 3000000, "unit": "EMU"}, "height": {"magnitude": 500000, "unit": "EMU"}},
          "transform": {"scaleX": 1.0, "scaleY": 1.0, "shearX": 0.0, "shearY": 0.0,
                        "translateX": 457200, "translateY": 228600, "unit": "EMU"}}}},
      {"insertText": {"objectId": "pw_0123456789abcdef0123", "insertionIndex": 0, "text": "Quarterly revenue"}},
      {"updateTextStyle": {"objectId": "pw_0123456789abcdef0123", "textRange": {"type": "ALL"},
        "style": {"bold": true, "fontSize": {"magnitude": 18.0, "unit": "PT"},
                  "foregroundColor": {"opaqueColor": {"rgbColor": {"red": 0.2, "green": 0.4, "blue": 0.6}}}},
        "fields": "bold,fontSize,foregroundColor"}},
      {"deleteObject": {"objectId": "REMOVED"}}
    ])");
    requests[0]["createShape"]["elementProperties"]["pageObjectId"] = page;
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
        Json& body = requests[i].begin().value();
        body["objectId"] = box;
    }
    requests.back()["deleteObject"]["objectId"] = removed;
    return requests;
}

struct Dump {
    std::string file;    // "<name>.<ns>.<Type>.json"
    std::string method;  // of the request whose body it is
    std::string path;
    int nth = 0;  // which such request, in order of arrival
};

// What went wrong with one operation's run, if anything.
template <typename T>
core::Status outcome_of(const char* name, const core::Result<gc::GResult<T>>& outcome) {
    if (!outcome.ok()) return core::fail("{} failed: {}", name, outcome.error());
    if (!outcome->ok()) return core::fail("{} failed: {}", name, outcome->error().debug());
    return {};
}

// Runs every operation; the first failure ends the run with its text. The
// copy's id goes to `copy_id`.
core::Status run_operations(runtime::Runtime& runtime, gc::Access& access, const hubtest::FakeGoogle& google,
                            std::string& copy_id) {
    const gc::Google context{access};
    TRY(outcome_of("batch_update", runtime.block_on(gc::batch_update(context, deck_id, sample_requests("s1", "pw_0123456789abcdef0123", "s1_sub")))));
    const std::string revision = google.revision(deck_id);
    TRY(outcome_of("guarded batch_update",
                   runtime.block_on(gc::batch_update(context, deck_id, sample_requests("s2", "pw_0123456789abcdef4567", "s2_chart"), revision))));
    auto copied = runtime.block_on(gc::copy_presentation(context, deck_id, "Board deck (copy)"));
    TRY(outcome_of("copy_presentation", copied));
    copy_id = (**copied)["presentationId"];
    TRY(outcome_of("set_template_tag", runtime.block_on(gc::set_template_tag(context, copy_id, deck_id))));
    TRY(outcome_of("create_presentation", runtime.block_on(gc::create_presentation(context, "Launch plan"))));
    TRY(outcome_of("create_document", runtime.block_on(gdocs::client::create_document(context, "Launch notes"))));
    return {};
}

core::Status write_bodies(const hubtest::FakeGoogle& google, const std::string& copy_id,
                          const std::filesystem::path& folder) {
    const std::string deck = std::string("/v1/presentations/") + deck_id;
    const std::vector<Dump> dumps = {
        {"batch_update.slides_v1.BatchUpdatePresentationRequest.json", "POST", deck + ":batchUpdate", 0},
        {"batch_update_guarded.slides_v1.BatchUpdatePresentationRequest.json", "POST", deck + ":batchUpdate", 1},
        {"copy.drive_v3.File.json", "POST", std::string("/drive/v3/files/") + deck_id + "/copy", 0},
        {"tag.drive_v3.File.json", "PATCH", "/drive/v3/files/" + copy_id, 0},
        {"create.slides_v1.Presentation.json", "POST", "/v1/presentations", 0},
        {"create.docs_v1.Document.json", "POST", "/v1/documents", 0},
    };
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return core::fail("cannot make {}: {}", folder.string(), error.message());
    const auto requests = google.requests();
    for (const auto& dump : dumps) {
        int seen = 0;
        const hubtest::RecordedRequest* found = nullptr;
        for (const auto& request : requests) {
            if (request.method == dump.method && request.path() == dump.path && seen++ == dump.nth) {
                found = &request;
                break;
            }
        }
        if (!found) return core::fail("no {} {} request #{} arrived", dump.method, dump.path, dump.nth + 1);
        // Pretty, so that a type checker's complaint points at a readable line.
        auto body = core::parse_json(found->body);
        if (!body.ok()) return core::fail("{}: {}", dump.file, body.error());
        std::ofstream out(folder / dump.file, std::ios::binary | std::ios::trunc);
        out << core::to_pretty_json(*body) << "\n";
        if (!out) return core::fail("cannot write {}", (folder / dump.file).string());
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    const char* from_env = std::getenv("GOOGLE_BODIES_DIR");
    const std::string folder = from_env && *from_env ? from_env : (argc > 1 ? argv[1] : "");
    if (folder.empty()) {
        std::fprintf(stderr, "usage: GOOGLE_BODIES_DIR=<folder> google_bodies (or google_bodies <folder>)\n");
        return 2;
    }
    hubtest::FakeGoogle google;
    core::Status done = google.load_fixtures(hubtest::google_fixtures_dir());
    gc::AccessOptions options;
    options.session_token = [] { return std::optional<std::string>("session-token"); };
    options.service_base = [&google]() -> core::Result<std::string> { return google.base_url(); };
    options.endpoints = gc::GoogleEndpoints::loopback(google.base_url());
    gc::Access access(std::move(options));
    std::string copy_id;
    if (done.ok()) {
        runtime::Runtime runtime(runtime::RuntimeOptions{2, 8});
        done = run_operations(runtime, access, google, copy_id);
    }
    if (done.ok()) done = write_bodies(google, copy_id, folder);
    if (!done.ok()) {
        std::fprintf(stderr, "google_bodies: %s\n", done.error().c_str());
        return 1;
    }
    std::printf("google_bodies: wrote 6 bodies into %s\n", folder.c_str());
    return 0;
}
