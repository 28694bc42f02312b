/*
 * Checks how a service reply becomes a list of orphaned slides, and what the upload command sends,
 * stores or refuses. The orphan test is a plain table over one function. The upload tests share a
 * fixture that signs in when it is built, adds a local template, runs the command to its end and
 * then looks at the error text or at the fake service's request log. That log keeps growing
 * through a test, so a count taken midway marks where the next step starts. Signing in leaves the
 * log empty, which lets a refusal be proved by finding no request at all.
 */
#include "pptx_template_sync/file_commands.h"

#include <gtest/gtest.h>

#include "slide_templates/files.h"
#include "sync_world.h"

namespace pptx_sync_test {
namespace {

using core::Json;

// In the first case the key 4 is dropped because it is not text, so four keys give three rows in
// their listed order. s2 has no slide in the guide and s3 has the number 9 as its title, and both
// come out with an empty title instead of being left out.
TEST(Orphans, lists_each_text_key_with_its_guide_title) {
    const struct {
        const char* name;
        Json reply;
        Json expected;
    } cases[] = {
        {"titles found, missing and not text", Json::parse(R"({"data": {"orphaned_slide_keys": ["s1", 4, "s2", "s3"],
                                  "guide": {"slides": {"s1": {"title": "Cover"}, "s3": {"title": 9}}}}})"),
         Json::parse(R"([{"key": "s1", "title": "Cover"}, {"key": "s2", "title": ""}, {"key": "s3", "title": ""}])")},
        {"no guide", Json::parse(R"({"data": {"orphaned_slide_keys": ["s1"]}})"),
         Json::parse(R"([{"key": "s1", "title": ""}])")},
        {"keys not a list", Json::parse(R"({"data": {"orphaned_slide_keys": "s1"}})"), Json::array()},
        {"no data", Json(nullptr), Json::array()},
    };
    for (const auto& c : cases) EXPECT_EQ(pptx_template_sync::orphans(c.reply), c.expected) << c.name;
}

class Uploads : public SyncWorld {
   protected:
    Uploads() { sign_in(); }

    // Runs the command to its end on the test's thread. Without a path it sends the template's
    // stored file.
    core::Result<Json> upload(const std::string& id, const std::string& project, std::optional<std::string> path) {
        return runtime.block_on(pptx_template_sync::upload(app, id, project, std::move(path), false));
    }
    // A local template "Deck" added from the built-in deck.
    std::string add_local() {
        // The source deck lies outside the template store, so adding it gives the template a
        // stored file of its own. If the add fails, the failure is recorded here and an empty id
        // is returned.
        const auto deck = home_.app_data() / "deck.pptx";
        write_bytes(deck, slide_templates::pptx_template_bytes("blank").value());
        auto added = slide_templates::pptx_templates_add("Deck", deck.string());
        EXPECT_TRUE(added.ok()) << added.error();
        return added.ok() ? added->id : std::string();
    }
    std::vector<Json> start_bodies() const {
        std::vector<Json> bodies;
        for (const auto& request : google.requests()) {
            // An upload starts with a request whose path ends in "/files". The transfer and the
            // completing call have other endings, so this gives one body for each upload begun, in
            // the order sent.
            if (request.path().ends_with("/files")) bodies.push_back(core::parse_json(request.body).value());
        }
        return bodies;
    }
};

TEST_F(Uploads, blank_is_refused_before_anything_is_read_or_sent) {
    // The path does not exist, so an attempt to read it first would give the "could not read" text
    // instead of this refusal.
    auto refused = upload("blank", "proj-1", "/nowhere.pptx");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Blank is built in. Add your own template to share it.");
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(Uploads, a_chosen_path_is_read_trimmed_and_named_as_sent_when_it_cannot_be_read) {
    const std::string id = add_local();
    const auto chosen = home_.app_data() / "chosen.pptx";
    const std::string deck = slide_templates::pptx_template_bytes("blank").value();
    write_bytes(chosen, deck);
    auto sent = upload(id, "proj-1", "  " + chosen.string() + "\n");
    ASSERT_TRUE(sent.ok()) << sent.error();
    EXPECT_EQ(google.shared_pptx_bytes(id), deck);

    // The padding is trimmed for reading only: the message repeats the path exactly as it was
    // passed, spaces included.
    const std::string missing = "  " + (home_.app_data() / "gone.pptx").string() + " ";
    auto unread = upload(id, "proj-1", missing);
    ASSERT_FALSE(unread.ok());
    EXPECT_EQ(unread.error(), "Hub could not read " + missing + ".");

    // Without a path the stored file is sent; a missing one is named by the template.
    std::filesystem::remove(stored(id));
    // The first upload above has already filled the log, so the check is that the count stays the
    // same, not that it is zero.
    const std::size_t before = google.requests().size();
    auto lost = upload(id, "proj-1", std::nullopt);
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(lost.error(), "Hub's copy of \"Deck\" is missing.");
    EXPECT_EQ(google.requests().size(), before);
}

TEST_F(Uploads, a_new_template_goes_to_the_project_and_a_shared_one_against_its_version) {
    const std::string id = add_local();
    ASSERT_TRUE(upload(id, "proj-1", std::nullopt).ok());
    // The sync after the upload recorded the template as shared.
    const auto shared = entry(id);
    ASSERT_TRUE(shared.shared_file);
    EXPECT_EQ(shared.shared_file->space.id, "proj-1");
    EXPECT_EQ(shared.shared_file->version, 1u);
    EXPECT_EQ(google.created_templates().size(), 0u);  // created through the files route, not the Google one

    // New bytes give the second upload content the service does not hold yet.
    write_stored(id, "changed deck");
    // The template is shared by now, so the other project has no effect: the upload goes against
    // version 1 and no second template is created.
    ASSERT_TRUE(upload(id, "proj-other", std::nullopt).ok());
    const auto bodies = start_bodies();
    ASSERT_EQ(bodies.size(), 2u) << testing::PrintToString(bodies);
    EXPECT_FALSE(bodies[0].contains("base_version"));
    EXPECT_EQ(bodies[1].at("base_version"), 1);
    std::size_t creations = 0;
    for (const auto& request : google.requests()) {
        creations += request.method == "POST" && request.path() == "/api/document-templates" ? 1 : 0;
    }
    EXPECT_EQ(creations, 1u);
}

TEST_F(Uploads, a_chosen_file_over_the_limit_is_refused_with_its_size) {
    const std::string id = add_local();
    const auto big = home_.app_data() / "big.pptx";
    write_bytes(big, "");
    // Growing an empty file reaches the size without building a buffer of over 100 MB in the test.
    std::filesystem::resize_file(big, pptx_template_sync::kMaxFileBytes + 1);
    auto refused = upload(id, "proj-1", big.string());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), pptx_template_sync::too_large(pptx_template_sync::kMaxFileBytes + 1));
    // Sizes are rounded up to whole megabytes, so one byte over the limit reads as 101 MB and not
    // as a puzzling 100 MB.
    EXPECT_NE(refused.error().find("This one is 101 MB."), std::string::npos);
    EXPECT_TRUE(google.requests().empty());
}

}  // namespace
}  // namespace pptx_sync_test
