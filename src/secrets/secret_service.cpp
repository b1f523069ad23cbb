/*
 * Stores the sealing key as a base64 password in the desktop's Secret Service, through libsecret.
 * Both lookup and creation start a time limit, then check over a private bus connection that the
 * service is running before libsecret is called. A lookup answers "no key" just when a running
 * service returned nothing and a further search found no locked item. Other doubts become errors,
 * since an empty answer lets Protector create a new key here.
 */
#include "secrets/secret_service.h"

#include "platform/config.h"

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <libsecret/secret.h>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>

namespace brindlet::secrets {

namespace {

const SecretSchema& key_schema() {
    static const SecretSchema schema = [] {
        // Zero-filled, so the attribute after "purpose" has a null name, which ends the list for
        // libsecret.
        SecretSchema s{};
        s.name = platform::kAppId;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "purpose";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return schema;
}

// Store, lookup and search must use the same value, or a stored key would not be found again.
constexpr const char* kPurpose = "secrets-key";

// Cancels the calls made under it once the time limit has passed.
class Deadline {
public:
    // One limit covers all calls made with this cancellable, not each call separately. Once
    // cancelled it stays so, and later calls under it fail at once.
    explicit Deadline(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), watcher_([this, limit] { watch(limit); }) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // The watcher must be told and joined before the cancellable is released, because it may still
    // be about to cancel it.
    ~Deadline() {
        {
            std::lock_guard guard(lock_);
            done_ = true;
        }
        wake_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* cancellable() const { return cancellable_; }

private:
    void watch(std::chrono::milliseconds limit) {
        std::unique_lock guard(lock_);
        // The predicate guards against spurious wake-ups and against done_ being set before the
        // wait begins. False means the limit ran out first.
        if (!wake_.wait_for(guard, limit, [this] { return done_; }))
            g_cancellable_cancel(cancellable_);
    }

    GCancellable* cancellable_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    // Declared last, so the mutex, the condition and the flag exist before the thread starts using
    // them.
    std::thread watcher_;
};

struct ErrorGuard {
    // GLib expects a null error pointer on entry to a call, so a guard serves one failing call.
    GError* error = nullptr;
    ~ErrorGuard() {
        if (error)
            g_error_free(error);
    }
    std::string text() const { return error ? error->message : "Secret Service call failed"; }
};

// GLib's own session-bus lookup, minus autolaunch, which could start a bus of its own.
std::string session_bus_address() {
    // A variable that is set but empty counts as unset, here and below.
    if (const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS"); addr && *addr)
        return addr;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        // With XDG_RUNTIME_DIR=/run/user/1000 the result is "unix:path=/run/user/1000/bus",
        // provided a socket is there.
        if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return "unix:path=" + socket;
    }
    return {};
}

constexpr const char* kServiceName = "org.freedesktop.secrets";

// Asks the bus daemon whether the Secret Service runs; nothing when the call fails.
std::optional<bool> service_running(GDBusConnection* bus, GCancellable* cancellable) {
    ErrorGuard err;
    // The question goes to the bus daemon itself, so asking does not start the service. The -1 is
    // GLib's default timeout; the cancellable can end the call sooner.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kServiceName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable, &err.error);
    if (!reply)
        return std::nullopt;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned == TRUE;
}

// Empty when the service runs; otherwise why it cannot be asked. No bus, a bus that does not
// answer and a bus without the service all leave the key where it may be: only a running
// service can say it holds none.
std::string why_unreachable(GCancellable* cancellable) {
    const std::string address = session_bus_address();
    if (address.empty())
        return "nėra D-Bus sesijos magistralės";
    ErrorGuard err;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr,
                                                                  cancellable, &err.error);
    if (!bus)
        return err.text();
    const std::optional<bool> running = service_running(bus, cancellable);
    // No cancellable is passed, so the connection is closed even when the limit has already
    // passed.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!running)
        return "D-Bus neatsako";
    return *running ? std::string() : std::string("Secret Service neveikia");
}

Error unreachable(std::string_view why) {
    return fail(fmt::format("Secret Service raktinė nepasiekiama: {}", why));
}

// An item that a lookup did not return may still be there, locked: a search that unlocks
// nothing lists it.
bool locked_item_exists(GCancellable* cancellable) {
    ErrorGuard err;
    GList* items = secret_password_search_sync(&key_schema(), SECRET_SEARCH_ALL, cancellable,
                                               &err.error, "purpose", kPurpose, nullptr);
    // A failed search counts as found. Answering false would make find() report that no key exists
    // while a locked one might.
    const bool found = items != nullptr || err.error != nullptr;
    g_list_free_full(items, g_object_unref);
    return found;
}

std::string encode_key(const SecretKey& key) {
    // The length includes the NUL: 32 key bytes give 44 characters, so 45 are reserved and 44
    // kept.
    std::string out(sodium_base64_ENCODED_LEN(key.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), key.data(), key.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1); // the terminating NUL
    return out;
}

std::optional<SecretKey> decode_key(const char* text) {
    SecretKey key{};
    std::size_t len = 0;
    // With no ignored characters and no end pointer, the whole text must be valid base64. The
    // length test then catches a key that is too short, such as 31 bytes, which decodes without an
    // error.
    if (sodium_base642bin(key.data(), key.size(), text, std::char_traits<char>::length(text),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len != key.size())
        return std::nullopt;
    return key;
}

} // namespace

Result<std::optional<SecretKey>> SecretServiceSource::find() {
    Deadline deadline(limit_);
    if (std::string why = why_unreachable(deadline.cancellable()); !why.empty())
        return unreachable(why);
    ErrorGuard err;
    gchar* stored = secret_password_lookup_sync(&key_schema(), deadline.cancellable(), &err.error,
                                                "purpose", kPurpose, nullptr);
    // A null result stands both for a failed call and for no match, so the error has to be tested
    // first.
    if (err.error)
        return unreachable(err.text());
    if (!stored) {
        if (locked_item_exists(deadline.cancellable()))
            return unreachable("raktinė užrakinta");
        return std::optional<SecretKey>{};
    }
    // Decoded before the password is freed, since the text belongs to libsecret's buffer.
    auto key = decode_key(stored);
    secret_password_free(stored);
    // A damaged key is an error, not an empty answer: Protector::create_key passes over a source
    // whose find() fails and so does not store over the item.
    if (!key)
        return unreachable("saugomas raktas pažeistas");
    return std::optional<SecretKey>{*key};
}

Status SecretServiceSource::create(const SecretKey& key) {
    Deadline deadline(limit_);
    if (std::string why = why_unreachable(deadline.cancellable()); !why.empty())
        return unreachable(why);
    std::string text = encode_key(key);
    ErrorGuard err;
    // Storing updates an item with the same attributes, so the caller must look first, as
    // Protector::create_key does right before this call.
    gboolean stored = secret_password_store_sync(
        &key_schema(), SECRET_COLLECTION_DEFAULT, "Brindlet secrets key", text.c_str(),
        deadline.cancellable(), &err.error, "purpose", kPurpose, nullptr);
    // Wiped before the result is tested, so the encoded key is cleared from this buffer on failure
    // too.
    sodium_memzero(text.data(), text.size());
    if (!stored)
        return unreachable(err.text());
    return {};
}

} // namespace brindlet::secrets
