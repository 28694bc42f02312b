// How a project's Google files are named, addressed and shown, and the
// texts people see when a Google call fails.
#include "workspaces/google_files.h"

#include <gtest/gtest.h>

namespace google_files_test {
namespace {

using core::Json;
namespace gc = gslides::client;

// Checks the helpers that turn a stored Google file reference into what people see: the editor
// address, the tab's JSON, the error text and the title. The prefix of a reference selects the
// document or the presentation editor, and the part after it becomes the id in the address. No
// case here makes a Google call; errors are built by hand.
TEST(GoogleFiles, references_give_the_editor_address_and_the_kind) {
    const struct {
        const char* reference;
        const char* url;
        const char* kind;
    } cases[] = {
        {"gslides:abc", "https://docs.google.com/presentation/d/abc/edit", "presentation"},
        {"gdocs:xyz", "https://docs.google.com/document/d/xyz/edit", "document"},
        {"gslides:", "https://docs.google.com/presentation/d//edit", "presentation"},
        {"pptx-file:0123456789", "https://docs.google.com/presentation/d//edit", "presentation"},
    };
    // A reference without an id, or with a prefix that is not Google's, still gives a presentation
    // address, just with an empty id between the slashes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        const workspaces::GoogleFile file{c.reference, "Title"};
        EXPECT_EQ(workspaces::google_url(file), c.url);
        // Comparing the dumped text pins the exact serialised form of the tab.
        EXPECT_EQ(workspaces::google_tab(file).dump(),
                  Json({{"file_name", "Title"}, {"file_path", c.url}, {"google", true}, {"kind", c.kind},
                        {"path", c.reference}, {"preview_ref", c.reference}})
                      .dump());
    }
    EXPECT_TRUE(workspaces::is_google_ref("gdocs:1"));
    // The prefix must match exactly, including its case.
    EXPECT_FALSE(workspaces::is_google_ref("GSLIDES:1"));
    EXPECT_FALSE(workspaces::is_google_ref("gdoc:1"));
}

TEST(GoogleFiles, a_missing_grant_tells_people_what_to_click_and_other_failures_speak_as_for_agents) {
    // The first two errors carry an address, but the text leaves it out and points to the prompt
    // in Hub instead.
    const struct {
        gc::GError error;
        std::string text;
    } cases[] = {
        {gc::NeedsPermission{"https://picker"},
         "Hub does not have this file yet. Click Open picker in the prompt Hub shows, choose the file, then try again."},
        {gc::ReauthRequired{"https://connect"}, "Connect Google from the prompt in Hub, then try again."},
        {gc::Quota{}, "Google's Slides quota is exhausted for the moment. Wait a minute and retry."},
        {gc::Api{500, "boom"}, "Google Slides answered 500: boom"},
    };
    for (const auto& c : cases) EXPECT_EQ(workspaces::google_message(c.error), c.text);
}

TEST(GoogleFiles, titles_are_trimmed_and_cut_to_200_characters) {
    EXPECT_EQ(workspaces::google_title(std::nullopt), std::nullopt);
    // U+3000 is the wide ideographic space, so trimming covers more than ASCII blanks. A title
    // with nothing left counts as no title.
    EXPECT_EQ(workspaces::google_title(" \u3000 "), std::nullopt);
    EXPECT_EQ(workspaces::google_title("  Plan  "), "Plan");
    const std::string long_title = std::string(150, 'a') + std::string(150, 'b');
    // The cut keeps all 150 a's and the first 50 b's.
    EXPECT_EQ(workspaces::google_title(long_title), long_title.substr(0, 200));
    std::string accented;
    for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";
    // Each accented letter takes two bytes in UTF-8, so 200 characters are 400 bytes. A cut at 200
    // bytes would keep only 100 letters.
    EXPECT_EQ(workspaces::google_title(accented)->size(), 400u) << "characters, not bytes";
}

}  // namespace
}  // namespace google_files_test
