/*
 * Reports the names of entries that change in one folder, using inotify, with an eventfd to end
 * the wait. next blocks in poll on both descriptors and hands out queued names one at a time;
 * read_events fills that queue. stop just writes to the eventfd and leaves the queue and ended_
 * alone, so it can wake a next that is blocked on another thread. Once ended_ is set, next gives
 * out what is still queued and then nullopt.
 */
#include "platform/folder_watch.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace brindlet::platform {
namespace {

// IN_ONLYDIR is a condition, not an event: adding the watch fails if the path is not a folder.
constexpr std::uint32_t kChanges = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

class InotifyWatch final : public FolderWatch {
public:
    // Takes ownership of both descriptors and closes them in the destructor.
    InotifyWatch(int inotify, int wake) : inotify_(inotify), wake_(wake) {}
    ~InotifyWatch() override {
        ::close(inotify_);
        ::close(wake_);
    }
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;

    std::optional<std::string> next() override {
        while (queued_.empty() && !ended_) {
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                ended_ = true;
            } else if (fds[1].revents != 0) {
                // A stop wins over changes that are ready at the same moment; those are not read.
                // The eventfd is not read either, so it stays signalled.
                ended_ = true;
            } else {
                read_events();
            }
        }
        if (queued_.empty())
            return std::nullopt;
        std::string name = std::move(queued_.front());
        queued_.pop_front();
        return name;
    }

    void drain() override {
        read_events();
        queued_.clear();
    }

    void stop() override {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
    }

private:
    // Reads what is there without blocking; the watch ends when the folder's watch is removed.
    void read_events() {
        // The alignment allows the cast to inotify_event below. One event needs at most 16 + 256 =
        // 272 bytes, so a read has room for at least one.
        alignas(inotify_event) std::array<char, 4096> buffer;
        while (true) {
            const ssize_t got = ::read(inotify_, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // EAGAIN just means that the queue is empty for now.
                if (got == 0 || errno != EAGAIN)
                    ended_ = true;
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // The name is padded, and len includes the padding: "a.txt" has len 16, so the
                // step is 16 + 16 = 32 bytes.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW)
                    continue;
                if (event->mask & IN_IGNORED) {
                    ended_ = true;
                    continue;
                }
                // Events without a name concern the folder itself. Repeats are kept, so creating
                // and writing one file can queue its name several times.
                if (event->len > 0)
                    queued_.emplace_back(event->name);
            }
        }
    }

    int inotify_;
    int wake_;
    std::deque<std::string> queued_;
    bool ended_ = false;
};

Error watch_error(int code) {
    return fail(fmt::format("inotify: {}", std::strerror(code)));
}

} // namespace

Result<std::unique_ptr<FolderWatch>> watch_folder(const std::filesystem::path& folder) {
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0)
        return watch_error(errno);
    if (::inotify_add_watch(inotify, folder.c_str(), kChanges) < 0) {
        // Saved first, because close may change errno.
        const int code = errno;
        ::close(inotify);
        return watch_error(code);
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        const int code = errno;
        ::close(inotify);
        return watch_error(code);
    }
    return std::unique_ptr<FolderWatch>(std::make_unique<InotifyWatch>(inotify, wake));
}

} // namespace brindlet::platform
