// The front end's URL scheme as the shell sees it.
#pragma once

#include "assets/page_server.h"
#include "platform/shell.h"

#include <memory>

namespace assets {

// The shell's handler for the "hubwindow" scheme: each request is answered at
// once from the page server (decoding happens on the calling thread).
platform::SchemeHandler page_scheme_handler(std::shared_ptr<const PageServer> server);

}  // namespace assets
