/*
 * Adapts the page server to the shell's scheme interface: the returned handler shares ownership of
 * the server and copies each page's body into the shell's response.
 */
#include "assets/page_scheme.h"

namespace assets {

platform::SchemeHandler page_scheme_handler(std::shared_ptr<const PageServer> server) {
    return platform::answer_at_once([server = std::move(server)](const platform::SchemeRequest& request) {
        PageResponse page = server->serve(request.url);
        platform::SchemeResponse response;
        response.status = page.status;
        response.headers = std::move(page.headers);
        response.body = std::string(page.body_view());
        return response;
    });
}

}  // namespace assets
