// The test host: the real core on the fake platform, its pages served on
// 127.0.0.1, commands and events bridged over HTTP behind a per-run token.
//   testhost --data-dir DIR [--port N] [--token T] [--test-ui DIR]
//            [--unsub-ca FILE] [--unsub-resolve NAME=ADDR]...
#define CPPHTTPLIB_THREAD_POOL_COUNT 32
#include "app/context.h"
#include "app/run.h"
#include "auth/result_page.h"
#include "cmd/dispatch.h"
#include "cmd/send/picked_files.h"
#include "host/assets/embedded.h"
#include "host/assets/serve.h"
#include "host/dialog_options.h"
#include "host/page_bridge.h"
#include "mailto/mailto.h"
#include "platform/fake/fake_framework.h"
#include "platform/linux/restarter.h"
#include "support/unsub_net.h"
#include "testhost/event_hub.h"
#include "update/release_updater.h"
#include "util/http.h"
#include "util/runtime.h"
#include "util/test_env.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <sodium.h>
#include <sstream>
#include <string>

namespace brindlet::testhost {
namespace {

namespace fs = std::filesystem;

// Long enough for any command against the fakes; a hung one is answered instead of holding the
// test's request for good.
constexpr std::chrono::seconds kAnswerLimit{120};

struct Options {
    fs::path data_dir;
    // 0 or less means any free port; the "ready" line tells which one was taken.
    int port = 0;
    std::string token;
    std::optional<fs::path> test_ui;
    // With either, the one-click unsubscribe reaches only these names, trusting this CA.
    std::string unsub_ca;
    std::map<std::string, std::string> unsub_names;
};

// Reads strict flag and value pairs. An unknown flag, or an --unsub-resolve value without "=",
// refuses the whole command line. --unsub-resolve may be repeated; the same name given twice keeps
// the last address.
std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const std::string value = argv[i + 1];
        if (flag == "--data-dir")
            o.data_dir = value;
        else if (flag == "--port") {
            // The whole value must be a number: "80x" stops at the x and is refused.
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), o.port);
            if (error != std::errc() || end != value.data() + value.size())
                return std::nullopt;
        } else if (flag == "--token")
            o.token = value;
        else if (flag == "--test-ui")
            o.test_ui = value;
        else if (flag == "--unsub-ca")
            o.unsub_ca = value;
        else if (auto eq = value.find('='); flag == "--unsub-resolve" && eq != std::string::npos)
            o.unsub_names[value.substr(0, eq)] = value.substr(eq + 1);
        else
            return std::nullopt;
    }
    // With the program name, complete pairs make argc odd: "testhost --data-dir d" is 3. An even
    // count means a last flag without its value, which the loop never looked at.
    if (argc % 2 == 0 || o.data_dir.empty())
        return std::nullopt;
    return o;
}

