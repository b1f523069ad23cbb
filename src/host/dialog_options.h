// The file dialogs' side of the page bridge that needs no desktop: what a page asks for, read
// from its arguments, and the answer it gets back.
#pragma once

#include "util/result.h"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::host {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    bool multiple = false;  // open only
    bool directory = false; // open only
    // Save only: a folder to start in, or a file whose folder and name are proposed.
    std::string default_path;
    std::vector<DialogFilter> filters;
};

// `args` is the call's arguments object, {"options": {...}}.
Result<FileDialogRequest> read_open_request(const nlohmann::json& args);
Result<FileDialogRequest> read_save_request(const nlohmann::json& args);

// The glob for a filter's extension, in either case: "png" gives "*.[pP][nN][gG]".
std::string extension_pattern(std::string_view extension);

// The answer's JSON: null when nothing was chosen, an array when several files could be
// chosen, else the one path.
Result<std::string> dialog_answer(const FileDialogRequest& request,
                                  const std::vector<std::string>& paths);

} // namespace brindlet::host
