// PowerPoint's presence on a system without PowerPoint: the add-in is never
// installed, and PowerPoint runs only when the process list names it.
#include "pptx_presence/pptx_presence.h"

#include "support/env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using pptx_presence::PptxPresence;

TEST(PptxPresence, powerpoint_runs_when_the_process_list_names_it_in_full) {
    hubtest::TempDir proc;
    auto tools = presence_probe::make_linux_host_tools(proc.path());
    EXPECT_EQ(pptx_presence::probe(*tools), PptxPresence{});

    // The kernel cuts the short name at 15 bytes; the program's path holds it whole.
    hubtest::write_file(proc / "40" / "comm", "Microsoft Power\n");
    hubtest::write_file(proc / "40" / "cmdline", "/opt/Microsoft PowerPoint\0"s);
    EXPECT_EQ(pptx_presence::probe(*tools), (PptxPresence{.addin_installed = false, .powerpoint_running = true}));
}

TEST(PptxPresence, this_system_has_no_add_in_to_find) {
    EXPECT_FALSE(pptx_presence::pptx_presence().addin_installed);
}

}  // namespace
