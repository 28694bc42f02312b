// The shared template file commands through the dispatcher: a page calls
// them the whole way a page's call goes, with the Sharing state and the
// preview services registered as start-up does and the loopback fake as the
// service.
#include "commands/template_sync_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "core/files.h"
#include "dispatch_fixture.h"
#include "platform/file_opener.h"
#include "pptx_preview/presentations.h"
#include "pptx_template_sync/shared_sync.h"
#include "pptx_template_sync/transfer.h"
#include "session/session.h"
#include "sharing/cache.h"
#include "sharing/sharing.h"
#include "slide_templates/files.h"
#include "slide_templates/shared.h"
#include "slide_templates/store.h"
#include "support/fake_google.h"

namespace {

using namespace commands_test;
using namespace std::chrono_literals;

// Records what the file manager was asked to show.
class RecordingOpener final : public platform::FileOpener {
   public:
    // Both entry points note the target and report success at once, so no real window opens and a
    // command that uses either of them carries on as if the file manager had.
    core::Result<int> open_and_wait(std::string_view target, std::optional<std::string_view>) override {
        note(target);
        return 0;
    }
    core::Status start(std::string_view target) override {
        note(target);
        return {};
    }
    // Returns a copy made under the lock, so a test can compare the list without holding on to
    // memory another thread may still append to.
    std::vector<std::string> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }

   private:
    void note(std::string_view target) {
        std::lock_guard lock(mutex_);
        shown_.emplace_back(target);
    }
    // Guards shown_. It is mutable because shown() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> shown_;
};

// Replaces the whole file, in binary mode so that Windows does not turn line feeds into line ends
// of its own. ASSERT_TRUE leaves only this helper: after a failed write the calling test is marked
// failed but keeps running.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

class TemplateSyncCommands : public DispatchTest {
   protected:
    // The environment points at the loopback fake before the session state and Sharing are built.
    // The page is opened last, once the states its commands look up have been registered.
    TemplateSyncCommands() {
        home.env().set("PLOTWRIGHT_SESSION_TOKEN", "session-token").set("PLOTWRIGHT_URL", google.base_url());
        auto sessions = std::make_shared<session::SessionState>();
        states->manage(sessions);
        sharing = sharing::Sharing::create({.sessions = sessions, .runtime = &runtime});
        pptx_template_sync::install(*sharing);
        states->manage(sharing);
        // Set before the services are registered, so that a reveal command ends up in the recorder
        // and not on the desktop.
        services->opener = opener;
        states->manage(services);
        google.add_project(Json{{"id", "proj-1"}, {"name", "Design"}});
        page = open("hub");
    }

    // A template shared in "proj-1" as the last synchronisation recorded it,
    // with `bytes` as its stored file and on the service.
    void add_shared(const std::string& id, const std::string& bytes, std::optional<std::string> aside = {}) {
        // The service, the stored file and the hash in the record all come from the same bytes, so
        // the template starts out in step. A test that needs a difference makes it afterwards, or
        // passes the path of a kept copy as aside.
        google.add_shared_pptx("proj-1", id, "Shared " + id, bytes);
        write_bytes(slide_templates::stored_pptx(id).value(), bytes);
        slide_templates::PptxTemplate record{id, "Shared " + id, "Shared " + id + ".pptx", 0, false, {}, {}, {}};
        record.shared_file = slide_templates::SharedFile{
            {"project", "proj-1", "Design"}, true, 1, pptx_template_sync::sha256_hex(bytes), 1, 0, aside};
        ASSERT_TRUE(slide_templates::upsert_shared_pptx(record).ok());
    }
    // Reads the store anew on each call, so it sees what a command has written. Nothing comes back
    // in three cases: the store cannot be read, the id is unknown, or the template is not shared.
    std::optional<slide_templates::SharedFile> shared_file(const std::string& id) {
        const auto store = slide_templates::read_store();
        if (!store.ok()) return std::nullopt;
        for (const auto& record : store->powerpoint) {
            if (record.id == id) return record.shared_file;
        }
        return std::nullopt;
    }
    // Counts the requests whose path ends in "/files", which is how an upload begins. A command
    // that is refused before it talks to the service leaves the count as it was.
    std::size_t starts() const {
        std::size_t count = 0;
        for (const auto& request : google.requests()) count += request.path().ends_with("/files") ? 1 : 0;
        return count;
    }
    // Real presentation bytes, taken from the built-in blank template, unlike the short strings
    // that other tests store as file content.
    static std::string deck() { return slide_templates::pptx_template_bytes("blank").value(); }

