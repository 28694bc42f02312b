/*
 * Checks how templates shared through the service live beside local ones: mirroring the service's
 * lists, dropping or keeping deck files, telling who may change a template, and wording Google
 * errors. The SharedTemplates cases put a whole File on disk with put_store, call into
 * slide_templates, then read the store or the folder back, so they judge what was persisted and
 * not what was returned. The later cases need no home and run plain functions through tables of
 * inputs and expected texts. The small builders derive names, links and file ids from a record's
 * id, so an expected value can be read off the id.
 */
#include "slide_templates/shared.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "gslides/errors.h"
#include "sharing/sharing.h"
#include "slide_templates/store.h"
#include "support/env.h"

namespace {

namespace fs = std::filesystem;
namespace gc = gslides::client;
using slide_templates::File;
using slide_templates::TemplateSpace;

// The space of a team rather than of the user: its type decides whether a change or a piece of
// advice applies, and its name is quoted in the advice checked at the end.
const TemplateSpace kProjectSpace{"project", "p-1", "Marketing"};

// A record counts as shared once its space is set. The versions and the inherited chart defaults
// stay at their defaults here.
slide_templates::Shared shared_in(const TemplateSpace& space, bool can_edit = true) {
    slide_templates::Shared shared;
    shared.space = space;
    shared.can_edit = can_edit;
    return shared;
}

// Called with the id alone, this gives a local template, since a default Shared has no space.
slide_templates::SlideTemplate slides(const std::string& id, slide_templates::Shared shared = {}) {
    return {id, "Slides " + id, "https://slides/" + id, "pres-" + id, std::nullopt, std::move(shared)};
}

slide_templates::DocTemplate docs(const std::string& id, slide_templates::Shared shared = {}) {
    return {id, "Docs " + id, "https://docs/" + id, "doc-" + id, std::nullopt, std::move(shared)};
}

// Without a checksum the record is local and has no shared_file. With one it is shared in
// kProjectSpace, even when the checksum is an empty string: the test below is for the optional
// being set, not for the text having content. The no-sum record depends on that.
slide_templates::PptxTemplate pptx(const std::string& id, std::optional<std::string> sha = std::nullopt) {
    slide_templates::PptxTemplate record;
    record.id = id;
    record.name = "Pptx " + id;
    record.slides = 1;
    if (sha) record.shared_file = slide_templates::SharedFile{kProjectSpace, true, 3, *sha, 1, 0, std::nullopt};
    return record;
}

// Replaces everything the store held, and returns true so that update_store writes it. The ASSERT
// leaves only this helper, so after a failed write the test is marked failed but its body goes on.
void put_store(const File& file) {
    ASSERT_TRUE(slide_templates::update_store([&](File& store) -> core::Result<bool> {
                    store = file;
                    return true;
                }).ok());
}

// Reads the disk afresh at each call. A function that returns a value cannot use ASSERT, so a
// store that does not read fails the test through EXPECT and gives an empty File instead of
// dereferencing an error.
File stored() {
    auto store = slide_templates::read_store();
    EXPECT_TRUE(store.ok());
    return store.ok() ? *store : File{};
}

// googletest builds a new fixture object for each test, so each starts with a home of its own and
// no store left by another.
class SharedTemplates : public ::testing::Test {
   protected:
    hubtest::IsolatedHome home;
};

// Pending means having no space yet: b and e are left out because they carry kProjectSpace. What
// remains keeps the store's order within each list, giving a, c, then d. The file id is taken from
// presentation_id or document_id according to the kind, and c brings its chart defaults along.
TEST_F(SharedTemplates, pending_lists_local_slides_then_local_docs) {
    File file;
    file.google_slides = {slides("a"), slides("b", shared_in(kProjectSpace)), slides("c")};
    file.google_slides[2].chart_defaults_id = "cd-1";
    file.google_docs = {docs("d"), docs("e", shared_in(kProjectSpace))};
    put_store(file);
    const std::vector<sharing::PendingTemplate> expected = {
        {"a", "Slides a", "pres-a", "https://slides/a", std::nullopt, "gslides"},
        {"c", "Slides c", "pres-c", "https://slides/c", "cd-1", "gslides"},
        {"d", "Docs d", "doc-d", "https://docs/d", std::nullopt, "gdocs"},
    };
    EXPECT_EQ(slide_templates::pending(), expected);
    // The object from template_store must give the same answer as the free function.
    EXPECT_EQ(slide_templates::template_store()->pending(), expected);
}

// Text members carry the id and the two versions differ from each other, so a member that was
// skipped or swapped while mirroring shows up in the comparison. can_edit is false, the opposite
// of what shared_in gives by default.
sharing::RemoteTemplate remote(const std::string& kind, const std::string& id) {
    sharing::RemoteTemplate r;
    r.kind = kind;
    r.id = id;
    r.name = "Remote " + id;
    r.file_id = "file-" + id;
    r.url = "https://remote/" + id;
    r.chart_defaults_id = "cd-" + id;
    r.space_type = "organization";
    r.space_id = "org-1";
    r.space_name = "Acme";
    r.can_edit = false;
    r.version = 7;
    r.guide_version = 2;
    r.inherited_chart_defaults_id = "inh-" + id;
    return r;
}

// Each Google list becomes the service's entries of that kind in listed order, followed by the
// local ones whose id is among the failed uploads: r1, r4, then kept. The template dropped goes
// because its id is not among them. The template old-shared goes although its id is, because it
// already had a space and the service no longer lists it. An id that matches nothing is no error,
// and the pptx entry r2 reaches neither the Google lists nor powerpoint.
TEST_F(SharedTemplates, apply_remote_mirrors_the_service_and_keeps_only_failed_uploads) {
    File file;
    file.google_slides = {slides("kept"), slides("old-shared", shared_in(kProjectSpace)), slides("dropped")};
    file.google_docs = {docs("doc-kept"), docs("doc-dropped")};
    file.powerpoint = {pptx("p")};
    file.excel = {{"x", "Book", "book.xlsx"}};
    file.word = {{"w", "Letter", "letter.docx"}};
    file.blank_chart_defaults_id = "cd-blank";
    file.origins = {{"pptx", "/a.pptx", "p", 0, "", 5}};
    put_store(file);

    const std::vector<sharing::RemoteTemplate> listed = {remote("gslides", "r1"), remote("pptx", "r2"),
                                                         remote("gdocs", "r3"), remote("gslides", "r4")};
    ASSERT_TRUE(
        slide_templates::template_store()->apply_remote(listed, {"kept", "doc-kept", "old-shared", "unknown"}).ok());

    const File after = stored();
    std::vector<std::string> slide_ids;
    for (const auto& t : after.google_slides) slide_ids.push_back(t.id);
    EXPECT_EQ(slide_ids, (std::vector<std::string>{"r1", "r4", "kept"}));
    ASSERT_EQ(after.google_docs.size(), 2u);
    EXPECT_EQ(after.google_docs[0].id, "r3");
    EXPECT_EQ(after.google_docs[0].document_id, "file-r3");
    // A kept local record comes after the mirrored ones and is equal to what was put in, so
    // keeping it alters nothing.
    EXPECT_EQ(after.google_docs[1], file.google_docs[0]);
    const slide_templates::SlideTemplate& r1 = after.google_slides[0];
    EXPECT_EQ(r1.presentation_id, "file-r1");
    EXPECT_EQ(r1.chart_defaults_id, "cd-r1");
    EXPECT_EQ(r1.shared.space, (TemplateSpace{"organization", "org-1", "Acme"}));
    EXPECT_FALSE(r1.shared.can_edit);
    EXPECT_EQ(r1.shared.version, 7u);
    EXPECT_EQ(r1.shared.guide_version, 2u);
    EXPECT_EQ(r1.shared.inherited_chart_defaults_id, "inh-r1");
    // Everything but the Google lists is as it was.
    EXPECT_EQ(after.powerpoint, file.powerpoint);
    EXPECT_EQ(after.excel, file.excel);
    EXPECT_EQ(after.word, file.word);
    EXPECT_EQ(after.blank_chart_defaults_id, file.blank_chart_defaults_id);
    EXPECT_EQ(after.origins, file.origins);

    // With nothing listed and nothing failed both Google lists end up empty, kept and doc-kept
    // included: a local template outlasts a call only while that call names it as failed.
    ASSERT_TRUE(slide_templates::apply_remote({}, {}).ok());
    EXPECT_TRUE(stored().google_slides.empty());
    EXPECT_TRUE(stored().google_docs.empty());
    EXPECT_EQ(stored().powerpoint, file.powerpoint);
}

// A record stays if its id is listed or if it has no shared_file; the others leave the store. What
// happens to the file of a record that leaves depends on its bytes: if their SHA-256 equals the
// recorded sum, as for in-step, the file is deleted, otherwise it is kept under another name. The
// record edited holds the sum of different bytes, and no-sum holds an empty one.
TEST_F(SharedTemplates, retain_shared_pptx_keeps_edited_files_aside_and_deletes_the_rest) {
    const std::string synced = "synced bytes";
    const std::string edited = "edited here, never uploaded";
    File file;
    file.powerpoint = {pptx("in-step", crypto::sha256_hex(synced)),
                       pptx("edited", crypto::sha256_hex("what the service had")),
                       pptx("still-listed", crypto::sha256_hex(synced)), pptx("local"), pptx("no-sum", std::string())};
    put_store(file);
    // These three files have the same bytes, and still-listed records a matching sum just as
    // in-step does, so only the list of ids saves it from deletion.
    for (const char* id : {"in-step", "still-listed", "local"}) {
        hubtest::write_file(*slide_templates::stored_pptx(id), synced);
    }
    hubtest::write_file(*slide_templates::stored_pptx("edited"), edited);
    hubtest::write_file(*slide_templates::stored_pptx("no-sum"), synced);

    ASSERT_TRUE(slide_templates::retain_shared_pptx({"still-listed"}).ok());

    std::vector<std::string> ids;
    for (const auto& t : stored().powerpoint) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"still-listed", "local"}));

    const fs::path folder = *slide_templates::templates_dir();
    std::vector<std::string> kept_aside;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".unsynced-") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(name, std::regex(R"((edited|no-sum)\.unsynced-[0-9]{10}\.pptx)"))) << name;
        // Pairs the id before the first dot with the file's content:
        // edited.unsynced-1700000000.pptx would give "edited=" and its bytes. One comparison then
        // proves both which files were kept and that their bytes are unchanged.
        kept_aside.push_back(name.substr(0, name.find('.')) + "=" + hubtest::read_file(entry.path()));
    }
    // A directory is listed in no fixed order.
    std::sort(kept_aside.begin(), kept_aside.end());
    // A file whose checksum was never recorded cannot be shown to be in step: it is kept too.
    EXPECT_EQ(kept_aside, (std::vector<std::string>{"edited=" + edited, "no-sum=" + synced}));
    EXPECT_FALSE(fs::exists(folder / "in-step.pptx"));
    // Nothing may remain under the usual name once the edited bytes are aside, or a file would be
    // left there without a record.
    EXPECT_FALSE(fs::exists(folder / "edited.pptx"));
    EXPECT_TRUE(fs::exists(folder / "still-listed.pptx"));
    EXPECT_TRUE(fs::exists(folder / "local.pptx"));
}

