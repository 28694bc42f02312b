// The allocator quenda links: its settings are in force (a program that
// dropped the definition jemalloc looks for would run on its defaults), and
// memory freed after a large piece of work goes back to the system by itself.
#include "main/allocator.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_size, void* new_value, std::size_t new_size);

namespace {

template <typename T>
T read_mallctl(const std::string& name) {
    T value{};
    std::size_t size = sizeof value;
    const int failed = mallctl(name.c_str(), &value, &size, nullptr, 0);
    EXPECT_EQ(failed, 0) << name;
    return value;
}

std::size_t resident_bytes() {
    // The statistics are a snapshot taken when the epoch advances.
    std::uint64_t epoch = 1;
    mallctl("epoch", nullptr, nullptr, &epoch, sizeof epoch);
    return read_mallctl<std::size_t>("stats.resident");
}

TEST(Allocator, the_compiled_in_settings_are_in_force) {
    std::istringstream settings(hub::kAllocatorSettings);
    std::string setting;
    int seen = 0;
    while (std::getline(settings, setting, ',')) {
        ++seen;
        const auto colon = setting.find(':');
        ASSERT_NE(colon, std::string::npos) << setting;
        const std::string name = "opt." + setting.substr(0, colon);
        const std::string wanted = setting.substr(colon + 1);
        if (wanted == "true" || wanted == "false") {
            EXPECT_EQ(read_mallctl<bool>(name), wanted == "true") << name;
        } else if (name == "opt.narenas") {
            EXPECT_EQ(read_mallctl<unsigned>(name), std::stoul(wanted)) << name;
        } else {
            EXPECT_EQ(read_mallctl<ssize_t>(name), std::stol(wanted)) << name;
        }
    }
    EXPECT_EQ(seen, 4);
}

TEST(Allocator, memory_freed_after_a_large_reply_goes_back_without_a_trim) {
    const std::size_t before = resident_bytes();
    // A parsed reply: a few hundred thousand small blocks, made and freed on
    // this thread, which lives on like the server's worker threads do (a
    // thread that ends hands its memory back for other reasons).
    {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 400'000; ++i) {
            blocks.emplace_back(new char[160]);
            blocks.back()[0] = static_cast<char>(i);
        }
        ASSERT_GT(resident_bytes(), before + (std::size_t{48} << 20));
    }
    // Nothing trims here: the background thread purges within about the
    // decay time. The wait is a limit, not a measurement.
    const std::size_t slack = std::size_t{8} << 20;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t now = resident_bytes();
    while (now > before + slack && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        now = resident_bytes();
    }
    EXPECT_LE(now, before + slack) << "resident before " << before << ", still " << now;
}

}  // namespace
