/*
 * Keeps the head's shared state in a function-local static, which C++ initialises once even when
 * threads race to the first call, and formats the strings that identify a document or its
 * pictures.
 */
#include "gdocs_head/head.h"

#include <fmt/format.h>

#include "gslides/client.h"
#include "gslides/endpoints.h"

namespace gdocs_head {

Head& head() {
    static Head state;
    return state;
}

std::string document_url(const App& app, std::string_view document_id) {
    return fmt::format("{}/document/d/{}/edit", app.google.access.endpoints().docs_host, document_id);
}

std::string preview_ref(std::string_view document_id) { return fmt::format("{}{}", kRefPrefix, document_id); }

std::string probe_key(std::string_view document_id, std::string_view object_id) {
    return fmt::format("{}/{}", document_id, object_id);
}

}  // namespace gdocs_head