std::string random_token() {
    unsigned char bytes[16];
    // 16 bytes give 32 hex digits; the buffer has one more for the closing zero. sodium_init must
    // have run first, which serve sees to.
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

bool authorised(const httplib::Request& req, const std::string& token) {
    // The header wins when both are given. The query form is there for requests that cannot set
    // headers, such as a browser's EventSource.
    const std::string given =
        req.has_header("X-Token") ? req.get_header_value("X-Token") : req.get_param_value("token");
    // The sizes must be compared first, because sodium_memcmp reads token.size() bytes from both
    // sides. It takes the same time wherever the first difference is.
    return given.size() == token.size() &&
           sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

void send_asset(httplib::Response& res, const Result<assets::ServedAsset>& served,
                const std::string& origin) {
    res.set_header("Access-Control-Allow-Origin", origin);
    // Any failure, a missing asset included, is answered as 500 with the error text.
    if (!served) {
        res.status = 500;
        res.set_content(served.error(), "text/plain");
        return;
    }
    if (served->csp)
        res.set_header("Content-Security-Policy", *served->csp);
    res.set_content(served->body, served->mime);
}

// The test-only pages come from disk under /test/, with the program's policy.
Result<assets::ServedAsset> serve_test_ui(const fs::path& root, std::string path,
                                          const assets::AssetTable& table) {
    // A path without a dot is taken for a folder: "" becomes "index.html", and both "sub" and
    // "sub/" become "sub/index.html".
    if (path.empty() || path.back() == '/' || path.find('.') == std::string::npos)
        path += path.empty() || path.back() == '/' ? "index.html" : "/index.html";
    const fs::path file = (root / path).lexically_normal();
    // Worked out after normalising, so "a/../../x" shows up as "../x". Whatever begins with ".."
    // is answered as not found.
    const std::string rel = fs::relative(file, root).generic_string();
    if (rel.empty() || rel.rfind("..", 0) == 0)
        return fail("asset not found: " + path);
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail("asset not found: " + path);
    std::ostringstream body;
    body << in.rdbuf();
    assets::ServedAsset served{"/" + rel, body.str(), {}, {}};
    served.mime = assets::mime_type(served.body, path);
    // Only pages carry a policy. Its hashes come from the embedded /index.html, not from the page
    // read from disk.
    if (rel.size() >= 5 && rel.substr(rel.size() - 5) == ".html") {
        const auto hashes = table.page_csp_hashes("/index.html");
        served.csp = assets::page_policy(assets::kContentSecurityPolicy, hashes);
    }
    return served;
}

// The monitor `plugin:window|current_monitor` answers, set by the tests through /test/monitor.
class MonitorAnswer {
public:
    void set(nlohmann::json value) {
        // Requests run on the server's worker threads, so one test's setting can meet another
        // page's question.
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    std::string dump() const {
        std::lock_guard lock(mutex_);
        return value_.dump();
    }

private:
    mutable std::mutex mutex_;
    nlohmann::json value_ = {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080}, {"scale", 1}};
};

void add_window_commands(host::PageBridge& bridge, platform::fake::Recorder& recorder,
                         MonitorAnswer& monitor) {
    for (const char* name :
         {"plugin:window|close", "plugin:window|set_title", "plugin:window|set_badge_count",
          "plugin:window|set_theme", "plugin:window|set_overlay_icon",
          "plugin:window|start_dragging", "plugin:webview|set_webview_zoom",
          "plugin:window|set_size", "plugin:window|set_position"}) {
        // These commands change no window: each is noted with its label and arguments and answered
        // with null. The recorder and the monitor are held by reference and must outlive the
        // bridge.
        bridge.add(name, [&recorder, name](const nlohmann::json& args, const std::string& label,
                                           host::Respond respond) {
            recorder.note(std::string(name) + " " + label + " " + args.dump());
            respond(true, "null");
        });
    }
    bridge.add("plugin:window|theme", [](const nlohmann::json&, const std::string&,
                                         host::Respond respond) { respond(true, "\"light\""); });
    bridge.add("plugin:window|current_monitor",
               [&monitor](const nlohmann::json&, const std::string&, host::Respond respond) {
                   respond(true, monitor.dump());
               });
}

// What the next file dialogs answer, set by the tests: each entry is the paths one dialog
// chooses; an empty entry, or none left, is a cancelled dialog.
class DialogAnswers {
public:
    void push(std::vector<std::string> paths) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(paths));
    }
    std::vector<std::string> next() {
        std::lock_guard lock(mutex_);
        // Answers are used up in the order they were pushed, one per dialog.
        if (queue_.empty())
            return {};
        auto paths = std::move(queue_.front());
        queue_.pop_front();
        return paths;
    }

private:
    std::mutex mutex_;
    std::deque<std::vector<std::string>> queue_;
};

