/*
 * Runs whole syncs against the fake service and checks the three places where a result shows: the
 * stored files, the template store and the conflict events. Most tests pull one shared template
 * first, so that the local file, the record and the service agree, then change one side or both
 * and sync again. Which side differs from the recorded checksum decides whether the file is
 * downloaded, uploaded, kept aside or only recorded. The first test stands apart and checks how
 * the service's listing is read.
 */
#include "pptx_template_sync/shared_sync.h"

#include <gtest/gtest.h>

#include "slide_templates/files.h"
#include "slide_templates/theme.h"
#include "support/stderr_capture.h"
#include "sync_world.h"

namespace pptx_sync_test {
namespace {

using core::Json;
using pptx_template_sync::sha256_hex;

TEST(RemotePptx, keeps_pptx_templates_with_plain_ids_and_reads_missing_members_as_defaults) {
    // Of the nine templates in the first space three are kept. The others fall out for another
    // kind, an underscore, an accented letter, an empty id, a number as id, or an id one character
    // longer than the 64 that are still accepted. The second space has no templates and adds
    // nothing, and the third gives the fourth result.
    const Json spaces = Json::parse(R"([
      {"type": "project", "id": "p1", "name": "Design", "templates": [
        {"id": "ok-1", "kind": "pptx", "name": "Full", "can_edit": true, "version": 4, "guide_version": 2,
         "file": {"sha256": "abc", "version": 3}},
        {"id": "bare", "kind": "pptx"},
        {"id": "potx-1", "kind": "potx"},
        {"id": "under_score", "kind": "pptx"},
        {"id": "caf\u00e9", "kind": "pptx"},
        {"id": "", "kind": "pptx"},
        {"id": 7, "kind": "pptx"},
        {"id": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "kind": "pptx"},
        {"id": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "kind": "pptx",
         "can_edit": "yes", "version": -1}
      ]},
      {"type": "organization", "id": "o1", "name": "Org"},
      {"id": 5, "templates": [{"id": "loose", "kind": "pptx", "name": 3}]}
    ])");
    const auto listed = pptx_template_sync::remote_pptx(spaces);
    ASSERT_EQ(listed.size(), 4u);

    slide_templates::SharedFile full;
    full.space = {"project", "p1", "Design"};
    full.can_edit = true;
    full.version = 4;
    full.sha256 = "abc";
    full.file_version = 3;
    full.guide_version = 2;
    EXPECT_EQ(listed[0], (pptx_template_sync::RemotePptx{"ok-1", "Full", full}));

    // Only the space is filled in, taken from the enclosing entry. The other members keep the
    // defaults of the struct.
    slide_templates::SharedFile bare;
    bare.space = {"project", "p1", "Design"};
    EXPECT_EQ(listed[1], (pptx_template_sync::RemotePptx{"bare", "", bare}));
    EXPECT_EQ(listed[2].id.size(), 64u);
    // The text "yes" is not a boolean and -1 is not a valid version, so both are read as if they
    // were missing. The template itself is still listed.
    EXPECT_FALSE(listed[2].file.can_edit);
    EXPECT_EQ(listed[2].file.version, 0u);

    // The numeric id of the space, its missing type and name, and the numeric template name all
    // become empty text, and the template is kept.
    slide_templates::SharedFile loose;
    loose.space = {"", "", ""};
    EXPECT_EQ(listed[3], (pptx_template_sync::RemotePptx{"loose", "", loose}));
    EXPECT_TRUE(pptx_template_sync::remote_pptx(Json::object()).empty());
}

// One shared template in the project "proj-1", pulled once so the store
// records it in step with the service.
class SharedSync : public SyncWorld {
   protected:
    // Adds the template to the service without syncing, so a test can still change the service's
    // side before the first pull.
    SharedSync() {
        sign_in();
        google.add_shared_pptx("proj-1", "tpl-1", "Quarterly", kServiceV1);
    }
    // Must run before a test edits the stored file, because later decisions compare with the
    // checksum recorded here. The request count is taken last, so calls_since(first_requests)
    // leaves out the first sync. A failed assertion returns from this helper only, and the test
    // itself goes on.
    void pull_first() {
        ASSERT_TRUE(sync());
        ASSERT_EQ(stored_bytes("tpl-1"), google.shared_pptx_bytes("tpl-1"));
        first_requests = google.requests().size();
    }
    std::vector<std::filesystem::path> conflict_copies() const {
        std::vector<std::filesystem::path> copies;
        for (const auto& item : std::filesystem::directory_iterator(slide_templates::templates_dir().value())) {
            // Only the start of the name is fixed, so copies are found by prefix and tests take
            // the full path from the result.
            if (item.path().filename().string().starts_with("tpl-1.unsynced-")) copies.push_back(item.path());
        }
        return copies;
    }
    std::vector<std::pair<std::string, Json>> conflicts() const {
        std::vector<std::pair<std::string, Json>> found;
        for (const auto& event : events()) {
            // Other events may be emitted during a sync, so only conflicts are counted.
            if (event.first == "pptx-template-conflict") found.push_back(event);
        }
        return found;
    }

