/*
 * Starts the log and makes sure a crash leaves a line in it. Uncaught exceptions pass through
 * on_terminate and fatal signals through on_fatal_signal; both write their line and then hand over
 * to whatever was installed before, so the process still dies in the usual way. The earlier
 * handlers are kept in globals that install_panic_hook fills once and the crash handlers read.
 */
#include "app/applog.h"

#include "app/version.h"
#include "log/log.h"
#include "log/log_detail.h"
#include "shell/scratch.h"
#include "util/cpu_arch.h"
#include "util/signal_stack.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <iterator>
#include <optional>
#include <typeinfo>

namespace brindlet::applog {
namespace {

std::terminate_handler previous_terminate = nullptr;

void on_terminate() {
    std::string message = "terminate called without an active exception";
    // Null when terminate was called with no exception in flight; the default message then stands.
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = fmt::format("terminate called after throwing an instance of '{}': {}",
                                  typeid(e).name(), e.what());
        } catch (...) {
            message = "terminate called after throwing a non-standard exception";
        }
    }
    panic_line(message);
    if (previous_terminate != nullptr)
        previous_terminate();
    // A terminate handler must not return, so abort follows in case the previous one does.
    std::abort();
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// Runs parallel to kFatalSignals: the same index holds the action that was in place before.
struct sigaction previous_actions[std::size(kFatalSignals)];

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    // SIGILL is the one signal of kFatalSignals without its own case; a signal added there needs
    // one here.
    default:
        return "SIGILL";
    }
}

// Only async-signal-safe calls.
void on_fatal_signal(int sig) {
    signal_panic_line(signal_name(sig));
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
        if (kFatalSignals[i] == sig)
            sigaction(sig, &previous_actions[i], nullptr);
    }
    // Raised again under the restored action, so the earlier handler or the default one decides
    // how the process ends.
    raise(sig);
}

// The handler runs on the thread's signal stack: after a stack overflow the thread's own stack
// has no room left. The pool threads make theirs when they start; this is the calling thread's.
void install_panic_hook() {
    previous_terminate = std::set_terminate(on_terminate);
    use_signal_stack();
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND drops this handler on entry, so a second fault inside it cannot loop.
    // SA_NODEFER leaves the signal unblocked, which lets the raise in the handler take effect at
    // once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        sigaction(kFatalSignals[i], &action, &previous_actions[i]);
}

} // namespace

void init_log(const std::filesystem::path& data_dir) {
    // Without a log file the hooks are not installed; the start line is attempted either way.
    if (set_log_file(data_dir))
        install_panic_hook();
    log_line("INFO", fmt::format("{} {} paleista (linux {})", app::kProductName, app::kVersion,
                                 util::kCpuArch));
}

Result<std::string> log_export() {
    const auto* path = log_file();
    BRINDLET_TRY_ASSIGN(auto folder, shell::scratch_dir("brindlet-paste"));
    return detail::export_log(folder,
                              path ? std::optional<std::filesystem::path>(*path) : std::nullopt);
}

} // namespace brindlet::applog
