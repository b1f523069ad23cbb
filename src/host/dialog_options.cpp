/*
 * Turns a page's JSON arguments into a typed request for a file dialog, and the paths the user
 * chose back into JSON. Both readers first find the options object, then let small helpers check a
 * key's type and write its value into the request; the first helper in order that failed decides
 * the error the page gets. Absent or null keys leave the request's defaults standing. The same
 * request later goes to dialog_answer, where its multiple and save flags decide the shape of the
 * JSON.
 */
#include "host/dialog_options.h"

#include "util/utf8.h"

#include <cctype>
#include <nlohmann/json.hpp>

namespace brindlet::host {
namespace {

using json = nlohmann::json;

Error invalid(std::string_view command, std::string_view why) {
    return fail("invalid args `options` for command `" + std::string(command) +
                "`: " + std::string(why));
}

// An absent or null key keeps the default, as the page leaves out what it does not set.
const json* optional_key(const json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

Status read_text(const json& options, const char* key, std::string& out, std::string_view command) {
    if (const json* value = optional_key(options, key)) {
        if (!value->is_string())
            return invalid(command, std::string(key) + " is not a string");
        out = value->get<std::string>();
    }
    return {};
}

Status read_flag(const json& options, const char* key, bool& out, std::string_view command) {
    if (const json* value = optional_key(options, key)) {
        if (!value->is_boolean())
            return invalid(command, std::string(key) + " is not a boolean");
        out = value->get<bool>();
    }
    return {};
}

Status read_filters(const json& options, std::vector<DialogFilter>& out, std::string_view command) {
    const json* filters = optional_key(options, "filters");
    if (!filters)
        return {};
    if (!filters->is_array())
        return invalid(command, "filters is not an array");
    // Filters read before a bad one stay in `out`; the callers then return the error and drop the
    // whole request.
    for (const json& filter : *filters) {
        if (!filter.is_object())
            return invalid(command, "a filter is not an object");
        const auto name = filter.find("name");
        if (name == filter.end() || !name->is_string())
            return invalid(command, "a filter has no name");
        const auto extensions = filter.find("extensions");
        if (extensions == filter.end() || !extensions->is_array())
            return invalid(command, "a filter has no extensions");
        DialogFilter read{name->get<std::string>(), {}};
        for (const json& extension : *extensions) {
            if (!extension.is_string())
                return invalid(command, "an extension is not a string");
            read.extensions.push_back(extension.get<std::string>());
        }
        out.push_back(std::move(read));
    }
    return {};
}

Result<const json*> options_of(const json& args, std::string_view command) {
    // find gives end() on a JSON value that is not an object, so such args end in the same error
    // as a missing key. The result points into `args`, which must outlive it.
    const auto options = args.find("options");
    if (options == args.end() || !options->is_object())
        return invalid(command, "expected an object");
    return &*options;
}

} // namespace

Result<FileDialogRequest> read_open_request(const json& args) {
    constexpr std::string_view command = "plugin:dialog|open";
    BRINDLET_TRY_ASSIGN(auto options, options_of(args, command));
    FileDialogRequest request;
    // The list runs the four readers in order before the loop starts, so a bad title does not keep
    // the others from running, but its error is the one returned.
    for (Status read : {read_text(*options, "title", request.title, command),
                        read_flag(*options, "multiple", request.multiple, command),
                        read_flag(*options, "directory", request.directory, command),
                        read_filters(*options, request.filters, command)})
        BRINDLET_TRY(std::move(read));
    return request;
}

Result<FileDialogRequest> read_save_request(const json& args) {
    constexpr std::string_view command = "plugin:dialog|save";
    BRINDLET_TRY_ASSIGN(auto options, options_of(args, command));
    FileDialogRequest request;
    request.save = true;
    for (Status read : {read_text(*options, "title", request.title, command),
                        read_text(*options, "defaultPath", request.default_path, command),
                        read_filters(*options, request.filters, command)})
        BRINDLET_TRY(std::move(read));
    return request;
}

std::string extension_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast to unsigned char keeps isalpha defined for bytes above 0x7F, and the 0x80 limit
        // keeps a locale from taking part of a UTF-8 sequence for a letter. Digits go in as they
        // are: "7z" gives "*.7[zZ]".
        if (std::isalpha(byte) && byte < 0x80) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else {
            // A backslash makes the glob's own signs match literally: "a?" gives "*.[aA]\?".
            if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
                pattern += '\\';
            pattern += c;
        }
    }
    return pattern;
}

Result<std::string> dialog_answer(const FileDialogRequest& request,
                                  const std::vector<std::string>& paths) {
    if (paths.empty())
        return std::string("null");
    // dump() throws on invalid UTF-8, and a file name on Linux may hold arbitrary bytes, so the
    // paths are checked first and one bad path fails the whole answer.
    for (const std::string& path : paths)
        if (!utf8::is_valid(path))
            return fail("path contains invalid UTF-8 characters");
    // A single path chosen with `multiple` set is still an array, ["/a"]; a save ignores
    // `multiple` and gives "/a".
    if (request.multiple && !request.save)
        return json(paths).dump();
    return json(paths.front()).dump();
}

} // namespace brindlet::host
