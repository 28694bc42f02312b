// A scripted browser for sign-in tests: handed the authorization address, it
// visits the loopback callback the address names, as a test tells it.
#pragma once

#include "core/result.h"
#include "http_client/http_client.h"
#include "platform/browser_opener.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oauth_test {

// The query pairs of an address, the last value of each name.
std::map<std::string, std::string> query_of(const std::string& url);

class ScriptedBrowser final : public platform::BrowserOpener, public std::enable_shared_from_this<ScriptedBrowser> {
public:
    // Loopback targets visited in order; "{state}" stands for the state the
    // address carried.
    std::vector<std::string> targets;
    // Raw bytes sent on connections of their own before the visits.
    std::vector<std::string> garbage;
    // Connections opened before everything else that send nothing and stay
    // open until the visits are done.
    int silent = 0;
    // Reported back once the visits are done, as an opener that failed.
    std::optional<std::string> failure;

    core::Status open(std::string_view url) override;
    // The same, for sign-in options.
    std::function<core::Status(const std::string&)> opener();

    std::vector<std::string> opened() const;
    std::vector<http_client::Response> answers() const;
    // Waits until the visits of the first opening are done.
    bool wait_done() const;

private:
    platform::RecordingBrowserOpener addresses_;
    mutable std::mutex mutex_;
    std::vector<http_client::Response> answers_;
    bool done_ = false;
};

}  // namespace oauth_test