// Each path a dialog answers is recorded as picked, as the real host does.
void add_dialog_commands(host::PageBridge& bridge, platform::fake::FakeFramework& framework,
                         DialogAnswers& answers) {
    platform::fake::Recorder& recorder = framework.recorder();
    using Read = Result<host::FileDialogRequest> (*)(const nlohmann::json&);
    // Open and save share one handler and differ only in the function that reads their arguments.
    for (const auto& [name, read] :
         {std::pair<const char*, Read>{"plugin:dialog|open", host::read_open_request},
          std::pair<const char*, Read>{"plugin:dialog|save", host::read_save_request}}) {
        // The names are captured by initialiser because C++17 lambdas cannot capture structured
        // bindings directly.
        bridge.add(name, [&framework, &recorder, &answers, name = name,
                          read = read](const nlohmann::json& args, const std::string& label,
                                       host::Respond respond) {
            recorder.note(std::string(name) + " " + label + " " + args.dump());
            auto request = read(args);
            // A request that cannot be read leaves the queue alone, so the prepared answer stays
            // for the next valid dialog.
            std::vector<std::string> chosen = request ? answers.next() : std::vector<std::string>();
            // Recorded before the page gets its answer, so a command it sends at once with that
            // path already finds the pick.
            if (request)
                for (const std::string& path : chosen)
                    cmd::send::record_dialog_pick(framework.handle(), path,
                                                  request->save ? "save" : "read");
            auto answer = request ? host::dialog_answer(*request, chosen)
                                  : Result<std::string>(fail(request.error()));
            if (answer)
                respond(true, *answer);
            else
                respond(false, cmd::json_string(answer.error()));
        });
    }
}

// Under the release server override the real updater asks the fake cloud; what it would install
// and its restart are the fakes', so the test host itself is never replaced.
void use_release_updater(platform::fake::FakeFramework& framework, platform::AppHandle& handle) {
    // Without the override the handle keeps the updater it came with.
    if (test_env::remote_base("").empty())
        return;
    const auto program = platform::linux_desktop::executable_path();
    const std::filesystem::path path = program ? *program : std::filesystem::path("testhost");
    // The restart callback holds its own copies of the restarter and the path, so it does not
    // depend on this function's locals when it runs later.
    handle.updater = std::make_shared<update::ReleaseUpdater>(
        update::build_release_config(handle.config->version), http::shared_client(),
        std::make_shared<platform::fake::FakeInstaller>(framework.recorder()),
        [restarter = handle.restarter, path] { restarter->restart(path, {path.string()}); });
}

std::string path_tail(const httplib::Request& req) {
    // Only for routes whose pattern has a capture group: "/invoke/list" matched by "/invoke/(.+)"
    // gives "list".
    return req.matches[1].str();
}

