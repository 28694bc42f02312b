#include "gdocs/gdocs.h"

#include <gtest/gtest.h>

TEST(DocumentId, refuses_a_blank_text) { EXPECT_FALSE(gdocs::document_id("  ").ok()); }
