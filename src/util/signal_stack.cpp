/*
 * Gives each thread that calls use_signal_stack its own alternate signal stack through a
 * thread_local object, which sets it up on construction and removes it at thread exit.
 */
#include "util/signal_stack.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <sys/mman.h>

namespace brindlet {
namespace {

// The handler formats a time and writes one line; localtime_r alone may take a few pages.
constexpr std::size_t kMinStackBytes = 64 * 1024;

class SignalStack {
public:
    SignalStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        const std::size_t size = std::max(kMinStackBytes, static_cast<std::size_t>(SIGSTKSZ));
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t ours{};
        ours.ss_sp = memory;
        ours.ss_size = size;
        if (sigaltstack(&ours, nullptr) != 0) {
            munmap(memory, size);
            return;
        }
        // Set only once the stack is registered, so the destructor touches nothing when setup
        // stopped early or the thread already had a stack.
        memory_ = memory;
        size_ = size;
    }
    ~SignalStack() {
        if (!memory_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Unregister before unmapping, or the kernel could still deliver a signal onto memory that
        // is gone.
        sigaltstack(&off, nullptr);
        munmap(memory_, size_);
    }
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

private:
    void* memory_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace

void use_signal_stack() {
    thread_local SignalStack stack;
    (void)stack;
}

} // namespace brindlet
