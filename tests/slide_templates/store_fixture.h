// Helpers of the templates store tests: records of every kind with their
// optional members set and unset, an isolated Hub home, and the Python
// writer of the store file kept beside the tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "slide_templates/records.h"
#include "support/child_process.h"
#include "support/env.h"

namespace templatestest {

using namespace slide_templates;

inline std::filesystem::path test_file(const std::string& name) {
    return std::filesystem::path(HUB_SLIDE_TEMPLATES_TEST_DIR) / name;
}

// What store_oracle.py prints for the store in `file`; fails the test when
// Python does not end well.
inline std::string python_layout(const std::filesystem::path& file) {
    const hubtest::Finished run = hubtest::run_to_end(
        {"python3", test_file("store_oracle.py").string(), "layout", file.string()}, std::chrono::seconds(30));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return run.out;
}

inline TemplateSpace project_space(std::string id, std::string name) {
    return {"project", std::move(id), std::move(name)};
}

inline SlideTemplate slides_template(std::string id, std::string name, std::string presentation_id) {
    SlideTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.url = "https://docs.google.com/presentation/d/" + presentation_id + "/edit";
    t.presentation_id = std::move(presentation_id);
    return t;
}

inline DocTemplate docs_template(std::string id, std::string name, std::string document_id) {
    DocTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.url = "https://docs.google.com/document/d/" + document_id + "/edit";
    t.document_id = std::move(document_id);
    return t;
}

inline PptxTemplate pptx_template(std::string id, std::string name) {
    PptxTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.file_name = "deck.pptx";
    t.slides = 3;
    return t;
}

// A store whose records between them set and leave unset every optional
// member, with text that needs escaping and numbers at the ends of their range.
inline File varied_store() {
    File file;
    SlideTemplate local =
        slides_template("0f8e6c1a-58b4-4d3e-9f1e-2a7b5c9d0e11", "Weekly \"review\" \u00e9\u6f22", "p1");
    SlideTemplate shared = slides_template("svc-17", "Board / deck\\tabs\t\n", "p2");
    shared.chart_defaults_id = "cd-1";
    shared.shared = Shared{project_space("proj-9", "Marketing"), false, 18446744073709551615ull, 7, "cd-inherited"};
    file.google_slides = {local, shared};

    PptxTemplate plain = pptx_template("a1", "Plain");
    PptxTemplate rich = pptx_template("a2", "Rich \U0001F600");
    rich.builtin = true;
    rich.colors = {"#4285F4", "#212121"};
    rich.chart_defaults_id = "";
    rich.shared_file = SharedFile{{"organization", "org-1", "Acme"},
                                  true,
                                  3,
                                  std::string(64, 'a'),
                                  9,
                                  2,
                                  "/home/u/templates/a2.unsynced-1700000000.pptx"};
    PptxTemplate bare_shared = pptx_template("a3", "Bare shared");
    bare_shared.shared_file = SharedFile{{"user", "u-1", "Me"}, false, 0, "", 0, 0, std::nullopt};
    file.powerpoint = {plain, rich, bare_shared};

    DocTemplate doc = docs_template("d1", "Memo", "doc-1");
    doc.shared.space = TemplateSpace{"user", "u-1", "Personal"};
    file.google_docs = {doc};
    file.excel = {{"x1", "Budget", "budget.xlsx"}};
    file.word = {{"w1", "Letter", ""}};
    file.blank_chart_defaults_id = "cd-blank";
    file.origins = {{"pptx", "/tmp/a.pptx", "a1", 0, "", 0},
                    {"slides", "pres-1", "svc-17", 4, std::string(64, 'f'), 1700000000}};
    return file;
}

}  // namespace templatestest
