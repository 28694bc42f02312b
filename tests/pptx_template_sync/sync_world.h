// A signed-in Hub pointed at the fake service for the shared template files:
// the Sharing handle with the PowerPoint step registered, the templates store
// in the isolated home, and the transfer's polling on virtual time (each
// pause moves the clock on at once and is recorded).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "pptx_template_sync/shared_sync.h"
#include "pptx_template_sync/transfer.h"
#include "runtime/runtime.h"
#include "sharing/sharing.h"
#include "sharing/sync.h"
#include "sharing/sync_fixture.h"
#include "slide_templates/store.h"

namespace pptx_sync_test {

using std::chrono::milliseconds;

class VirtualClock {
   public:
    std::chrono::steady_clock::time_point now() const {
        return std::chrono::steady_clock::time_point(milliseconds(elapsed_.load()));
    }
    std::vector<milliseconds> pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }
    void advance(milliseconds by) {
        elapsed_ += by.count();
        std::lock_guard lock(mutex_);
        pauses_.push_back(by);
    }

    static runtime::Task<void> pause(std::shared_ptr<VirtualClock> clock, milliseconds by) {
        clock->advance(by);
        co_return;
    }

   private:
    std::atomic<long long> elapsed_{0};
    mutable std::mutex mutex_;
    std::vector<milliseconds> pauses_;
};

class SyncWorld : public sharing_test::SharingFixture {
   protected:
    SyncWorld() {
        app = make_app();
        pptx_template_sync::install(*app);
        pptx_template_sync::set_clock(
            {.now = [clock = clock] { return clock->now(); },
             .sleep = [clock = clock](milliseconds by) { return VirtualClock::pause(clock, by); }});
        google.add_project(core::Json{{"id", "proj-1"}, {"name", "Design"}});
    }
    ~SyncWorld() override { pptx_template_sync::set_clock({}); }

    bool sync() { return runtime.block_on(sharing::sync_now(app)).value_or(false); }

    static std::filesystem::path stored(const std::string& id) { return slide_templates::stored_pptx(id).value(); }
    static std::string stored_bytes(const std::string& id) {
        auto bytes = core::read_file_bytes(stored(id));
        return bytes.ok() ? *bytes : std::string("<unreadable>");
    }
    static void write_stored(const std::string& id, const std::string& bytes) { write_bytes(stored(id), bytes); }
    static void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.good()) << path;
    }
    // The store's entry of that id; fails the test when there is none.
    static slide_templates::PptxTemplate entry(const std::string& id) {
        const auto store = slide_templates::read_store();
        EXPECT_TRUE(store.ok());
        for (const auto& record : store->powerpoint) {
            if (record.id == id) return record;
        }
        ADD_FAILURE() << "no entry " << id;
        return {};
    }
    // "METHOD path" of the service and signed-address requests since `from`.
    std::vector<std::string> calls_since(std::size_t from) const {
        std::vector<std::string> calls;
        const auto all = google.requests();
        for (std::size_t i = from; i < all.size(); ++i) calls.push_back(all[i].method + " " + all[i].path());
        return calls;
    }
    static bool has_call(const std::vector<std::string>& calls, std::string_view prefix) {
        for (const auto& call : calls) {
            if (call.starts_with(prefix)) return true;
        }
        return false;
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<sharing::Sharing> app;
};

}  // namespace pptx_sync_test