    // Destroyed last of these members, so the fake outlives the page and the Sharing pointer
    // declared below it.
    hubtest::FakeGoogle google;
    std::shared_ptr<sharing::Sharing> sharing;
    // Has to stay above services, whose initializer uses it: members are initialised in the order
    // of their declaration.
    pptx_preview::Presentations record;
    std::shared_ptr<pptx_preview::Services> services = std::make_shared<pptx_preview::Services>(record);
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<platform::RecordingDriver> page;
};

TEST_F(TemplateSyncCommands, a_file_of_exactly_100_mib_is_sent_and_one_byte_more_is_refused) {
    // The limit itself, 104857600 bytes, has to pass. A size check that refused files equal to the
    // limit would fail on this first upload.
    const std::string at_limit(pptx_template_sync::kMaxFileBytes, 'x');
    add_shared("tpl-big", at_limit);
    const auto sent = page->invoke("pptx_templates_upload", {{"id", "tpl-big"}, {"projectId", "proj-1"}}, 120s);
    ASSERT_TRUE(sent.ok()) << *sent.error;
    // The service holds these bytes already: it says so, and nothing is PUT.
    EXPECT_EQ(sent.json->at("status"), "ready");
    EXPECT_EQ(starts(), 1u);
    EXPECT_TRUE(google.file_transfers().empty());

    // Only the stored file grows, to 104857601 bytes. The record and the service keep the earlier
    // state, so the refusal must come from the size of the file on disk.
    write_bytes(slide_templates::stored_pptx("tpl-big").value(), at_limit + "y");
    const auto refused = page->invoke("pptx_templates_upload", {{"id", "tpl-big"}, {"projectId", "proj-1"}}, 120s);
    ASSERT_FALSE(refused.ok());
    // The size in the text is rounded up: one byte over 100 MiB reads as 101 MB. Rounding to the
    // nearest number would say that a file of 100 MB is over a limit of 100 MB.
    EXPECT_EQ(*refused.error,
              "A template can be at most 100 MB. This one is 101 MB. Compress its pictures in PowerPoint (File, "
              "Compress Pictures) and try again.");
    // Still the one start from the first upload, so the size was checked before the service was
    // asked for anything.
    EXPECT_EQ(starts(), 1u);
}

TEST_F(TemplateSyncCommands, the_kept_aside_copy_is_sent_once_and_then_forgotten_but_kept_on_disk) {
    const auto aside = slide_templates::templates_dir().value() / "tpl-1.unsynced-100.pptx";
    write_bytes(aside, deck());
    // The stored file and the service hold "service bytes" while the copy aside holds a deck. The
    // comparison after the upload can thus tell which of the two files was sent.
    add_shared("tpl-1", "service bytes", aside.string());

    // A null viaAgent has to count as absent. If it were passed on as some text, the header check
    // below would find it.
    const auto sent = page->invoke("pptx_templates_upload_unsynced", {{"id", "tpl-1"}, {"viaAgent", nullptr}}, 60s);
    ASSERT_TRUE(sent.ok()) << *sent.error;
    EXPECT_EQ(sent.json->at("status"), "ready");
    EXPECT_EQ(google.shared_pptx_bytes("tpl-1"), deck());
    for (const auto& request : google.service_requests()) {
        EXPECT_FALSE(request.header("X-Plotwright-Via-Agent").has_value()) << request.target;
        // The upload names as its base the version that add_shared recorded, 1, and so goes out as
        // the successor of what was last synchronised here.
        if (request.path().ends_with("/files")) {
            EXPECT_EQ(core::parse_json(request.body).value().at("base_version"), 1);
        }
    }
    // The sync the command ran recorded the upload.
    const auto recorded = shared_file("tpl-1");
    // An assertion and not an expectation, because the lines below dereference the result.
    ASSERT_TRUE(recorded);
    EXPECT_FALSE(recorded->unsynced_copy);
    // The hash has moved from that of "service bytes" to that of the deck, so the record again
    // describes what the service holds.
    EXPECT_EQ(recorded->sha256, pptx_template_sync::sha256_hex(deck()));
    EXPECT_TRUE(std::filesystem::exists(aside));

    // The file is still on disk, yet the same call is now refused: the record decides whether
    // there is a copy, not a look into the folder. This call also leaves viaAgent out altogether.
    const auto again = page->invoke("pptx_templates_upload_unsynced", {{"id", "tpl-1"}}, 60s);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(*again.error, "Hub kept no copy of this template aside.");
    const auto revealed = page->invoke("pptx_templates_reveal_unsynced", {{"id", "tpl-1"}});
    ASSERT_FALSE(revealed.ok());
    EXPECT_EQ(*revealed.error, "Hub kept no copy of this template aside.");
    // The refused reveal stopped before it reached the opener.
    EXPECT_TRUE(opener->shown().empty());
}