// The record a is listed and b has no shared_file, so neither may go. Comparing the raw text of
// the store afterwards detects even a write that would have stored equal records.
TEST_F(SharedTemplates, retain_shared_pptx_with_nothing_to_drop_writes_nothing) {
    File file;
    file.powerpoint = {pptx("a", crypto::sha256_hex("x")), pptx("b")};
    put_store(file);
    const fs::path path = *slide_templates::file_path();
    const std::string before = hubtest::read_file(path);
    // A key this program does not know would be lost by a write.
    const std::string marked = before.substr(0, before.size() - 1) + ",\n  \"future_key\": 1\n}";
    // The marked text was made by cutting the last character and closing the object again, so it
    // is valid JSON only as long as the store's text ends in its brace with no newline after it.
    hubtest::write_file(path, marked);
    ASSERT_TRUE(slide_templates::retain_shared_pptx({"a"}).ok());
    EXPECT_EQ(hubtest::read_file(path), marked);
}

// Chart defaults are the one member an incoming record does not simply overwrite. If it brings
// none, the id stored here remains, so a keeps "mine"; if it brings its own, that one wins, so b
// goes from "old" to "theirs". A known id is replaced in its place and an unknown one is appended,
// which gives a, b, c.
TEST_F(SharedTemplates, upsert_shared_pptx_keeps_chart_defaults_assigned_here) {
    File file;
    file.powerpoint = {pptx("a", "1"), pptx("b", "2")};
    file.powerpoint[0].chart_defaults_id = "mine";
    file.powerpoint[1].chart_defaults_id = "old";
    put_store(file);

    slide_templates::PptxTemplate a = pptx("a", "11");
    a.name = "Renamed";
    ASSERT_TRUE(slide_templates::upsert_shared_pptx(a).ok());
    slide_templates::PptxTemplate b = pptx("b", "22");
    b.chart_defaults_id = "theirs";
    ASSERT_TRUE(slide_templates::upsert_shared_pptx(b).ok());
    ASSERT_TRUE(slide_templates::upsert_shared_pptx(pptx("c", "33")).ok());

    const File after = stored();
    ASSERT_EQ(after.powerpoint.size(), 3u);
    // Turns the record that was sent into the one expected: its new name and checksum, with the
    // chart defaults that were already stored.
    a.chart_defaults_id = "mine";
    EXPECT_EQ(after.powerpoint[0], a);
    EXPECT_EQ(after.powerpoint[1], b);
    EXPECT_EQ(after.powerpoint[2], pptx("c", "33"));
}

