// The command table: every command the front end may call, as data. The
// dispatcher and the argument reader are driven by these rows alone.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace brindlet::cmd {

enum class ArgKind {
    String,
    OptString,
    Integer,
    OptInteger,
    Boolean,
    OptBoolean,
    OptCount,
    Strings,
    Records,
    Record,
    Any,
};

enum class Mode { Sync, Async };

// What the handler gets besides its arguments: the application handle (H) and the AppState (S).
enum class Receives { None, H, S, HS };

struct ArgSpec {
    std::string_view key; // camel case, as the front end sends it
    ArgKind kind = ArgKind::String;
    std::string_view record; // record name of Record / Records
};

inline constexpr std::size_t kMaxArgs = 4;
inline constexpr std::size_t kCommandCount = 151;

struct CommandSpec {
    std::string_view name;
    Mode mode = Mode::Async;
    Receives receives = Receives::None;
    // What the front end's command client sends for an argument its caller leaves out ("" for
    // none).
    std::string_view frontend_defaults;
    std::array<ArgSpec, kMaxArgs> arg_slots{};
    std::size_t arg_count = 0;
    // An async command that waits on the user or a server for minutes: it runs on the
    // blocking pool so it never holds a worker.
    bool blocking = false;

    std::span<const ArgSpec> args() const { return {arg_slots.data(), arg_count}; }
    bool receives_state() const { return receives == Receives::S || receives == Receives::HS; }
    bool receives_app() const { return receives == Receives::H || receives == Receives::HS; }
};

// All commands, sorted by name; a command's index is its handler slot.
std::span<const CommandSpec> command_table();

// Exact, case-sensitive match over the whole name; never allocates.
std::optional<std::size_t> find_command(std::string_view name);

} // namespace brindlet::cmd