TEST_F(TemplateSyncCommands, the_kept_aside_copy_is_shown_in_its_folder) {
    const auto aside = slide_templates::templates_dir().value() / "tpl-1.unsynced-100.pptx";
    // Not a presentation at all, so showing the copy must not depend on its content being
    // readable.
    write_bytes(aside, "kept");
    add_shared("tpl-1", "service bytes", aside.string());
    const auto revealed = page->invoke("pptx_templates_reveal_unsynced", {{"id", "tpl-1"}});
    ASSERT_TRUE(revealed.ok()) << *revealed.error;
    // The opener is given the folder that holds the copy, not the copy itself, and is called
    // exactly once.
    EXPECT_EQ(opener->shown(), (std::vector<std::string>{aside.parent_path().string()}));
}

TEST_F(TemplateSyncCommands, an_unshared_template_has_no_copy_to_send_and_no_orphans_to_ask_for) {
    const auto source = home.app_data() / "deck.pptx";
    write_bytes(source, deck());
    // Added through the library and not by add_shared, so no project is attached. The id is taken
    // from the result because the test does not choose it.
    const auto added = slide_templates::pptx_templates_add("Local", source.string());
    ASSERT_TRUE(added.ok()) << added.error();

    const auto unsent = page->invoke("pptx_templates_upload_unsynced", {{"id", added->id}});
    ASSERT_FALSE(unsent.ok());
    EXPECT_EQ(*unsent.error, "This template is not in a project.");
    // For an unshared template the answer is an empty list and no error. The check on the requests
    // below shows that neither this call nor the one before it went to the service.
    const auto orphans = page->invoke("pptx_template_orphans", {{"id", added->id}});
    ASSERT_TRUE(orphans.ok()) << *orphans.error;
    EXPECT_EQ(*orphans.json, Json::array());
    EXPECT_TRUE(google.requests().empty());

    // The built-in template is refused by its id, although the project named here exists on the
    // service.
    const auto blank = page->invoke("pptx_templates_upload", {{"id", "blank"}, {"projectId", "proj-1"}});
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(*blank.error, "Blank is built in. Add your own template to share it.");
}

TEST_F(TemplateSyncCommands, a_shared_template_lists_the_orphans_its_guide_names) {
    add_shared("tpl-1", "service bytes");
    // The guide names two orphaned keys but describes only k1. The answer keeps both, in the order
    // of the list, and gives k2 an empty title instead of dropping it.
    google.set_template_guide(
        "tpl-1",
        Json::parse(R"({"orphaned_slide_keys": ["k1", "k2"], "guide": {"slides": {"k1": {"title": "Cover"}}}})"));
    const auto orphans = page->invoke("pptx_template_orphans", {{"id", "tpl-1"}});
    ASSERT_TRUE(orphans.ok()) << *orphans.error;
    EXPECT_EQ(*orphans.json, Json::parse(R"([{"key": "k1", "title": "Cover"}, {"key": "k2", "title": ""}])"));

    // No guide is set for this one. A shared template whose guide cannot be had answers with an
    // error, where an unshared one answers with an empty list.
    add_shared("tpl-2", "other bytes");
    const auto missing = page->invoke("pptx_template_orphans", {{"id", "tpl-2"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(*missing.error, "That is no longer shared with you.");
}

TEST_F(TemplateSyncCommands, shareable_lists_local_templates_and_the_projects_the_user_can_edit) {
    const auto source = home.app_data() / "deck.pptx";
    write_bytes(source, deck());
    const auto added = slide_templates::pptx_templates_add("Local", source.string());
    ASSERT_TRUE(added.ok()) << added.error();
    // Already in a project, so it must not appear among the templates that can still be shared.
    add_shared("tpl-1", "service bytes");
    sharing::Cache cache;
    // Only the first entry is both a project and editable. The second fails on can_edit, and the
    // last two are editable but of another type, so each condition is tested by itself.
    cache.spaces = {Json{{"type", "project"}, {"id", "proj-1"}, {"name", "Design"}, {"can_edit", true}},
                    Json{{"type", "project"}, {"id", "proj-2"}, {"name", "Read only"}, {"can_edit", false}},
                    Json{{"type", "organization"}, {"id", "org"}, {"name", "Org"}, {"can_edit", true}},
                    Json{{"type", "user"}, {"id", "me"}, {"name", "Mine"}, {"can_edit", true}}};
    ASSERT_TRUE(sharing::save(*sharing, cache).ok());

    const auto answer = page->invoke("pptx_templates_shareable", Json::object());
    ASSERT_TRUE(answer.ok()) << *answer.error;
    // Compared as a whole: the project comes back as the complete cached entry, and the local
    // template in the form that to_json gives it.
    EXPECT_EQ(*answer.json, (Json{{"enabled", true},
                                  {"templates", Json::array({slide_templates::to_json(*added)})},
                                  {"projects", Json::array({cache.spaces[0]})}}));
}

}  // namespace