// There are three outcomes to tell apart: a shared template the user may edit gives its space, a
// shared one the user may not edit gives an error, and a local or unknown id gives success with no
// space. A caller therefore cannot take an empty space as proof that the template exists.
TEST_F(SharedTemplates, remote_space_tells_who_may_change_a_template) {
    const TemplateSpace org{"organization", "o-1", "Acme"};
    File file;
    file.google_slides = {slides("local"), slides("editable", shared_in(kProjectSpace))};
    // The id "editable" is in both lists with opposite rights. Had the Docs record been found
    // first, the answer would be the refusal and not kProjectSpace.
    file.google_docs = {docs("locked", shared_in(org, false)), docs("editable", shared_in(org, false))};
    put_store(file);
    struct Case {
        std::string id;
        std::optional<TemplateSpace> space;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"unknown", std::nullopt, std::nullopt},
        {"local", std::nullopt, std::nullopt},
        // The Slides list is searched first.
        {"editable", kProjectSpace, std::nullopt},
        {"locked", std::nullopt, "Only the project's owner and administrators can change its templates."},
    };
    for (const Case& c : cases) {
        auto got = slide_templates::remote_space(c.id);
        if (c.error) {
            ASSERT_FALSE(got.ok()) << c.id;
            EXPECT_EQ(got.error(), *c.error);
        } else {
            ASSERT_TRUE(got.ok()) << c.id;
            EXPECT_EQ(*got, c.space) << c.id;
        }
    }
}

