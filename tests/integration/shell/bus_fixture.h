// Helpers for tests on a private session bus: a python-dbusmock service started by the
// test, its recorded calls, injected signals, and waits on the GLib main loop.
#pragma once

#include <chrono>
#include <functional>
#include <gio/gio.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindlet::testing {

// Iterates the default main context until `done` holds or the wait gives up.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs fn on a thread of its own while the main loop keeps turning, for calls whose answer
// this process itself serves from the main loop.
void off_main(const std::function<void()>& fn);

struct MockCall {
    std::string method;
    GVariant* args = nullptr; // "av", owned
    MockCall() = default;
    MockCall(std::string m, GVariant* a) : method(std::move(m)), args(a) {}
    MockCall(MockCall&& other) noexcept;
    MockCall& operator=(MockCall&&) = delete;
    ~MockCall();
    // The n-th argument, unboxed; owned by the caller.
    GVariant* arg(std::size_t n) const;
    std::string text(std::size_t n) const;
};

// A dbusmock process owning `bus_name`, stopped when this goes.
class Mock {
public:
    // Extra arguments after "/usr/bin/python3 -m dbusmock".
    Mock(std::vector<std::string> args, std::string bus_name, std::string path);
    ~Mock();
    Mock(const Mock&) = delete;
    Mock& operator=(const Mock&) = delete;
    bool ready() const { return ready_; }

    std::vector<MockCall> calls(const std::string& method) const;
    void emit(const std::string& interface, const std::string& name, const std::string& signature,
              GVariant* args) const; // args: a tuple of the signal's values, consumed
    void call_mock(const std::string& method, GVariant* parameters) const;

private:
    GSubprocess* process_ = nullptr;
    std::string bus_name_;
    std::string path_;
    bool ready_ = false;
};

GDBusConnection* session_bus();

// A StatusNotifierWatcher with a host, as a desktop's panel offers; nothing when it did not start.
std::unique_ptr<Mock> tray_watcher();

struct TrayItem {
    std::optional<std::string> label, title, status;
};

// The unread item's properties as `owner` serves them; nothing for each one that cannot be
// read. Read over a connection of its own, off the main thread, since the item may be served
// from this process's main loop.
TrayItem read_tray_item(const std::string& owner);

} // namespace brindlet::testing
