// The one failure of Google access: every refusal by Google, by the vendor's
// token broker and bucket, and every transport failure is a GError. The heads
// turn it into a status and a text with into_head_error(); agents and users
// see message().
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace gslides::client {

struct NotSignedIn {
    bool operator==(const NotSignedIn&) const = default;
};
struct NeedsPermission {
    std::string url;  // the Drive picker page that gives the file
    bool operator==(const NeedsPermission&) const = default;
};
struct ReauthRequired {
    std::string url;  // the page that connects Google again
    bool operator==(const ReauthRequired&) const = default;
};
struct RevisionConflict {
    bool operator==(const RevisionConflict&) const = default;
};
struct Quota {
    bool operator==(const Quota&) const = default;
};
struct NotFound {
    std::string what;  // worded to follow "Google Slides has no "
    bool operator==(const NotFound&) const = default;
};
struct Api {
    std::uint16_t status = 0;
    std::string message;
    bool operator==(const Api&) const = default;
};
struct Network {
    std::string text;  // the HTTP client's description
    bool operator==(const Network&) const = default;
};
struct Backend {
    std::string text;
    bool operator==(const Backend&) const = default;
};

inline constexpr std::string_view kNotSignedInText =
    "Hub is not signed in to Plotwright. Sign in from the Hub window, then retry.";
inline constexpr std::string_view kNeedsPermissionText =
    "Plotwright has not been given this file yet. Hub shows the user a prompt with an Open picker button (one "
    "click) and waited for it. Ask the user to click it in Hub, then retry.";
inline constexpr std::string_view kReauthRequiredText =
    "Plotwright needs Google access to Slides. Hub shows the user a prompt with a Connect Google button and "
    "waited for it. Ask the user to click it in Hub, then retry.";
inline constexpr std::string_view kRevisionConflictText =
    "The presentation changed while Hub was writing to it. Nothing from this call was written; inspect it again "
    "and retry.";
inline constexpr std::string_view kQuotaText =
    "Google's Slides quota is exhausted for the moment. Wait a minute and retry.";
inline constexpr std::string_view kNotFoundText = "Google Slides has no {}.";
inline constexpr std::string_view kApiText = "Google Slides answered {}: {}";
inline constexpr std::string_view kNetworkText = "Could not reach Google: {}";
inline constexpr std::string_view kBackendText = "The Plotwright backend could not hand Hub a Google token: {}";

// The variants in their fixed order.
using GErrorKind = std::variant<NotSignedIn, NeedsPermission, ReauthRequired, RevisionConflict, Quota, NotFound, Api,
                                Network, Backend>;

// A head error: the status and plain text of a local HTTP API answer.
struct HeadError {
    int status = 500;
    std::string message;
    bool operator==(const HeadError&) const = default;
};

class GError {
   public:
    template <typename Variant>
    requires std::is_constructible_v<GErrorKind, Variant&&> GError(Variant&& variant)
        : kind_(std::forward<Variant>(variant)) {}

    const GErrorKind& kind() const { return kind_; }
    template <typename Variant>
    bool is() const {
        return std::holds_alternative<Variant>(kind_);
    }
    template <typename Variant>
    const Variant* get() const {
        return std::get_if<Variant>(&kind_);
    }

    // The status of the local API answer for this error.
    int status() const;
    // The text shown to agents and users.
    std::string message() const;
    HeadError into_head_error() &&;
    // The variant's name with its fields: Api { status: 403, message: "..." },
    // NotFound("..."), Quota.
    std::string debug() const;

    bool operator==(const GError&) const = default;

   private:
    GErrorKind kind_;
};

// A value or a GError.
template <typename T>
class [[nodiscard]] GResult {
   public:
    GResult(GError error) : state_(std::in_place_index<1>, std::move(error)) {}
    template <typename U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, GResult> &&
             !std::is_constructible_v<GError, U&&>) GResult(U&& value)
        : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(state_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(state_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(state_));
    }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const GError& error() const {
        assert(!ok());
        return std::get<1>(state_);
    }
    GError take_error() {
        assert(!ok());
        return std::get<1>(std::move(state_));
    }

   private:
    std::variant<T, GError> state_;
};

// For operations that answer nothing.
struct Done {
    bool operator==(const Done&) const = default;
};
using GStatus = GResult<Done>;

}  // namespace gslides::client