// Only a missing space and the exact type "user" pass here. "User" with a capital is refused, so
// the comparison is case-sensitive and a type that is not recognised falls on the refusing side.
TEST(LocalOnly, refuses_shared_spaces_without_a_session) {
    const std::string refusal = "Sign in to Plotwright to add a template to a project or the organization.";
    struct Case {
        std::optional<slide_templates::SpaceRef> space;
        bool passes;
    };
    const std::vector<Case> cases = {{std::nullopt, true},
                                     {slide_templates::SpaceRef{"user", "u-1"}, true},
                                     {slide_templates::SpaceRef{"project", "p-1"}, false},
                                     {slide_templates::SpaceRef{"organization", "o-1"}, false},
                                     {slide_templates::SpaceRef{"User", "u-1"}, false}};
    for (const Case& c : cases) {
        auto result = slide_templates::local_only(c.space);
        EXPECT_EQ(result.ok(), c.passes) << (c.space ? c.space->type : "none");
        if (!result.ok()) {
            EXPECT_EQ(result.error(), refusal);
        }
    }
}

// The same error reads differently by where it arises. access_error and import_error tell the user
// what to do next, while probe_error folds the three access problems into the code "no-access".
// Quota and API errors pass through all three with their own message. access_error also leaves the
// signed-out message as it is, whereas import_error rewords it.
TEST(GoogleErrorTexts, each_use_words_access_problems_its_own_way) {
    const gc::GError signed_out{gc::NotSignedIn{}};
    const gc::GError picker{gc::NeedsPermission{"https://picker"}};
    const gc::GError connect{gc::ReauthRequired{"https://connect"}};
    const gc::GError quota{gc::Quota{}};
    const gc::GError api{gc::Api{500, "boom"}};
    struct Case {
        std::string name;
        // Points at one of the errors declared above, which outlive the table.
        const gc::GError* error;
        std::string access, import, probe;
    };
    const std::vector<Case> cases = {
        {"not signed in", &signed_out, signed_out.message(), "Sign in to Google in Hub, then import again.",
         "no-access"},
        {"needs permission", &picker,
         "Hub does not have this deck yet. Use the Open picker prompt, then add the link again.",
         "Hub can't open this deck. Use the access prompt, then import again.", "no-access"},
        {"reauth", &connect, "Connect Google from the prompt in Hub, then add the link again.",
         "Hub can't open this deck. Use the access prompt, then import again.", "no-access"},
        {"quota", &quota, quota.message(), quota.message(), quota.message()},
        {"api", &api, "Google Slides answered 500: boom", "Google Slides answered 500: boom",
         "Google Slides answered 500: boom"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slide_templates::access_error(*c.error), c.access) << c.name;
        EXPECT_EQ(slide_templates::import_error(*c.error), c.import) << c.name;
        EXPECT_EQ(slide_templates::probe_error(*c.error), c.probe) << c.name;
    }
}

