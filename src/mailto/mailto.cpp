/*
 * Takes in "mailto" and "brindlet" links and passes them to the front end. Links from on_deep_link
 * and on_second_instance meet in handle_mailto_url, which stores them in a queue and emits an
 * event; take_mailto then empties the queue. The queue has its own mutex, so adding and taking may
 * happen on different threads. Apart from that, register_url_handlers sets the program up as a
 * link handler in the background.
 */
#include "mailto/mailto.h"

#include "log/log.h"
#include "platform/linux/desktop_entry.h"
#include "platform/paths.h"
#include "util/json_write.h"

#include <fmt/format.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

namespace brindlet::mailto {
namespace {

// Guards queue; hold it for every access.
std::mutex queue_lock;
std::vector<std::string> queue;

// The scheme as a URL parser reports it: lower case, or empty when the text has none.
std::string url_scheme(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        char c = url[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits, "+", "-" and "." are allowed only after the first letter. Any other character
        // before the colon means there is no scheme, so "/tmp/a:b" gives an empty result.
        bool allowed =
            letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!allowed)
            return {};
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return scheme;
}

} // namespace

bool is_mailto_link(std::string_view text) {
    constexpr std::string_view prefix = "mailto:";
    // A bare "mailto:" is refused, and the loop below can index the whole prefix.
    if (text.size() <= prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i])
            return false;
    }
    return true;
}

void handle_mailto_url(platform::AppHandle& app, std::string_view link) {
    if (!is_mailto_link(link))
        return;
    platform::focus_main_window(*app.windows);
    // The link itself stays out of the log: it names the user's correspondents.
    applog::log_line("INFO", "mailto link received");
    {
        // The link is queued before the event goes out, so a front end that answers the event with
        // take_mailto finds it. The lock is released before emit.
        std::lock_guard guard(queue_lock);
        queue.emplace_back(link);
    }
    // A link is outside input: a byte that is not UTF-8 is written as U+FFFD, never thrown on.
    std::string payload;
    json::append_escaped(payload, link);
    (void)app.windows->emit("mailto", payload, "main");
}

void on_deep_link(platform::AppHandle& app, const std::string& payload) {
    // With exceptions turned off, malformed JSON gives a discarded value, which fails the array
    // test.
    auto urls = nlohmann::json::parse(payload, nullptr, false);
    if (!urls.is_array())
        return;
    // Checks the whole list before acting, so a single wrong element means that no link is
    // handled.
    for (const auto& url : urls) {
        if (!url.is_string())
            return;
    }
    for (const auto& url : urls) {
        const auto& text = url.get_ref<const std::string&>();
        if (url_scheme(text) == "brindlet")
            platform::focus_main_window(*app.windows);
        else
            handle_mailto_url(app, text);
    }
}

void on_second_instance(platform::AppHandle& app, const std::vector<std::string>& args) {
    if (app.deep_links)
        app.deep_links->handle_cli_args(args);
    std::vector<std::string> links;
    for (const auto& arg : args) {
        if (is_mailto_link(arg))
            links.push_back(arg);
    }
    // handle_mailto_url brings the window forward itself, so this is needed only when there is no
    // mailto link.
    if (links.empty())
        platform::focus_main_window(*app.windows);
    for (const auto& link : links)
        handle_mailto_url(app, link);
}

std::vector<std::string> take_mailto() {
    std::lock_guard guard(queue_lock);
    // Reads and empties the queue under one lock, so a link added meanwhile is neither lost nor
    // returned twice.
    return std::exchange(queue, {});
}

void register_url_handlers(const std::filesystem::path& icon) {
    auto program = platform::linux_desktop::current_executable();
    auto folders = platform::user_folders();
    if (!program || !folders)
        return;
    try {
        // The captures are copies because the detached thread can outlive this call and its
        // locals.
        std::thread([exe = *program, data_home = folders->data_home, icon = icon.string()] {
            Status registered =
                platform::linux_desktop::register_scheme_handler(exe, data_home, icon);
            if (!registered)
                applog::log_line("WARN", fmt::format("desktop entry: {}", registered.error()));
        }).detach();
    } catch (const std::system_error& e) {
        // Only a failure to start the thread ends the process; a failed registration just leaves a
        // warning in the log.
        applog::panic(fmt::format("failed to spawn thread: {}", e.what()));
    }
}

std::vector<std::string> launch_links(const std::vector<std::string>& argv) {
    // Exactly two entries, the program path and one link; with any further argument the result is
    // empty.
    if (argv.size() != 2)
        return {};
    const std::string scheme = url_scheme(argv[1]);
    if (scheme == "mailto" || scheme == "brindlet")
        return {argv[1]};
    return {};
}

} // namespace brindlet::mailto
