// The Hub's room for open files and sockets: the soft limit goes up to the
// hard one.
#include "platform/descriptor_limit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

rlimit current_limit() {
    rlimit limit{};
    EXPECT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    return limit;
}

TEST(DescriptorLimit, the_soft_limit_is_raised_to_the_hard_one) {
    const rlimit before = current_limit();
    rlimit lowered = before;
    lowered.rlim_cur = before.rlim_max / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const auto raised = platform::raise_descriptor_limit();
    ASSERT_TRUE(raised.ok()) << raised.error();
    EXPECT_EQ(*raised, before.rlim_max);
    EXPECT_EQ(current_limit().rlim_cur, before.rlim_max);
    EXPECT_EQ(platform::raise_descriptor_limit().value_or(0), before.rlim_max) << "raised already: nothing changes";

    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
