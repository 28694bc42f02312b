// The updater's two downloads, over the program's one HTTP client.
#include "app_config/updater.h"

#include "http_client/http_client.h"

#include <chrono>

namespace app_config {

core::Result<std::string> fetch_feed(const std::string& url) {
    // A feed lives at a fixed address and is small; a redirect or a huge
    // answer means something is wrong on the way, not a feed to read.
    http_client::Request request;
    request.url = url;
    request.header("Accept", "application/json");
    request.timeout = std::chrono::seconds(30);
    request.max_response_bytes = std::size_t{1024} * 1024;
    auto response = TRY(http_client::send_checked(request));
    return std::move(response.body);
}

core::Result<std::string> fetch_archive(const std::string& url) {
    http_client::Request request;
    request.url = url;
    request.follow_redirects = true;
    request.timeout = std::chrono::minutes(10);
    auto response = TRY(http_client::send_checked(request));
    return std::move(response.body);
}

}  // namespace app_config