int serve(const Options& options) {
    // Comes first, as the token below may need random bytes from the library.
    if (sodium_init() < 0)
        return 1;
    const std::string token = options.token.empty() ? random_token() : options.token;

    auto paths = std::make_shared<platform::fake::FakePaths>();
    // Data, local data and temporary files all lie under --data-dir, so runs with different
    // folders do not share them.
    paths->data_dir = options.data_dir;
    paths->local_data_dir = options.data_dir / "local";
    paths->temp = options.data_dir / "tmp";
    std::error_code ec;
    fs::create_directories(*paths->temp, ec);
    platform::fake::FakeFramework framework(paths);
    platform::AppHandle& handle = framework.handle(app::generated_context());
    EventHub hub;
    // Kept apart from the wrapper so that the test routes can emit on the fake alone and publish
    // to the streams themselves. Through the wrapper each event would reach the streams twice.
    const std::shared_ptr<platform::WindowsHost> fake_windows = handle.windows;
    // Replaced before setup_app and before the bridge takes handle.windows, so both work with the
    // streaming version.
    handle.windows = std::make_shared<StreamingWindows>(fake_windows, hub);
    use_release_updater(framework, handle);

    Runtime runtime(app::runtime_options());
    app::register_app_commands();
    update::SourceWatch source_watch;
    app::App app{handle, {"testhost"}, runtime, {}, &source_watch};
    // Either option alone is enough to swap in the test network.
    if (!options.unsub_ca.empty() || !options.unsub_names.empty())
        app.one_click = testing::unsub_test_net(options.unsub_ca, options.unsub_names);
    if (Status ready = app::setup_app(app); !ready) {
        std::fprintf(stderr, "testhost: %s\n", ready.error().c_str());
        return 1;
    }

    host::PageBridge bridge(app::invoke);
    host::add_common_commands(bridge, handle.config, handle.windows);
    MonitorAnswer monitor;
    add_window_commands(bridge, framework.recorder(), monitor);
    DialogAnswers dialog_answers;
    add_dialog_commands(bridge, framework, dialog_answers);
    const assets::AssetTable table(assets::embedded_assets());

    httplib::Server server;
    // An answer goes out as two writes (head, body): without this the body waits for the client's
    // delayed acknowledgement of the head, up to 40 ms per command, which the in-process bridge
    // never pays.
    server.set_tcp_nodelay(true);
    // Empty until the port is known. The asset handlers hold it by reference, and no request is
    // handled before it is set below.
    std::string origin;
    // Wraps a handler so that it runs only for requests carrying the token; others get 403 and the
    // handler is not called. The handler is copied in, while the token is referred to and lives as
    // long as serve runs.
    auto guarded = [&](auto handler) {
        return [&, handler](const httplib::Request& req, httplib::Response& res) {
            if (!authorised(req, token)) {
                res.status = 403;
                res.set_content("forbidden", "text/plain");
                return;
            }
            handler(req, res);
        };
    };

    server.Post(
        R"(/invoke/(.+))", guarded([&](const httplib::Request& req, httplib::Response& res) {
            // Shared with the responder: an answer that comes after the time-out is dropped.
            auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
            auto done = answer->get_future();
            // Requests that name no window count as coming from "main".
            const std::string label =
                req.has_param("label") ? req.get_param_value("label") : "main";
            // A command without a body gets an empty object as its arguments. The responder may
            // run on another thread, but only once: a second set_value on the same promise would
            // throw.
            bridge.handle(platform::Invoke{path_tail(req), req.body.empty() ? "{}" : req.body,
                                           label, [answer](bool ok, std::string json) {
                                               answer->set_value({ok, std::move(json)});
                                           }});
            // This worker thread blocks until the answer or the limit. A time-out looks to the
            // page like a failed command: status 400 with a JSON string.
            if (done.wait_for(kAnswerLimit) != std::future_status::ready) {
                res.status = 400;
                res.set_content(cmd::json_string(fmt::format("{} did not answer within {} s",
                                                             path_tail(req), kAnswerLimit.count())),
                                "application/json");
                return;
            }
            auto [ok, json] = done.get();
            // A failed command also answers in JSON; the page tells the two apart by the status.
            res.status = ok ? 200 : 400;
            // The type with its charset is one the server does not compress: Brotli took 80-130 ms
            // over a page of rows, a cost the desktop host's in-process bridge never pays.
            res.set_content(json, "application/json; charset=utf-8");
        }));
    server.Post(R"(/emit/(.+))", guarded([&](const httplib::Request& req, httplib::Response& res) {
                    // A page's own broadcast goes to every stream, the sender's included, and the
                    // fake windows do not record it.
                    hub.publish(path_tail(req), req.body.empty() ? "null" : req.body, std::nullopt);
                    res.set_content("null", "application/json");
                }));
    server.Post(R"(/test/emit/(.+))",
                guarded([&](const httplib::Request& req, httplib::Response& res) {
                    // Without a target the event goes to every stream; with one, to the clients
                    // that joined under that label.
                    std::optional<std::string> target;
                    if (req.has_param("target"))
                        target = req.get_param_value("target");
                    const std::string payload = req.body.empty() ? "null" : req.body;
                    (void)fake_windows->emit(path_tail(req), payload, target);
                    // Answers how many event streams got it, so a test can wait for its pages to
                    // listen.
                    res.set_content(std::to_string(hub.publish(path_tail(req), payload, target)),
                                    "application/json");
                }));
    server.Post("/test/monitor", guarded([&](const httplib::Request& req, httplib::Response& res) {
                    static constexpr const char* keys[] = {"x", "y", "width", "height", "scale"};
                    // Bad JSON gives a discarded value instead of an exception; it is not an
                    // object, so it ends in the 400 below.
                    auto value = nlohmann::json::parse(req.body, nullptr, false);
                    // All five keys must be there as whole numbers: a scale of 1.5 is refused.
                    // Other keys are let through and come back in the answer.
                    const bool whole =
                        value.is_object() &&
                        std::all_of(std::begin(keys), std::end(keys), [&](const char* k) {
                            return value.contains(k) && value[k].is_number_integer();
                        });
                    if (!whole) {
                        res.status = 400;
                        res.set_content("expected {x, y, width, height, scale}", "text/plain");
                        return;
                    }
                    monitor.set(std::move(value));
                    res.set_content("null", "application/json");
                }));
    server.Post("/test/dialog", guarded([&](const httplib::Request& req, httplib::Response& res) {
                    const auto chosen = nlohmann::json::parse(req.body, nullptr, false);
                    // An empty array passes and stands for a cancelled dialog. Bad JSON is not an
                    // array and is refused here too.
                    if (!chosen.is_array() ||
                        !std::all_of(chosen.begin(), chosen.end(),
                                     [](const nlohmann::json& p) { return p.is_string(); })) {
                        res.status = 400;
                        res.set_content("expected an array of paths", "text/plain");
                        return;
                    }
                    dialog_answers.push(chosen.get<std::vector<std::string>>());
                    res.set_content("null", "application/json");
                }));
    // Files dropped on a window, as the desktop host sends them: every path is recorded as picked
    // for reading before the page hears of it, then "enter" and "drop" go to the window.
    server.Post("/test/drop", guarded([&](const httplib::Request& req, httplib::Response& res) {
                    const auto dropped = nlohmann::json::parse(req.body, nullptr, false);
                    if (!dropped.is_array() ||
                        !std::all_of(dropped.begin(), dropped.end(),
                                     [](const nlohmann::json& p) { return p.is_string(); })) {
                        res.status = 400;
                        res.set_content("expected an array of paths", "text/plain");
                        return;
                    }
                    for (const auto& path : dropped)
                        cmd::send::record_dialog_pick(handle, path.get<std::string>(), "read");
                    const std::optional<std::string> target =
                        req.has_param("target") ? std::optional(req.get_param_value("target"))
                                                : std::nullopt;
                    std::size_t reached = 0;
                    for (const char* kind : {"enter", "drop"}) {
                        const std::string payload =
                            nlohmann::json{{"kind", kind}, {"paths", dropped}}.dump();
                        (void)fake_windows->emit("drag-drop", payload, target);
                        // Overwritten, not added up: the answer is the number of streams that got
                        // "drop", so one listening page gives 1, not 2.
                        reached = hub.publish("drag-drop", payload, target);
                    }
                    res.set_content(std::to_string(reached), "application/json");
                }));
    // As a second launch with a link would: queued for take_mailto, then "mailto" to the page.
    server.Post("/test/mailto", guarded([&](const httplib::Request& req, httplib::Response& res) {
                    // The body is the bare link, not JSON.
                    mailto::handle_mailto_url(handle, req.body);
                    res.set_content("null", "application/json");
                }));
    // The browser's page after a sign-in, for the screenshots: ?lang=…&ok=1 or ok=0.
    server.Get(
        "/test/sign-in-page", guarded([&](const httplib::Request& req, httplib::Response& res) {
            const std::string lang = req.get_param_value("lang");
            // Only "0" selects the failure page; leaving the parameter out shows success.
            const bool ok = req.get_param_value("ok") != "0";
            const std::string page =
                ok ? auth::render_sign_in_page(lang, true,
                                               auth::page_text(lang, "Prijungta", "Connected"),
                                               "ona@example.org")
                   : auth::render_failure_page(lang, "Prisijungti nepavyko", "Sign-in failed",
                                               "invalid_grant: Bad Request");
            res.set_content(page, "text/html; charset=utf-8");
        }));
    server.Get("/test/calls", guarded([&](const httplib::Request&, httplib::Response& res) {
                   // Includes the window and dialog commands noted above, since they write to this
                   // same recorder.
                   res.set_content(nlohmann::json(framework.recorder().calls()).dump(),
                                   "application/json");
               }));
    server.Get("/events", guarded([&](const httplib::Request& req, httplib::Response& res) {
                   // Joined before the first byte is sent, so an event published from now on waits
                   // in the queue even if the page has not read anything yet.
                   auto client =
                       hub.join(req.has_param("label") ? req.get_param_value("label") : "main");
                   res.set_header("Cache-Control", "no-store");
                   // The provider is called again and again for as long as the page listens, and
                   // holds one of the server's worker threads meanwhile; this is what the pool
                   // size at the top has to allow for. When the stream ends, the last callback
                   // takes the client out of the hub, so it is no longer counted.
                   res.set_chunked_content_provider(
                       "text/event-stream",
                       [&hub, client, first = true](std::size_t, httplib::DataSink& sink) mutable {
                           if (first) {
                               first = false;
                               // A line that begins with a colon is a comment in an event stream:
                               // it opens the connection but raises no event in the page.
                               const std::string hello = ": connected\n\n";
                               return sink.write(hello.data(), hello.size());
                           }
                           // Waits at most ten seconds, then sends an idle comment, so that a page
                           // that has gone away is noticed by a failing write even when no events
                           // come.
                           auto message = hub.next(*client, std::chrono::seconds(10));
                           // One "data:" line is enough, since the hub's JSON is written without
                           // line breaks and those inside strings are escaped.
                           const std::string chunk =
                               message ? "data: " + *message + "\n\n" : ": idle\n\n";
                           return sink.write(chunk.data(), chunk.size());
                       },
                       [&hub, client](bool) { hub.leave(client); });
               }));
    // Must stay below the other GET routes under /test/: the server takes the first pattern that
    // matches, and this one would swallow /test/calls and /test/sign-in-page.
    if (options.test_ui) {
        server.Get(R"(/test/(.*))", [&](const httplib::Request& req, httplib::Response& res) {
            send_asset(res, serve_test_ui(*options.test_ui, path_tail(req), table), origin);
        });
    }
    // Matches every path, so it has to be registered last.
    server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        send_asset(res, assets::serve_asset(table, assets::request_path(req.path, "")), origin);
    });

    int port = options.port;
    // A port that was asked for and is taken is an error; there is no falling back to a free one,
    // which a caller counting on the number would miss.
    if (port > 0 && !server.bind_to_port("127.0.0.1", port))
        port = -1;
    else if (port <= 0)
        port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "testhost: cannot listen on 127.0.0.1\n");
        return 1;
    }
    // Set after binding, because with port 0 the number is known only now.
    origin = "http://127.0.0.1:" + std::to_string(port);
    // Printed once the socket is bound, so a parent process that waits for this line can connect
    // at once.
    std::printf("ready %s/?token=%s\n", origin.c_str(), token.c_str());
    // Output to a pipe is buffered, and without the flush the waiting parent would not see the
    // line while the server runs.
    std::fflush(stdout);
    // Blocks until the server stops.
    return server.listen_after_bind() ? 0 : 1;
}

} // namespace
} // namespace brindlet::testhost

int main(int argc, char** argv) {
    auto options = brindlet::testhost::parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr,
                     "usage: testhost --data-dir DIR [--port N] [--token T] [--test-ui DIR] "
                     "[--unsub-ca FILE] [--unsub-resolve NAME=ADDR]...\n");
        // 2 marks a wrong command line; a failed start gives 1.
        return 2;
    }
    return brindlet::testhost::serve(*options);
}
