/*
 * Turns a GError into a status, a sentence for users and a debug form. message() and debug() visit
 * the variant with one lambda for each alternative, so a new alternative fails to compile until
 * both handle it. status() instead looks up a table by the alternative's position, which has to be
 * kept in step by hand. into_head_error() joins the status and the message for the local API.
 */
#include "gslides/errors.h"

#include <fmt/format.h>

namespace gslides::client {
namespace {

// Inherits from the lambdas it is given and merges their call operators into one overload set, so
// std::visit picks the lambda by the type held.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
// Lets Overloaded{...} take its template arguments from the lambdas in the braces.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// A text written as a debug form writes it: quoted, with quotes and
// backslashes escaped.
std::string debug_quoted(std::string_view text) {
    // For example, a"b becomes "a\"b". Other characters, line breaks included, pass unchanged.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

int GError::status() const {
    // The entries follow the order of GErrorKind. Api answers 502 whatever status it carries: a
    // 403 held in Api shows up in the message only.
    constexpr int kStatuses[] = {401, 403, 401, 409, 429, 404, 502, 502, 502};
    return kStatuses[kind_.index()];
}

std::string GError::message() const {
    // fmt::runtime moves the check of the format texts to run time, so a placeholder without a
    // matching argument throws instead of failing the build.
    return std::visit(Overloaded{
                          [](const NotSignedIn&) { return std::string(kNotSignedInText); },
                          [](const NeedsPermission&) { return std::string(kNeedsPermissionText); },
                          [](const ReauthRequired&) { return std::string(kReauthRequiredText); },
                          [](const RevisionConflict&) { return std::string(kRevisionConflictText); },
                          [](const Quota&) { return std::string(kQuotaText); },
                          [](const NotFound& e) { return fmt::format(fmt::runtime(kNotFoundText), e.what); },
                          [](const Api& e) { return fmt::format(fmt::runtime(kApiText), e.status, e.message); },
                          [](const Network& e) { return fmt::format(fmt::runtime(kNetworkText), e.text); },
                          [](const Backend& e) { return fmt::format(fmt::runtime(kBackendText), e.text); },
                      },
                      kind_);
}

HeadError GError::into_head_error() && { return HeadError{status(), message()}; }

std::string GError::debug() const {
    return std::visit(
        Overloaded{
            [](const NotSignedIn&) { return std::string("NotSignedIn"); },
            [](const NeedsPermission& e) { return "NeedsPermission { url: " + debug_quoted(e.url) + " }"; },
            [](const ReauthRequired& e) { return "ReauthRequired { url: " + debug_quoted(e.url) + " }"; },
            [](const RevisionConflict&) { return std::string("RevisionConflict"); },
            [](const Quota&) { return std::string("Quota"); },
            [](const NotFound& e) { return "NotFound(" + debug_quoted(e.what) + ")"; },
            [](const Api& e) {
                // Doubled braces are fmt's escape for single ones, giving Api { status: 403,
                // message: "..." }.
                return fmt::format("Api {{ status: {}, message: {} }}", e.status, debug_quoted(e.message));
            },
            [](const Network& e) { return "Network(" + debug_quoted(e.text) + ")"; },
            [](const Backend& e) { return "Backend(" + debug_quoted(e.text) + ")"; },
        },
        kind_);
}

}  // namespace gslides::client