    // Plain text instead of a presentation: enough for checksums and transfers, and recorded with
    // 0 slides.
    const std::string kServiceV1 = "service version one";
    std::size_t first_requests = 0;
};

TEST_F(SharedSync, a_missing_file_is_downloaded_and_a_file_in_step_is_only_recorded) {
    pull_first();
    auto recorded = entry("tpl-1");
    ASSERT_TRUE(recorded.shared_file);
    EXPECT_EQ(recorded.name, "Quarterly");
    EXPECT_EQ(recorded.file_name, "Quarterly.pptx");
    EXPECT_EQ(recorded.slides, 0u);  // not a package
    EXPECT_EQ(recorded.shared_file->sha256, sha256_hex(kServiceV1));
    EXPECT_EQ(recorded.shared_file->version, 1u);
    EXPECT_EQ(recorded.shared_file->file_version, 1u);
    // The listing names this space "proj-1". The name "Design" that the fixture gives the project
    // does not appear here.
    EXPECT_EQ(recorded.shared_file->space, (slide_templates::TemplateSpace{"project", "proj-1", "proj-1"}));
    EXPECT_EQ(google.file_transfers().size(), 1u);

    ASSERT_TRUE(sync());
    const auto calls = calls_since(first_requests);
    // A sync in step may ask for the listing, but must not send the file, fetch a link, follow one
    // or start an upload. The closing slash in the POST prefix limits it to calls on a single
    // template.
    EXPECT_FALSE(has_call(calls, "PUT ")) << testing::PrintToString(calls);
    EXPECT_FALSE(has_call(calls, "GET /bucket/"));
    EXPECT_FALSE(has_call(calls, "POST /api/document-templates/"));
    EXPECT_FALSE(has_call(calls, "GET /api/document-templates/tpl-1/file"));
    // Compares the whole entry, so a second sync that altered any recorded member would show.
    EXPECT_EQ(entry("tpl-1"), recorded);
    EXPECT_TRUE(conflicts().empty());
}

TEST_F(SharedSync, a_real_package_is_recorded_with_its_slides_and_colours_and_a_kept_file_name) {
    const std::string deck = slide_templates::pptx_template_bytes("blank").value();
    // Replaced before the first pull, so the first record is already made from a real package and
    // has slides and colours to read.
    google.replace_shared_pptx("tpl-1", deck);
    pull_first();
    const auto recorded = entry("tpl-1");
    EXPECT_EQ(recorded.slides, 1u);
    EXPECT_EQ(recorded.colors, slide_templates::theme_accents(deck));
    EXPECT_FALSE(recorded.colors.empty());

    // A name given here survives the next record.
    ASSERT_TRUE(slide_templates::update_store([](slide_templates::File& store) -> core::Result<bool> {
                    // The store holds a single PowerPoint entry here, so index 0 is tpl-1.
                    store.powerpoint[0].file_name = "Mine.pptx";
                    return true;
                }).ok());
    ASSERT_TRUE(sync());
    EXPECT_EQ(entry("tpl-1").file_name, "Mine.pptx");

    // An empty one is made from the listed name; a new listed name is taken
    // over while the file stays in step.
    ASSERT_TRUE(slide_templates::update_store([](slide_templates::File& store) -> core::Result<bool> {
                    store.powerpoint[0].file_name.clear();
                    return true;
                }).ok());
    // Listing the same id and bytes again under another name changes the name alone. No sync runs
    // in between, since one would drop the local entry as no longer listed.
    google.drop_shared_pptx("tpl-1");
    google.add_shared_pptx("proj-1", "tpl-1", "Renamed", deck);
    ASSERT_TRUE(sync());
    const auto renamed = entry("tpl-1");
    EXPECT_EQ(renamed.name, "Renamed");
    EXPECT_EQ(renamed.file_name, "Renamed.pptx");
    EXPECT_EQ(renamed.slides, 1u);
    EXPECT_EQ(renamed.colors, recorded.colors);
}

TEST_F(SharedSync, a_local_edit_is_uploaded_against_the_recorded_version_and_recorded) {
    pull_first();
    // The listed and the recorded checksum are both that of version one and only the local file
    // differs, so with edit rights this is an upload and not a conflict.
    write_stored("tpl-1", "edited here");
    ASSERT_TRUE(sync());

    EXPECT_EQ(google.shared_pptx_bytes("tpl-1"), "edited here");
    const auto calls = calls_since(first_requests);
    EXPECT_TRUE(has_call(calls, "PUT /bucket/pptx-")) << testing::PrintToString(calls);
    for (const auto& request : google.requests()) {
        if (request.path() == "/api/document-templates/tpl-1/files") {
            // The upload names the version the edit was based on, which lets the service refuse it
            // if someone else was faster.
            EXPECT_EQ(core::parse_json(request.body).value().at("base_version"), 1);
        }
    }
    const auto recorded = entry("tpl-1");
    ASSERT_TRUE(recorded.shared_file);
    EXPECT_EQ(recorded.shared_file->sha256, sha256_hex("edited here"));
    // Both numbers move from 1 to 2, so the next edit is sent against version 2.
    EXPECT_EQ(recorded.shared_file->version, 2u);
    EXPECT_EQ(recorded.shared_file->file_version, 2u);
    EXPECT_EQ(stored_bytes("tpl-1"), "edited here");
    EXPECT_TRUE(conflict_copies().empty());
}

TEST_F(SharedSync, both_sides_changed_keep_one_conflict_copy_of_the_local_file_and_take_the_service_file) {
    pull_first();
    // Neither the local file nor the listed one matches the recorded checksum any more. An upload
    // would overwrite the colleague's work and a plain download would lose the edit.
    write_stored("tpl-1", "edited here");
    google.replace_shared_pptx("tpl-1", "a colleague's version");
    ASSERT_TRUE(sync());

    EXPECT_EQ(stored_bytes("tpl-1"), "a colleague's version");
    const auto copies = conflict_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(core::read_file_bytes(copies[0]).value(), "edited here");
    const auto recorded = entry("tpl-1");
    ASSERT_TRUE(recorded.shared_file);
    EXPECT_EQ(recorded.shared_file->unsynced_copy, copies[0].string());
    EXPECT_EQ(recorded.shared_file->sha256, sha256_hex("a colleague's version"));
    // Exactly one event, carrying the path of the copy, so the message can point to the file that
    // was kept.
    EXPECT_EQ(conflicts(), (std::vector<std::pair<std::string, Json>>{
                               {"pptx-template-conflict",
                                Json{{"id", "tpl-1"}, {"name", "Quarterly"}, {"unsynced_copy", copies[0].string()}}}}));
    EXPECT_FALSE(has_call(calls_since(first_requests), "PUT "));

    // A later sync in step keeps the copy's record.
    ASSERT_TRUE(sync());
    // Recording again must not clear the path, or the user would lose the way to the kept edit.
    EXPECT_EQ(entry("tpl-1").shared_file->unsynced_copy, copies[0].string());
}

TEST_F(SharedSync, an_upload_answered_409_keeps_the_local_file_aside_and_pulls) {
    pull_first();
    write_stored("tpl-1", "edited here");
    // The listing still shows version one, so the sync decides to upload and learns of the
    // conflict only from this answer. It then has to end as if both sides had been seen to differ.
    reply("POST", "/api/document-templates/tpl-1/files", 409, R"({"message": "Someone uploaded first."})");
    ASSERT_TRUE(sync());

    EXPECT_EQ(stored_bytes("tpl-1"), kServiceV1);
    const auto copies = conflict_copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(core::read_file_bytes(copies[0]).value(), "edited here");
    EXPECT_EQ(entry("tpl-1").shared_file->unsynced_copy, copies[0].string());
    EXPECT_EQ(conflicts().size(), 1u);
    EXPECT_EQ(google.shared_pptx_bytes("tpl-1"), kServiceV1);
}

TEST_F(SharedSync, a_file_still_checked_after_180_seconds_is_logged_and_tried_again_next_time) {
    pull_first();
    write_stored("tpl-1", "edited here");
    // One answer for each call at 0, 1, ..., 181 seconds. The first sync uses up all 182, so the
    // second gets the fake's usual reply.
    google.complete_with(std::vector<Json>(182, Json{{"status", "checking"}}));
    {
        hubtest::StderrCapture captured;
        // One template's failure is logged and does not make the sync itself fail.
        ASSERT_TRUE(sync());
        EXPECT_TRUE(captured.wait_for(
            "[pptx-templates] could not sync \"Quarterly\": The server is still checking the file. It will show up "
            "after the next sync.\n"));
    }
    EXPECT_EQ(clock->pauses().size(), 181u);
    // The record must stay at version one. With the new checksum recorded, the next sync would
    // take the file as unchanged here and replace the edit with a download.
    EXPECT_EQ(entry("tpl-1").shared_file->sha256, sha256_hex(kServiceV1));
    EXPECT_EQ(stored_bytes("tpl-1"), "edited here");

    // The next sync finds the service ready and records the upload.
    ASSERT_TRUE(sync());
    EXPECT_EQ(google.shared_pptx_bytes("tpl-1"), "edited here");
    EXPECT_EQ(entry("tpl-1").shared_file->sha256, sha256_hex("edited here"));
}

TEST_F(SharedSync, a_template_listed_without_a_file_is_never_downloaded_and_a_local_file_is_recorded) {
    // Neither template has a "file" member, so there is no listed checksum to compare with. tpl-9
    // has a local file and tpl-8 has none.
    google.add_template_space(Json::parse(R"({"type": "project", "id": "proj-9", "name": "Nine", "can_edit": true,
        "templates": [{"id": "tpl-9", "kind": "pptx", "name": "Nine", "can_edit": true, "version": 3},
                      {"id": "tpl-8", "kind": "pptx", "name": "Eight", "version": 1}]})"));
    write_stored("tpl-9", "made here");
    ASSERT_TRUE(sync());

    const auto calls = calls_since(0);
    // This sync also downloads the fixture's own tpl-1, so the checks name the ids instead of
    // ruling out downloads in general.
    EXPECT_FALSE(has_call(calls, "GET /api/document-templates/tpl-9/file")) << testing::PrintToString(calls);
    EXPECT_FALSE(has_call(calls, "GET /api/document-templates/tpl-8/file"));
    EXPECT_EQ(stored_bytes("tpl-9"), "made here");
    const auto nine = entry("tpl-9");
    ASSERT_TRUE(nine.shared_file);
    // The record takes over the service's empty checksum, not the checksum of the local file.
    EXPECT_EQ(nine.shared_file->sha256, "");
    EXPECT_EQ(nine.shared_file->version, 3u);
    EXPECT_EQ(nine.shared_file->space, (slide_templates::TemplateSpace{"project", "proj-9", "Nine"}));
    // No file on either side: nothing is recorded.
    const auto store = slide_templates::read_store().value();
    for (const auto& record : store.powerpoint) EXPECT_NE(record.id, "tpl-8");
}

TEST_F(SharedSync, a_failing_template_does_not_stop_the_others_and_unlisted_ones_are_dropped) {
    google.add_shared_pptx("proj-1", "tpl-2", "Weekly", "weekly bytes");
    pull_first();
    ASSERT_EQ(stored_bytes("tpl-2"), "weekly bytes");
    // A local template never shared stays whatever the service lists.
    auto own = slide_templates::update_store([](slide_templates::File& store) -> core::Result<bool> {
        // Both optional members are unset, so nothing marks this entry as shared. It is kept at
        // the end although the test stores no file for it.
        store.powerpoint.push_back({"mine", "Mine", "Mine.pptx", 1, false, {}, std::nullopt, std::nullopt});
        return true;
    });
    ASSERT_TRUE(own.ok());

    google.replace_shared_pptx("tpl-1", "service version two");
    google.replace_shared_pptx("tpl-2", "weekly two");
    // Fails a single request for this exact path, so the next sync can fetch the file without
    // further setup.
    google.fail({.path = "/api/document-templates/tpl-1/file", .prefix = false, .method = "GET"}, 1, 500,
                R"({"message": "storage down"})");
    {
        hubtest::StderrCapture captured;
        ASSERT_TRUE(sync());
        EXPECT_TRUE(captured.wait_for("[pptx-templates] could not sync \"Quarterly\": 500 storage down\n"))
            << captured.text();
    }
    EXPECT_EQ(stored_bytes("tpl-1"), kServiceV1);
    EXPECT_EQ(stored_bytes("tpl-2"), "weekly two");

    ASSERT_TRUE(sync());
    EXPECT_EQ(stored_bytes("tpl-1"), "service version two");

    // The service stops listing tpl-2: its entry and file go, the local one stays.
    google.drop_shared_pptx("tpl-2");
    ASSERT_TRUE(sync());
    EXPECT_FALSE(std::filesystem::exists(stored("tpl-2")));
    const auto store = slide_templates::read_store().value();
    std::vector<std::string> ids;
    for (const auto& record : store.powerpoint) ids.push_back(record.id);
    // tpl-2 is gone from between the two others, which keep their order.
    EXPECT_EQ(ids, (std::vector<std::string>{"tpl-1", "mine"}));
}

}  // namespace
}  // namespace pptx_sync_test
