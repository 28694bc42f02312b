/*
 * Checks that install(*sharing) connects the template store to its three consumers: the Google
 * heads, the slide renderer and the sharing object. The fixture saves one Slides and one Docs
 * template in a temporary home before installing, and each test then reaches the store through the
 * hooks those consumers expose. Uninstalling must clear the heads' and the renderer's hooks again.
 */
#include "slide_templates/hooks.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "gslides_head/create.h"
#include "session/session.h"
#include "sharing/sharing.h"
#include "slide_render/deck_commands.h"
#include "slide_templates/blank_deck.h"
#include "slide_templates/lookup.h"
#include "slide_templates/store.h"
#include "store_fixture.h"
#include "support/env.h"

namespace {

using namespace slide_templates;

class Hooks : public ::testing::Test {
   protected:
    // Members are built before this body runs, and home is declared ahead of sharing, so the
    // isolated home is already in place when the store is saved and the hooks are installed.
    Hooks() {
        File file;
        SlideTemplate deck = templatestest::slides_template("s1", "Weekly", "pres-1");
        deck.shared.space = TemplateSpace{"project", "P1", "Marketing"};
        deck.shared.guide_version = 4;
        file.google_slides = {deck};
        file.google_docs = {templatestest::docs_template("d1", "Memo", "doc-1")};
        EXPECT_TRUE(save(*file_path(), file).ok());
        install(*sharing);
    }
    // The hooks outlive a single test, so they are removed here even when a test stops early at an
    // ASSERT. The renderer test has already called uninstall() by then, so a second call must be
    // harmless.
    ~Hooks() override { uninstall(); }

    hubtest::IsolatedHome home;
    std::shared_ptr<sharing::Sharing> sharing =
        sharing::Sharing::create({.sessions = std::make_shared<session::SessionState>()});
};

TEST_F(Hooks, the_google_heads_find_saved_templates_and_record_origins_through_the_store) {
    const auto services = gslides_head::template_services();
    ASSERT_TRUE(services);
    // The reference is trimmed and matched without regard to case, so " weekly " finds "Weekly".
    auto found = services->find_slides(" weekly ", std::nullopt);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->id, "s1");
    EXPECT_EQ(found->name, "Weekly");
    EXPECT_EQ(found->file_id, "pres-1");
    EXPECT_EQ(found->space_type, "project");
    EXPECT_EQ(found->space_id, "P1");
    EXPECT_EQ(found->space_name, "Marketing");
    EXPECT_EQ(found->guide_version, 4.0);
    auto doc = services->find_docs("memo", std::nullopt);
    ASSERT_TRUE(doc.ok()) << doc.error();
    EXPECT_EQ(doc->file_id, "doc-1");
    // d1 was saved without a space, so the optional stays empty instead of holding an empty
    // string.
    EXPECT_FALSE(doc->space_type);
    EXPECT_EQ(services->find_slides("Nope", std::nullopt).error(),
              "No saved template \"Nope\". Hub has \"Marketing / Weekly\".");
    EXPECT_TRUE(services->is_doc_template("Memo", std::nullopt));
    // Edition names come from the template guides, which register their own.
    EXPECT_FALSE(services->edition_name);

    services->remember_origin("slides", "copy-1", "s1");
    auto origin = origin_of("slides", "copy-1");
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->template_id, "s1");
    EXPECT_EQ(origin->guide_version, 4u);
}

TEST_F(Hooks, the_slide_renderer_reads_template_decks_and_the_sharing_run_has_the_store) {
    const auto lookup = slide_render::template_lookup();
    ASSERT_TRUE(lookup);
    EXPECT_EQ(*lookup("blank"), blank_pptx_bytes());
    // s1 is a Slides template, which has no stored PowerPoint deck to render, so its id gets the
    // same answer as a removed one.
    EXPECT_EQ(lookup("s1").error(), "That template is no longer saved.");
    const auto store = sharing->templates();
    ASSERT_TRUE(store);
    const auto pending = store->pending();
    ASSERT_EQ(pending.size(), 1u) << "the Docs template has no space yet; the Slides one is shared";

    uninstall();
    EXPECT_FALSE(gslides_head::has_template_services());
    EXPECT_FALSE(slide_render::template_lookup());
}

}  // namespace