// The advice needs two things at once: a space that is not the user's own, and an error saying
// that the file cannot be reached, which is 403, 404 or NotFound. A 500 or a quota error in the
// same project gets no advice, nor does a 404 without a space. The status is never changed, only
// the message grows.
TEST(SharedCopyError, advises_on_files_of_other_peoples_spaces) {
    // Begins with a space because it is appended straight to the error's own message.
    const std::string advice =
        " This template belongs to Marketing. Ask the person who manages it to share the file with you in Google "
        "Drive, or to move it into a shared drive the team can open.";
    const TemplateSpace personal{"user", "u-1", "Me"};
    struct Case {
        std::string name;
        std::optional<TemplateSpace> space;
        gc::GError error;
        bool advised;
    };
    const std::vector<Case> cases = {
        {"404 in the personal space", personal, gc::Api{404, "gone"}, false},
        {"404 in a project", kProjectSpace, gc::Api{404, "gone"}, true},
        {"403 in a project", kProjectSpace, gc::Api{403, "no"}, true},
        {"not found in a project", kProjectSpace, gc::NotFound{"file x"}, true},
        {"500 in a project", kProjectSpace, gc::Api{500, "down"}, false},
        {"quota in a project", kProjectSpace, gc::Quota{}, false},
        {"404 without a space", std::nullopt, gc::Api{404, "gone"}, false},
    };
    for (const Case& c : cases) {
        // Converts a temporary copy, since the table is const and the same error is passed on in
        // the next call.
        const gc::HeadError head = gc::GError(c.error).into_head_error();
        const gc::HeadError got = slide_templates::shared_copy_error(c.space, c.error);
        EXPECT_EQ(got.status, head.status) << c.name;
        EXPECT_EQ(got.message, c.advised ? head.message + advice : head.message) << c.name;
    }
}

}  // namespace
