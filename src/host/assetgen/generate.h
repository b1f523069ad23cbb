// Turns a front-end distribution folder into the C++ source of its asset table.
#pragma once

#include "util/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brindlet::assetgen {

struct GeneratedFile {
    std::string path;       // "/" + the path inside the folder
    std::string content;    // as served
    std::string compressed; // Brotli stream
};

struct PageHashes {
    std::string path;
    std::vector<std::string> hashes;
};

// Everything the table holds, already in slot order.
struct TableModel {
    std::uint64_t files_key = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> file_displacements;
    std::vector<GeneratedFile> files;
    std::vector<std::string> script_hashes; // sorted
    std::uint64_t pages_key = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> page_displacements;
    std::vector<PageHashes> pages;
};

// "'sha256-" + Base64 of the SHA-256 digest + "'".
std::string csp_hash(std::string_view content);

// The hashes of an HTML page's inline scripts (script elements without a src).
std::vector<std::string> inline_script_hashes(std::string_view html);

Result<TableModel> build_model(const std::filesystem::path& dist);
std::string emit_source(const TableModel& model);

} // namespace brindlet::assetgen
