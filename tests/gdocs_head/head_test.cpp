/*
 * Checks three string builders of the Docs head: the edit address on the configured docs host, the
 * preview reference, and the probe key, which joins document and object ids by a slash without
 * escaping.
 */
#include <gtest/gtest.h>

#include "gdocs_head/head.h"
#include "head_world.h"

namespace {

using DocsHeadNames = gslides_head_test::HeadWorld;

TEST_F(DocsHeadNames, document_address_reference_and_probe_key) {
    const auto context = app();
    const std::string host = context.google.access.endpoints().docs_host;
    EXPECT_EQ(gdocs_head::document_url(context, "doc-1"), host + "/document/d/doc-1/edit");
    EXPECT_EQ(gdocs_head::preview_ref("doc-1"), "gdocs:doc-1");
    EXPECT_EQ(gdocs_head::probe_key("doc-1", "kix.a/b"), "doc-1/kix.a/b");
}

}  // namespace
