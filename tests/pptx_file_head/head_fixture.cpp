/*
 * Wraps the page of each renderer the hub opens in one that can be held at a shared gate, and
 * writes and reads decks for the tests. A render blocks its page thread in pass() while the gate
 * is closed; the test thread learns of it through wait_until_holding() and lets it go with open().
 * Each test therefore decides what happens while a commit is in the middle of a render.
 */
#include "head_fixture.h"

#include "chart_stand_in/chart_page.h"
#include "core/clock.h"
#include "core/text.h"
#include "platform/page_driver.h"
#include "popup/chart_windows.h"
#include "popup/registry.h"
#include "runner_fixtures.h"

#include <fmt/format.h>

namespace head_test {
namespace {

// A renderer's page: the stand-in, whose renders (not the warm-up export)
// wait at the gate.
class GatedPage final : public platform::PageDriver {
public:
    GatedPage(std::shared_ptr<platform::PageDriver> inner, std::shared_ptr<ExportGate> gate)
        : inner_(std::move(inner)), gate_(std::move(gate)) {}

    void on_load(const std::shared_ptr<platform::PageContext>& page) override { inner_->on_load(page); }
    void on_event(const std::string& event, const Json& payload) override {
        // Only an export whose file path contains plotwright-file- waits. A payload without a
        // filePath yields an empty string, does not match and goes straight on.
        if (event == chart_stand_in::event_names::export_png &&
            payload.value("filePath", "").find("plotwright-file-") != std::string::npos) {
            gate_->pass();
        }
        inner_->on_event(event, payload);
    }
    void on_eval(const std::string& script) override { inner_->on_eval(script); }
    void on_unload() override { inner_->on_unload(); }

private:
    std::shared_ptr<platform::PageDriver> inner_;
    std::shared_ptr<ExportGate> gate_;
};

// A page that loads and never says a word: a renderer that never gets ready.
class SilentPage final : public platform::PageDriver {
public:
    void on_load(const std::shared_ptr<platform::PageContext>&) override {}
};

}  // namespace

void ExportGate::close() {
    std::lock_guard guard(mutex_);
    closed_ = true;
}

void ExportGate::open() {
    {
        std::lock_guard guard(mutex_);
        closed_ = false;
    }
    // Notified after the lock is released, so a woken page thread does not at once wait for the
    // mutex again.
    changed_.notify_all();
}

void ExportGate::pass() {
    std::unique_lock lock(mutex_);
    // Counted before waiting, so that wait_until_holding() can see it. With the gate open, the
    // wait returns without giving up the lock, and no other thread ever sees the raised count.
    ++holding_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !closed_; });
    --holding_;
}

bool ExportGate::wait_until_holding(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return holding_ > 0; });
}

// gate is declared before hub in the class, so it already exists when it is captured here. Each
// page shares ownership and keeps the gate alive.
HeadFixture::HeadFixture()
    : hub([gate = gate](std::shared_ptr<platform::PageDriver> page) {
          return std::make_shared<GatedPage>(std::move(page), gate);
      }) {}

// Runs before the members are destroyed, so a render still held is let go before the hub is torn
// down.
HeadFixture::~HeadFixture() { gate->open(); }

fs::path HeadFixture::write_deck(const std::string& name, const pptx_file::Package& package) {
    const fs::path path = dir / name;
    hubtest::write_file(path, runner_test::bytes_of(package));
    // canonical() needs an existing file, so it comes after the write. It resolves links in the
    // folder's path, which lets tests compare paths as text.
    return fs::canonical(path);
}

pptx_file::Package HeadFixture::read_deck_file(const fs::path& path) {
    auto package = pptx_file::Package::read(hubtest::read_file(path));
    EXPECT_TRUE(package.ok()) << package.error();
    // EXPECT does not stop the test, so a deck that cannot be read gives an empty package instead
    // of touching a missing value.
    return package.ok() ? std::move(package).value() : pptx_file::Package();
}

void HeadFixture::make_renderers_silent() {
    hub.set_renderer_pages([](std::shared_ptr<platform::PageDriver>) { return std::make_shared<SilentPage>(); });
}

std::string HeadFixture::open_chart_window(const Json& chart) {
    const Json boot{{"initialCd", chart}, {"initialFilePath", nullptr}, {"documentCreatedAt", core::rfc3339_utc_now()}};
    auto label = popup::create_chart_window(popup::App{shell, state}, boot, true, false);
    EXPECT_TRUE(label.ok()) << label.error();
    if (!label.ok()) return "";
    // Waits up to five seconds. A window that is not ready in time fails the test, yet its label
    // is still returned.
    auto ready = runtime.block_on(popup::wait_for_ready_report(state, *label, std::chrono::seconds(5)));
    EXPECT_TRUE(ready.ok() && *ready == popup::ReadyWait::ready) << *label;
    return *label;
}

}  // namespace head_test
