// A signed-in Hub pointed at the fake service, with a templates store in the
// isolated home holding the templates a test puts there, and the guides'
// cache beside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "runtime/runtime.h"
#include "sharing/sync_fixture.h"
#include "slide_templates/store.h"
#include "template_guides/guides.h"

namespace guides_test {

using core::Json;
namespace st = slide_templates;

// Sets version to 1 throughout, since the guides are judged by guide_version: a cached guide is
// current when its own version matches that number, and 0 means the service has no guide to fetch.
// The chart defaults id stays unset.
inline st::Shared shared_in(std::string type, std::string id, std::string name, std::uint64_t guide_version,
                            bool can_edit = true) {
    st::Shared shared;
    shared.space = st::TemplateSpace{std::move(type), std::move(id), std::move(name)};
    shared.can_edit = can_edit;
    shared.version = 1;
    shared.guide_version = guide_version;
    return shared;
}

// Without the last argument the template has no space, which is what makes the guide code treat it
// as local. The id is copied into the first field rather than moved because the later initializers
// still read it: "s1" gives the file id "deck-s1" and a URL with the same part.
inline st::SlideTemplate slides(std::string id, std::string name, st::Shared shared = {}) {
    return st::SlideTemplate{id, std::move(name), "https://docs.google.com/presentation/d/deck-" + id + "/edit",
                             "deck-" + id, std::nullopt, std::move(shared)};
}

// Follows the same pattern as slides, with the prefix "doc-": "d1" gives the file id "doc-d1".
inline st::DocTemplate docs(std::string id, std::string name, st::Shared shared = {}) {
    return st::DocTemplate{id, std::move(name), "https://docs.google.com/document/d/doc-" + id + "/edit", "doc-" + id,
                           std::nullopt, std::move(shared)};
}

// A PowerPoint template whose file (the built-in deck's bytes) is stored;
// shared in the project when `space_id` is given.
inline st::PptxTemplate pptx(std::string id, std::string name, std::optional<std::string> space_id = std::nullopt,
                             std::uint64_t guide_version = 0) {
    // The last member is the shared file, left empty here. Unless a space id fills it below, the
    // template counts as local and the guides do not list it.
    st::PptxTemplate record{id, std::move(name), id + ".pptx", 1, false, {}, std::nullopt, std::nullopt};
    if (space_id) {
        record.shared_file = st::SharedFile{{"project", *space_id, "Design"}, true, 1, "", 1, guide_version, {}};
    }
    return record;
}

// Base for tests that need a store, a cache and a service at once. A test usually saves a store
// with put_store, sets guides on the fake service or in the cache, then calls load and checks the
// outcome against guide_requests.
class GuideWorld : public sharing_test::SharingFixture {
   protected:
    GuideWorld() {
        sign_in();
        app = make_app();
    }

    // The ASSERT macros return from this helper only, so a failure here marks the test as failed
    // but the caller carries on.
    void put_store(const st::File& file) {
        const auto path = st::file_path();
        ASSERT_TRUE(path.ok()) << path.error();
        ASSERT_TRUE(st::save(*path, file).ok());
        for (const auto& record : file.powerpoint) {
            const auto stored = st::stored_pptx(record.id);
            ASSERT_TRUE(stored.ok());
            // Written after the store is saved, because a stored PowerPoint record alone does not
            // put a file at its path.
            hubtest::write_file(*stored, st::pptx_template_bytes_of(st::blank_template()).value());
        }
    }

    // Only builds the path: it neither checks the id nor creates the folder, so tests can use it
    // as an independent expectation for cache_path.
    std::filesystem::path cache_file(const std::string& id) const {
        return home_.app_data() / "template-guides" / (id + ".json");
    }
    void put_cache(const std::string& id, const std::string& text) { hubtest::write_file(cache_file(id), text); }

    // Takes the query through find first, so an id or a name works and a failed lookup comes back
    // as this call's error. The coroutine is then run to its end on the fixture's runtime.
    core::Result<Json> load(const std::string& query, bool force) {
        auto found = template_guides::find(query);
        if (!found.ok()) return found.take_error();
        return runtime.block_on(template_guides::load(app, *found, force));
    }

    // Requests to one template's guide so far.
    std::size_t guide_requests(const std::string& id) const {
        // The total runs from the start of the test. To measure one step, take the count before it
        // and subtract.
        std::size_t count = 0;
        for (const auto& request : google.service_requests()) {
            if (request.path() == "/api/document-templates/" + id + "/guide") ++count;
        }
        return count;
    }

    // Keeps the order of the events and any repeats, so a comparison with a vector also catches a
    // template announced twice.
    std::vector<std::string> announced() const {
        std::vector<std::string> ids;
        for (const auto& [event, payload] : events()) {
            if (event == "template-guide-changed") ids.push_back(payload.at("id").get<std::string>());
        }
        return ids;
    }

    std::shared_ptr<sharing::Sharing> app;
};

}  // namespace guides_test
