/*
 * Runs python-dbusmock as a child process and talks to it over the session bus, while waits keep
 * the default GLib main context turning. A Mock is usable once its bus name has an owner; after
 * that its methods are blocking calls on one shared connection. The tray watcher is such a Mock
 * with a method and properties added. Reading a tray item instead uses a worker thread with its
 * own connection, so that this process can answer the call from its main loop. Failed bus calls
 * show up as empty results or a line on stderr, not as exceptions.
 */
#include "bus_fixture.h"

#include <atomic>
#include <csignal>
#include <thread>

namespace brindlet::testing {

// The condition is tested before the clock, so one that already holds succeeds even with a zero
// limit. The limit is checked only between rounds: a slow done or a slow source can overrun it.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Waits for a source at most briefly, so the deadline is seen.
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

// Pumps until the worker reports the end of fn, then joins. The join comes before the return in
// every case, so fn may capture the caller's locals by reference.
void off_main(const std::function<void()>& fn) {
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        fn();
        finished = true;
        g_main_context_wakeup(nullptr);
    });
    pump_until([&] { return finished.load(); }, std::chrono::seconds(60));
    worker.join();
}

GDBusConnection* session_bus() {
    // Connects on the first call and keeps the result for the life of the process, a null from a
    // failed connection included. Callers borrow the pointer and must not unref it.
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// Clearing the source leaves one owner, so the destructor of the moved-from object does not unref
// args again. The vector in Mock::calls relies on this move when it grows.
MockCall::MockCall(MockCall&& other) noexcept : method(std::move(other.method)), args(other.args) {
    other.args = nullptr;
}

MockCall::~MockCall() {
    if (args)
        g_variant_unref(args);
}

// Elements of an "av" are boxes of type "v", so two steps lead to the value. Each step returns a
// reference of its own, which is why the box can be released before the value is returned. n must
// be below the number of arguments.
GVariant* MockCall::arg(std::size_t n) const {
    GVariant* boxed = g_variant_get_child_value(args, n);
    GVariant* value = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    return value;
}

// An argument of another type reads as an empty string, so it can't be told from an argument that
// is empty.
std::string MockCall::text(std::size_t n) const {
    GVariant* value = arg(n);
    std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                          ? g_variant_get_string(value, nullptr)
                          : "";
    g_variant_unref(value);
    return out;
}

namespace {

// Asks the bus daemon, not the mock, so it works before the mock is up. A failed or timed-out call
// counts as no owner, and the polling constructor simply asks again.
bool has_owner(const std::string& name) {
    GVariant* reply = g_dbus_connection_call_sync(
        session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

} // namespace

// Blocks until the name is owned or 20 seconds have passed. If the process can't be started or the
// name doesn't appear, ready() stays false and nothing is thrown.
Mock::Mock(std::vector<std::string> args, std::string bus_name, std::string path)
    : bus_name_(std::move(bus_name)), path_(std::move(path)) {
    // argv only borrows the strings in args, which live until the constructor ends. The null at
    // the end is what g_subprocess_newv stops at.
    std::vector<const char*> argv{"/usr/bin/python3", "-m", "dbusmock"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_SILENCE, &error);
    if (!process_) {
        g_printerr("dbusmock: %s\n", error->message);
        g_error_free(error);
        return;
    }
    ready_ = pump_until([this] { return has_owner(bus_name_); }, std::chrono::seconds(20));
}

Mock::~Mock() {
    if (!process_)
        return;
    g_subprocess_send_signal(process_, SIGTERM);
    // Waiting after the signal means the child has exited, and is reaped, before the destructor
    // returns.
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
}

// The reply is one array of entries made of a timestamp, the method name and the boxed arguments.
// A failed call and a method nobody called both give an empty vector.
std::vector<MockCall> Mock::calls(const std::string& method) const {
    std::vector<MockCall> out;
    GVariant* reply = g_dbus_connection_call_sync(
        session_bus(), bus_name_.c_str(), path_.c_str(), "org.freedesktop.DBus.Mock", "GetCalls",
        nullptr, G_VARIANT_TYPE("(a(tsav))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply)
        return out;
    GVariant* list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
        GVariant* entry = g_variant_get_child_value(list, i);
        GVariant* name = g_variant_get_child_value(entry, 1);
        // The reference to child 2 passes to the new MockCall, so it is not released here as name
        // and entry are.
        if (method == g_variant_get_string(name, nullptr))
            out.emplace_back(method, g_variant_get_child_value(entry, 2));
        g_variant_unref(name);
        g_variant_unref(entry);
    }
    g_variant_unref(list);
    g_variant_unref(reply);
    return out;
}

// EmitSignal wants the values as an array of variants, so the tuple is taken apart and each child
// boxed: ("a", 1) becomes [<"a">, <1>].
void Mock::emit(const std::string& interface, const std::string& name, const std::string& signature,
                GVariant* args) const {
    GVariantBuilder boxed;
    g_variant_builder_init(&boxed, G_VARIANT_TYPE("av"));
    // A value fresh from g_variant_new is floating. Sinking it takes it over, and the unref after
    // the loop then frees it.
    g_variant_ref_sink(args);
    for (gsize i = 0; i < g_variant_n_children(args); ++i) {
        GVariant* value = g_variant_get_child_value(args, i);
        g_variant_builder_add(&boxed, "v", value);
        g_variant_unref(value);
    }
    g_variant_unref(args);
    call_mock("EmitSignal",
              g_variant_new("(sssav)", interface.c_str(), name.c_str(), signature.c_str(), &boxed));
}

// Takes over floating parameters through the call. Errors are printed and not returned, so a test
// notices them only by what is missing later.
void Mock::call_mock(const std::string& method, GVariant* parameters) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        session_bus(), bus_name_.c_str(), path_.c_str(), "org.freedesktop.DBus.Mock",
        method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply)
        g_variant_unref(reply);
    if (error) {
        g_printerr("dbusmock %s: %s\n", method.c_str(), error->message);
        g_error_free(error);
    }
}

// Members are added only once the mock owns its name, since each addition is itself a call to it.
std::unique_ptr<Mock> tray_watcher() {
    auto watcher = std::make_unique<Mock>(
        std::vector<std::string>{"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher"},
        "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher");
    if (!watcher->ready())
        return nullptr;
    watcher->call_mock("AddMethod",
                       g_variant_new("(sssss)", "", "RegisterStatusNotifierItem", "s", "", ""));
    watcher->call_mock("AddProperty", g_variant_new("(ssv)", "", "IsStatusNotifierHostRegistered",
                                                    g_variant_new_boolean(TRUE)));
    watcher->call_mock("AddProperty",
                       g_variant_new("(ssv)", "", "ProtocolVersion", g_variant_new_int32(0)));
    return watcher;
}

TrayItem read_tray_item(const std::string& owner) {
    constexpr const char* kItemPath = "/org/ayatana/NotificationItem/unread";
    TrayItem item;
    off_main([&] {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // The message bus flag makes GIO say Hello to the daemon, which assigns the connection the
        // unique name that replies are sent to.
        GDBusConnection* own = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        g_free(address);
        if (!own)
            return;
        // A failed call gives nullopt, while a property that isn't a string gives an empty text.
        auto get = [&](const char* name) -> std::optional<std::string> {
            GVariant* reply = g_dbus_connection_call_sync(
                own, owner.c_str(), kItemPath, "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (!reply)
                return std::nullopt;
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                                   ? g_variant_get_string(value, nullptr)
                                   : "";
            g_variant_unref(value);
            g_variant_unref(reply);
            return text;
        };
        // The worker writes item and off_main joins it, so the value is complete when read below.
        // Without a connection all three fields stay unset.
        item = {get("XAyatanaLabel"), get("Title"), get("Status")};
        g_object_unref(own);
    });
    return item;
}

} // namespace brindlet::testing
