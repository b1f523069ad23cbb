/*
 * Routes a page's call by its name: one without the "plugin:" prefix goes to the core handler,
 * while the others pass the permission gate, a lookup among the registered commands and an
 * argument check before their body runs. The respond function travels inside the call, and the
 * branch that ends the call either answers through it or hands it on. Error texts are encoded as
 * JSON strings, so a page decodes a refusal the same way as an answer.
 */
#include "host/page_bridge.h"

#include "cmd/dispatch.h"
#include "host/permissions.h"
#include "util/json_limits.h"

namespace brindlet::host {

// A second add under the same name replaces the first command. Nothing here locks the map, so
// adding must not overlap with handle.
void PageBridge::add(std::string name, FrameworkCommand command) {
    framework_.insert_or_assign(std::move(name), std::move(command));
}

void PageBridge::handle(platform::Invoke call) const {
    if (call.name.rfind("plugin:", 0) != 0) {
        core_(std::move(call));
        return;
    }
    // The gate comes before the lookup, so an ungranted name gets the same refusal whether or not
    // a command is registered under it.
    if (!framework_command_allowed(call.name, call.window)) {
        call.respond(false, cmd::json_string(not_allowed_text(call.name)));
        return;
    }
    auto it = framework_.find(call.name);
    if (it == framework_.end()) {
        call.respond(false, cmd::json_string(cmd::not_found_text(call.name)));
        return;
    }
    auto args = json::parse_bounded(call.args);
    if (args.value.is_discarded() || !args.value.is_object() || !args.too_deep.empty()) {
        call.respond(false, cmd::json_string("invalid args for command " + call.name));
        return;
    }
    // The arguments and the window label live only until this function returns; a command that
    // answers later must copy what it needs of them and keep respond.
    it->second(args.value, call.window, std::move(call.respond));
}

void add_common_commands(PageBridge& bridge, std::shared_ptr<const platform::AppConfig> config,
                         std::shared_ptr<platform::WindowsHost> windows) {
    auto constant = [](std::string json) {
        return [json](const nlohmann::json&, const std::string&, Respond respond) {
            respond(true, json);
        };
    };
    bridge.add("plugin:app|version", constant(cmd::json_string(config->version)));
    bridge.add("plugin:app|name", constant(cmd::json_string(config->product_name)));
    bridge.add("plugin:app|identifier", constant(cmd::json_string(config->identifier)));
    bridge.add("plugin:app|supports_multiple_windows", constant("true"));
    auto emit = [windows](bool targeted) {
        return
            [windows, targeted](const nlohmann::json& args, const std::string&, Respond respond) {
                const auto event = args.find("event");
                const auto target = args.find("target");
                if (event == args.end() || !event->is_string() ||
                    (targeted && (target == args.end() || !target->is_string()))) {
                    respond(false, cmd::json_string("invalid args: missing event"));
                    return;
                }
                // A missing payload is sent as null, and invalid UTF-8 is replaced, where dump
                // would otherwise throw.
                const std::string payload =
                    args.value("payload", nlohmann::json())
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                Status sent = targeted ? windows->emit(event->get<std::string>(), payload,
                                                       target->get<std::string>())
                                       : windows->emit(event->get<std::string>(), payload);
                if (sent)
                    respond(true, cmd::json_null());
                else
                    respond(false, cmd::json_string(sent.error()));
            };
    };
    bridge.add("plugin:event|emit", emit(false));
    bridge.add("plugin:event|emit_to", emit(true));
}

std::string reply_envelope(bool ok, std::string_view json) {
    // The answer is spliced in unescaped, so it must already be valid JSON; an empty one becomes
    // null, as in {"ok":true,"value":null}.
    std::string out = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    out += json.empty() ? std::string_view("null") : json;
    out += '}';
    return out;
}

} // namespace brindlet::host
