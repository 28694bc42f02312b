// The credential store over the Secret Service, through libsecret.
//
// libsecret's synchronous calls wait on D-Bus with long default time-outs and
// may sit on an unlock prompt for as long as the user ignores it, and GLib
// falls back to autolaunching a bus (which can take seconds and then fail)
// when no session bus address is known. So every step here is first guarded:
// no bus address means no store without touching GLib, and each GLib call
// runs under a deadline that cancels it.
//
// Whether a Secret Service answers is asked on a connection of our own, so
// the answer is about the bus as it is now. The secrets themselves go through
// libsecret on GLib's shared connection. If the session bus restarts while
// the Hub runs, that shared connection stays dead (GLib keeps handing it out
// while libsecret holds it): operations then fail, and the session store falls
// back to its file until the next start.
//
// libsecret and the GLib libraries under it (GIO, GObject, libmount,
// libselinux, libgcrypt ...) are a dozen shared libraries that only the
// keyring needs, so the program does not link them: the first use of the
// store opens libsecret, and every GLib call goes through the table below.
// A machine without it has no keyring, which the session store already
// copes with.
#include "platform/credential_store.h"

#include "core/env.h"
#include "core/loaded_library.h"

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {
namespace {

// The functions used here, each with the type its header declares.
struct GLibCalls {
    decltype(&::g_cancellable_new) cancellable_new = nullptr;
    decltype(&::g_cancellable_cancel) cancellable_cancel = nullptr;
    decltype(&::g_cancellable_is_cancelled) cancellable_is_cancelled = nullptr;
    decltype(&::g_object_unref) object_unref = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
    decltype(&::g_dbus_connection_new_for_address_sync) dbus_connection_new_for_address_sync = nullptr;
    decltype(&::g_dbus_connection_close_sync) dbus_connection_close_sync = nullptr;
    decltype(&::g_dbus_connection_call_sync) dbus_connection_call_sync = nullptr;
    decltype(&::g_dbus_connection_set_exit_on_close) dbus_connection_set_exit_on_close = nullptr;
    decltype(&::g_bus_get_sync) bus_get_sync = nullptr;
    decltype(&::g_variant_new) variant_new = nullptr;
    decltype(&::g_variant_get) variant_get = nullptr;
    decltype(&::g_variant_unref) variant_unref = nullptr;
    decltype(&::g_variant_iter_next) variant_iter_next = nullptr;
    decltype(&::g_variant_iter_free) variant_iter_free = nullptr;
    decltype(&::secret_password_lookup_sync) password_lookup_sync = nullptr;
    decltype(&::secret_password_store_sync) password_store_sync = nullptr;
    decltype(&::secret_password_clear_sync) password_clear_sync = nullptr;
    decltype(&::secret_password_free) password_free = nullptr;
};

core::Result<GLibCalls> open_library() {
    // The soname of the ABI the declarations in <libsecret/secret.h>
    // describe; the GLib functions are found in the libraries it brings.
    auto library = TRY(core::LoadedLibrary::open("libsecret-1.so.0", "the Secret Service library"));
    GLibCalls calls;
    library.bind("g_cancellable_new", calls.cancellable_new);
    library.bind("g_cancellable_cancel", calls.cancellable_cancel);
    library.bind("g_cancellable_is_cancelled", calls.cancellable_is_cancelled);
    library.bind("g_object_unref", calls.object_unref);
    library.bind("g_error_free", calls.error_free);
    library.bind("g_dbus_connection_new_for_address_sync", calls.dbus_connection_new_for_address_sync);
    library.bind("g_dbus_connection_close_sync", calls.dbus_connection_close_sync);
    library.bind("g_dbus_connection_call_sync", calls.dbus_connection_call_sync);
    library.bind("g_dbus_connection_set_exit_on_close", calls.dbus_connection_set_exit_on_close);
    library.bind("g_bus_get_sync", calls.bus_get_sync);
    library.bind("g_variant_new", calls.variant_new);
    library.bind("g_variant_get", calls.variant_get);
    library.bind("g_variant_unref", calls.variant_unref);
    library.bind("g_variant_iter_next", calls.variant_iter_next);
    library.bind("g_variant_iter_free", calls.variant_iter_free);
    library.bind("secret_password_lookup_sync", calls.password_lookup_sync);
    library.bind("secret_password_store_sync", calls.password_store_sync);
    library.bind("secret_password_clear_sync", calls.password_clear_sync);
    library.bind("secret_password_free", calls.password_free);
    TRY(library.complete());
    return calls;
}

// The table, opened on the first call from any thread.
core::Result<const GLibCalls*> glib_calls() {
    static const core::Result<GLibCalls> calls = open_library();
    if (!calls.ok()) return core::fail(calls.error());
    return &calls.value();
}

constexpr const char* kSecretServiceName = "org.freedesktop.secrets";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// The generic schema, matched by attributes only, so an item written by
// another client for the same service and account (secret-tool, a previous
// build) is the same item.
const SecretSchema kSchema = {
    "org.freedesktop.Secret.Generic",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Cancels a GLib call that takes longer than its limit.
class Deadline {
public:
    Deadline(const GLibCalls& glib, std::chrono::milliseconds limit) : glib_(glib), cancellable_(glib.cancellable_new()) {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) glib_.cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        watcher_.join();
        glib_.object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    bool expired() const { return glib_.cancellable_is_cancelled(cancellable_); }
    const GLibCalls& glib() const { return glib_; }

private:
    const GLibCalls& glib_;
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread watcher_;
};

std::string take_error(GError* error, const Deadline& deadline, std::chrono::milliseconds limit) {
    std::string text = deadline.expired() ? fmt::format("the Secret Service did not answer within {} ms", limit.count())
                                          : std::string(error && error->message ? error->message : "unknown error");
    if (error) deadline.glib().error_free(error);
    return text;
}

// The bus address GLib would use, without letting GLib autolaunch one.
std::optional<std::string> session_bus_address() {
    if (auto address = core::env_var_trimmed("DBUS_SESSION_BUS_ADDRESS")) return address;
    if (auto runtime_dir = core::env_var_trimmed("XDG_RUNTIME_DIR")) {
        const std::string socket = *runtime_dir + "/bus";
        struct stat st{};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
    }
    return std::nullopt;
}

// A connection of our own to the session bus, closed when done.
class BusConnection {
public:
    static core::Result<BusConnection> open(const std::string& address, const Deadline& deadline,
                                            std::chrono::milliseconds limit) {
        GError* error = nullptr;
        GDBusConnection* bus = deadline.glib().dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, deadline.cancellable(), &error);
        if (!bus) return core::fail("could not connect to the session bus: {}", take_error(error, deadline, limit));
        return BusConnection(deadline.glib(), bus);
    }

    BusConnection(BusConnection&& other) noexcept : glib_(other.glib_), bus_(std::exchange(other.bus_, nullptr)) {}
    BusConnection& operator=(BusConnection&&) = delete;
    ~BusConnection() {
        if (!bus_) return;
        glib_.dbus_connection_close_sync(bus_, nullptr, nullptr);
        glib_.object_unref(bus_);
    }

    GDBusConnection* get() const { return bus_; }

private:
    BusConnection(const GLibCalls& glib, GDBusConnection* bus) : glib_(glib), bus_(bus) {}
    const GLibCalls& glib_;
    GDBusConnection* bus_;
};

// Asks the bus a question whose answer is one boolean or a list of names.
core::Result<GVariant*> ask_bus(GDBusConnection* bus, const char* method, GVariant* args, const char* reply_type,
                                const Deadline& deadline, std::chrono::milliseconds limit) {
    GError* error = nullptr;
    // What G_VARIANT_TYPE makes of a type string, without its checking
    // call into GLib.
    const auto* type = reinterpret_cast<const GVariantType*>(reply_type);
    GVariant* reply = deadline.glib().dbus_connection_call_sync(bus, kBusName, kBusPath, kBusName, method, args, type,
                                                                G_DBUS_CALL_FLAGS_NONE, static_cast<int>(limit.count()),
                                                                deadline.cancellable(), &error);
    if (!reply) return core::fail("the session bus did not answer: {}", take_error(error, deadline, limit));
    return reply;
}

// Running now, or startable by the bus on demand (a keyring that D-Bus
// activates on first use).
core::Status service_answers(GDBusConnection* bus, const Deadline& deadline, std::chrono::milliseconds limit) {
    const GLibCalls& glib = deadline.glib();
    GVariant* owned =
        TRY(ask_bus(bus, "NameHasOwner", glib.variant_new("(s)", kSecretServiceName), "(b)", deadline, limit));
    gboolean has_owner = FALSE;
    glib.variant_get(owned, "(b)", &has_owner);
    glib.variant_unref(owned);
    if (has_owner) return {};

    GVariant* names = TRY(ask_bus(bus, "ListActivatableNames", nullptr, "(as)", deadline, limit));
    GVariantIter* iter = nullptr;
    glib.variant_get(names, "(as)", &iter);
    bool activatable = false;
    const gchar* name = nullptr;
    while (glib.variant_iter_next(iter, "&s", &name)) {
        if (name && std::strcmp(name, kSecretServiceName) == 0) activatable = true;
    }
    glib.variant_iter_free(iter);
    glib.variant_unref(names);
    if (activatable) return {};
    return core::fail("no Secret Service answers on the session bus");
}

// libsecret works on GLib's shared session-bus connection, which by default
// ends the process when the bus goes away; a lost keyring must cost us the
// keyring only.
core::Status keep_process_when_bus_closes(const Deadline& deadline, std::chrono::milliseconds limit) {
    GError* error = nullptr;
    const GLibCalls& glib = deadline.glib();
    GDBusConnection* bus = glib.bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &error);
    if (!bus) return core::fail("could not connect to the session bus: {}", take_error(error, deadline, limit));
    glib.dbus_connection_set_exit_on_close(bus, FALSE);
    glib.object_unref(bus);
    return {};
}

class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(SecretServiceOptions options) : options_(options) {}

    core::Status probe() override {
        // Checked before libsecret is even opened.
        const auto address = session_bus_address();
        if (!address) return core::fail("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
        const Deadline deadline(*TRY(glib_calls()), options_.probe_timeout);
        const BusConnection bus = TRY(BusConnection::open(*address, deadline, options_.probe_timeout));
        return service_answers(bus.get(), deadline, options_.probe_timeout);
    }

    core::Result<std::optional<std::string>> read(std::string_view service, std::string_view account) override {
        TRY(probe());
        const std::string service_text(service);
        const std::string account_text(account);
        const auto limit = options_.operation_timeout;
        const Deadline deadline(*TRY(glib_calls()), limit);
        TRY(keep_process_when_bus_closes(deadline, limit));
        GError* error = nullptr;
        gchar* secret = deadline.glib().password_lookup_sync(&kSchema, deadline.cancellable(), &error, "service",
                                                    service_text.c_str(), "account", account_text.c_str(), nullptr);
        if (error) return core::fail(take_error(error, deadline, limit));
        if (!secret) return std::optional<std::string>();
        std::optional<std::string> value(secret);
        deadline.glib().password_free(secret);
        return value;
    }

    core::Status write(std::string_view service, std::string_view account, std::string_view secret) override {
        TRY(probe());
        const std::string service_text(service);
        const std::string account_text(account);
        const std::string secret_text(secret);
        const std::string label = fmt::format("{} ({})", service_text, account_text);
        const auto limit = options_.operation_timeout;
        const Deadline deadline(*TRY(glib_calls()), limit);
        TRY(keep_process_when_bus_closes(deadline, limit));
        GError* error = nullptr;
        const gboolean stored = deadline.glib().password_store_sync(
            &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret_text.c_str(), deadline.cancellable(), &error,
            "service", service_text.c_str(), "account", account_text.c_str(), nullptr);
        if (!stored) return core::fail(take_error(error, deadline, limit));
        return {};
    }

    core::Result<bool> remove(std::string_view service, std::string_view account) override {
        TRY(probe());
        const std::string service_text(service);
        const std::string account_text(account);
        const auto limit = options_.operation_timeout;
        const Deadline deadline(*TRY(glib_calls()), limit);
        TRY(keep_process_when_bus_closes(deadline, limit));
        GError* error = nullptr;
        const gboolean removed = deadline.glib().password_clear_sync(&kSchema, deadline.cancellable(), &error, "service",
                                                            service_text.c_str(), "account", account_text.c_str(),
                                                            nullptr);
        if (error) return core::fail(take_error(error, deadline, limit));
        return removed != FALSE;
    }

private:
    SecretServiceOptions options_;
};

}  // namespace

std::shared_ptr<CredentialStore> make_secret_service_store(SecretServiceOptions options) {
    return std::make_shared<SecretServiceStore>(options);
}

}  // namespace platform
