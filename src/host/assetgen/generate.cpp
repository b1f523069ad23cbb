#include "host/assetgen/generate.h"

#include "host/assets/perfect_hash.h"

#include <algorithm>
#include <brotli/encode.h>
#include <fmt/format.h>
#include <fstream>
#include <sodium.h>
#include <sstream>

namespace brindlet::assetgen {
namespace {

namespace fs = std::filesystem;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_script(std::string_view path) {
    return ends_with(path, ".js") || ends_with(path, ".mjs");
}

Result<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

Result<std::string> compress(std::string_view content) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               content.size(), reinterpret_cast<const uint8_t*>(content.data()),
                               &size, reinterpret_cast<uint8_t*>(out.data())))
        return fail("brotli compression failed");
    out.resize(size);
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A C++ string literal holding exactly these bytes.
std::string literal(std::string_view bytes) {
    std::string out = "\"";
    std::size_t line = 0;
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\')
            out += fmt::format("\\{}", static_cast<char>(c));
        else if (c >= 0x20 && c < 0x7f && c != '?')
            out += static_cast<char>(c);
        else
            out += fmt::format("\\{:03o}", c);
        if (++line == 96) {
            out += "\"\n    \"";
            line = 0;
        }
    }
    return out + "\"";
}

template <class T>
std::vector<T> in_slot_order(std::vector<T> items, const assets::PerfectLayout& layout) {
    std::vector<T> ordered;
    for (std::size_t index : layout.order)
        ordered.push_back(std::move(items[index]));
    return ordered;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>>
pairs(const std::vector<assets::Displacement>& displacements) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& d : displacements)
        out.emplace_back(d.m, d.n);
    return out;
}

std::string displacement_array(std::string_view name,
                               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& d) {
    std::string out = fmt::format("constexpr Displacement {}[] = {{", name);
    for (const auto& [m, n] : d)
        out += fmt::format("{{{}u, {}u}}, ", m, n);
    return out + "};\n";
}

} // namespace

std::string csp_hash(std::string_view content) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return fmt::format("'sha256-{}'", b64);
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
    std::vector<std::string> hashes;
    const std::string folded = lower(html);
    std::size_t at = 0;
    while ((at = folded.find("<script", at)) != std::string::npos) {
        const std::size_t open_end = folded.find('>', at);
        if (open_end == std::string::npos)
            break;
        const std::size_t close = folded.find("</script", open_end);
        if (close == std::string::npos)
            break;
        const std::string_view tag = std::string_view(folded).substr(at, open_end - at);
        if (tag.find(" src") == std::string_view::npos && close > open_end + 1)
            hashes.push_back(csp_hash(html.substr(open_end + 1, close - open_end - 1)));
        at = close;
    }
    return hashes;
}

Result<TableModel> build_model(const fs::path& dist) {
    if (sodium_init() < 0)
        return fail("libsodium did not start");
    std::error_code ec;
    if (!fs::is_directory(dist, ec))
        return fail("no front-end build in " + dist.string());
    std::vector<GeneratedFile> files;
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        GeneratedFile file;
        file.path = "/" + fs::relative(it->path(), dist).generic_string();
        auto content = read_file(it->path());
        BRINDLET_TRY(content);
        file.content = std::move(*content);
        files.push_back(std::move(file));
    }
    if (ec)
        return fail("cannot list " + dist.string() + ": " + ec.message());
    std::sort(files.begin(), files.end(),
              [](const GeneratedFile& a, const GeneratedFile& b) { return a.path < b.path; });

    TableModel model;
    std::vector<PageHashes> pages;
    for (GeneratedFile& file : files) {
        auto packed = compress(file.content);
        BRINDLET_TRY(packed);
        file.compressed = std::move(*packed);
        if (is_script(file.path))
            model.script_hashes.push_back(csp_hash(file.content));
        if (ends_with(file.path, ".html"))
            pages.push_back({file.path, inline_script_hashes(file.content)});
    }
    std::sort(model.script_hashes.begin(), model.script_hashes.end());

    std::vector<std::string> file_keys, page_keys;
    for (const auto& f : files)
        file_keys.push_back(f.path);
    for (const auto& p : pages)
        page_keys.push_back(p.path);
    auto file_layout = assets::build_perfect_layout(file_keys);
    auto page_layout = assets::build_perfect_layout(page_keys);
    if (!file_layout || !page_layout)
        return fail("no perfect hash found for the front-end files");
    model.files_key = file_layout->key;
    model.file_displacements = pairs(file_layout->displacements);
    model.files = in_slot_order(std::move(files), *file_layout);
    model.pages_key = page_layout->key;
    model.page_displacements = pairs(page_layout->displacements);
    model.pages = in_slot_order(std::move(pages), *page_layout);
    return model;
}

std::string emit_source(const TableModel& model) {
    std::string out = "// Generated by brindlet_assetgen from the front-end build; do not edit.\n"
                      "#include \"host/assets/embedded.h\"\n\n"
                      "namespace brindlet::assets {\nnamespace {\n\n"
                      "using namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < model.files.size(); ++i)
        out += fmt::format("constexpr std::string_view kStored{} = {}sv;\n", i,
                           literal(model.files[i].compressed));
    out += "\nconstexpr AssetEntry kFiles[] = {\n";
    for (std::size_t i = 0; i < model.files.size(); ++i)
        out += fmt::format("    {{{}sv, kStored{}}},\n", literal(model.files[i].path), i);
    out += "};\n";
    out += displacement_array("kFileDisplacements", model.file_displacements);

    out += "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& h : model.script_hashes)
        out += fmt::format("    {}sv,\n", literal(h));
    out += "};\n";
    for (std::size_t i = 0; i < model.pages.size(); ++i) {
        out += fmt::format("constexpr std::string_view kPageHashes{}[] = {{", i);
        for (const auto& h : model.pages[i].hashes)
            out += fmt::format("{}sv, ", literal(h));
        out += "\"\"sv};\n"; // a trailing sentinel keeps the array non-empty
    }
    out += "constexpr PageHashesEntry kPages[] = {\n";
    for (std::size_t i = 0; i < model.pages.size(); ++i)
        out += fmt::format("    {{{}sv, {{kPageHashes{}, {}}}}},\n", literal(model.pages[i].path),
                           i, model.pages[i].hashes.size());
    out += "};\n";
    out += displacement_array("kPageDisplacements", model.page_displacements);

    out += fmt::format("\nconstexpr AssetTableData kTable{{\n"
                       "    {{{}ULL, kFileDisplacements, kFiles}},\n"
                       "    kScriptHashes,\n"
                       "    {{{}ULL, kPageDisplacements, kPages}},\n"
                       "}};\n\n}} // namespace\n\n"
                       "const AssetTableData& embedded_assets() {{ return kTable; }}\n\n"
                       "}} // namespace brindlet::assets\n",
                       model.files_key, model.pages_key);
    return out;
}

} // namespace brindlet::assetgen
