/*
 * Checks the asset pipeline from hashing to serving. Paths are placed in a perfect-hash table,
 * AssetTable looks them up and unpacks their contents, and serve_asset adds fallbacks, a MIME type
 * and, for pages, a content security policy. The FixtureTable tests compare the embedded table
 * with the files in the fixture folder, so the two must stay in step. OwnedTable gives a model
 * built at run time the same shape as the embedded data, so folders with other contents can be
 * tested too.
 */
#include "host/assetgen/generate.h"
#include "host/assets/asset_table.h"
#include "host/assets/embedded.h"
#include "host/assets/perfect_hash.h"
#include "host/assets/serve.h"
#include "host/assets/siphash.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

namespace brindlet::assets {
namespace {

namespace fs = std::filesystem;

// Writes each word lowest byte first, the order in which the reference vectors are printed: a word
// 0x0102030405060708 becomes 0807060504030201.
std::string hex(const Hash128& h) {
    std::string out;
    for (std::uint64_t word : {h.first, h.second})
        for (int i = 0; i < 8; ++i) {
            // Two hex digits and the terminating zero.
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x",
                          static_cast<unsigned>((word >> (8 * i)) & 0xff));
            out += byte;
        }
    return out;
}

// Binary mode keeps the bytes exact for images. An unreadable file gives an empty string, so the
// mismatch shows up in the caller's comparison.
std::string fixture(const std::string& rel) {
    std::ifstream in(fs::path(BRINDLET_FIXTURE_DIST) / rel, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(SipHash, KnownAnswers) {
    // The reference SipHash-2-4-128 vectors, key 00..0f, messages 00..(n-1).
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    EXPECT_EQ(hex(siphash128(k0, k1, "", 2, 4)), "a3817f04ba25a8e66df67214c7550293");
    // The length is passed because the message starts with a zero byte, where a plain C string
    // would end.
    const std::string fifteen("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e", 15);
    EXPECT_EQ(hex(siphash128(k0, k1, fifteen, 2, 4)), "5493e99933b0a8117e08ec0f97cfc3d9");
    // SipHash-1-3 with the table's key layout (0, key).
    EXPECT_EQ(hex(siphash128(0, 12345, "/index.html")), "1005d0069f86d88a50ae2b18479e168b");
    EXPECT_EQ(hex(siphash128(0, 987654321987ULL, "/assets/index-DTUdihco.css")),
              "5fa7108b4f72bf358728d95e909633a7");
}

TEST(PerfectHash, PlacesEveryKeyInItsOwnSlot) {
    std::vector<std::string> keys;
    for (int i = 0; i < 26; ++i)
        keys.push_back("/assets/file-" + std::to_string(i) + ".js");
    auto layout = build_perfect_layout(keys);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->displacements.size(), 6u);
    std::set<std::size_t> seen;
    for (std::size_t slot = 0; slot < keys.size(); ++slot) {
        // order maps a slot to the index of its key in the input. Looking the key up again through
        // slot_for must lead back to the same slot.
        const std::string& key = keys[layout->order[slot]];
        EXPECT_EQ(slot_for(layout->key, layout->displacements.size(), layout->displacements,
                           keys.size(), key),
                  slot);
        seen.insert(layout->order[slot]);
    }
    // Every index was seen once, so order is a permutation: no key is lost and none is placed
    // twice.
    EXPECT_EQ(seen.size(), keys.size());
    // Equal keys hash alike under any hash key, so no layout can separate them and the builder has
    // to give up.
    EXPECT_FALSE(build_perfect_layout({"/a", "/a"}));
    EXPECT_EQ(build_perfect_layout(keys)->key, layout->key); // the same input, the same table
}

TEST(FixtureTable, RoundTripsEveryFileInSlotOrder) {
    const AssetTable table(embedded_assets());
    const auto entries = table.asset_entries();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& [path, stored] : entries) {
        ASSERT_EQ(path.front(), '/');
        auto content = table.read_asset(path);
        ASSERT_TRUE(content) << path;
        // The leading slash is removed because joining an absolute path to the fixture folder
        // would discard the folder.
        EXPECT_EQ(*content, fixture(std::string(path.substr(1))));
    }
    // Lookup is exact in case and needs the leading slash; the more lenient matching belongs to
    // serve_asset.
    EXPECT_FALSE(table.read_asset("/INDEX.HTML"));
    EXPECT_FALSE(table.read_asset("index.html"));
}

TEST(FixtureTable, PolicyCarriesTheScriptAndInlineHashes) {
    const AssetTable table(embedded_assets());
    const std::string js = fixture("assets/app-Ab12Cd34.js");
    const auto hashes = table.page_csp_hashes("/index.html");
    // The hash of the script file comes first and the page's own inline script second. The policy
    // text depends on this order.
    ASSERT_EQ(hashes.size(), 2u);
    EXPECT_EQ(hashes[0], assetgen::csp_hash(js));
    EXPECT_EQ(hashes[1], assetgen::csp_hash("window.inline = 1;"));
    // A path with no page entry of its own still gets the script file's hash.
    EXPECT_EQ(table.page_csp_hashes("/other.html").size(), 1u);
    EXPECT_EQ(assetgen::csp_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(FixtureTable, ServesWithFallbacks) {
    const AssetTable table(embedded_assets());
    struct Case {
        std::string url, key, mime;
    };
    const std::string origin = "brindlet-app://localhost";
    // The query and fragment are dropped, and %61 is decoded to "a" before lookup. Paths that
    // match no asset, including ones that differ only in case, end at /index.html, so a missing
    // script is answered with HTML.
    for (const Case& c : std::vector<Case>{
             {origin, "/index.html", "text/html"},
             {origin + "/", "/index.html", "text/html"},
             {origin + "/index.html?w=thread&id=t1", "/index.html", "text/html"},
             {origin + "/index.html#top", "/index.html", "text/html"},
             {origin + "/assets/app-Ab12Cd34.js", "/assets/app-Ab12Cd34.js", "text/javascript"},
             {origin + "/assets/%61pp-Ab12Cd34.js", "/assets/app-Ab12Cd34.js", "text/javascript"},
             {origin + "/assets/logo-Zz98Yy76.png", "/assets/logo-Zz98Yy76.png", "image/png"},
             {origin + "/assets/missing.js", "/index.html", "text/html"},
             {origin + "/ASSETS/APP-AB12CD34.JS", "/index.html", "text/html"},
             {origin + "/settings/", "/index.html", "text/html"},
         }) {
        auto served = serve_asset(table, request_path(c.url, origin));
        ASSERT_TRUE(served) << c.url;
        EXPECT_EQ(served->key, c.key) << c.url;
        EXPECT_EQ(served->mime, c.mime) << c.url;
        // Only the page carries a policy; scripts and images have none.
        EXPECT_EQ(served->csp.has_value(), c.key == "/index.html") << c.url;
    }
    auto page = serve_asset(table, "");
    ASSERT_TRUE(page);
    const auto hashes = table.page_csp_hashes("/index.html");
    EXPECT_EQ(*page->csp, "default-src 'self'; img-src 'self' https: data: blob:; "
                          "media-src 'self' blob:; frame-src 'self' blob:; "
                          "upgrade-insecure-requests; style-src 'self' 'unsafe-inline'; "
                          "font-src 'self' data: https:; script-src 'self' " +
                              std::string(hashes[0]) + " " + std::string(hashes[1]));
}

// A table built in memory from a folder, for the cases the fixture cannot show.
struct OwnedTable {
    // Owns the strings that the views below point into, so it is filled first and must not change
    // afterwards. A copy of the struct would still view the original's strings.
    assetgen::TableModel model;
    std::vector<AssetEntry> files;
    std::vector<Displacement> file_disps, page_disps;
    std::vector<std::string_view> scripts;
    std::vector<std::vector<std::string_view>> page_lists;
    std::vector<PageHashesEntry> pages;
    AssetTableData data;

    explicit OwnedTable(assetgen::TableModel m) : model(std::move(m)) {
        for (const auto& f : model.files)
            files.push_back({f.path, f.compressed});
        for (const auto& [a, b] : model.file_displacements)
            file_disps.push_back({a, b});
        for (const auto& [a, b] : model.page_displacements)
            page_disps.push_back({a, b});
        for (const auto& h : model.script_hashes)
            scripts.push_back(h);
        for (const auto& p : model.pages)
            page_lists.emplace_back(p.hashes.begin(), p.hashes.end());
        // pages[i] takes its hashes from page_lists[i], so both loops must follow the order of
        // model.pages.
        for (std::size_t i = 0; i < model.pages.size(); ++i)
            pages.push_back({model.pages[i].path, page_lists[i]});
        // Assembled last, when every list it refers to is complete.
        data = {
            {model.files_key, file_disps, files}, scripts, {model.pages_key, page_disps, pages}};
    }
};

TEST(AssetTable, FailsWithoutAPageAndOnBrokenStreams) {
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("assets-test-" + std::to_string(getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "index.html") << "<p>sub</p>";
    std::ofstream(dir / "guide.html") << "<p>guide</p>";
    // The folder has no index.html at its root, so the final fallback is missing. Both files are
    // already closed, since each stream is a temporary that ends with its statement.
    auto model = assetgen::build_model(dir);
    // The model holds the contents itself, so lookups work after the folder is gone.
    fs::remove_all(dir);
    ASSERT_TRUE(model) << model.error();
    OwnedTable owned(std::move(*model));
    const AssetTable table(owned.data);

    // An extensionless path tries the name with .html, and a folder name finds the index.html
    // inside it.
    EXPECT_EQ(serve_asset(table, "/guide")->key, "/guide.html");
    EXPECT_EQ(serve_asset(table, "/sub")->key, "/sub/index.html");
    auto missing = serve_asset(table, "/nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "asset not found: nothing");

    const std::string stream = owned.model.files[0].compressed;
    EXPECT_TRUE(brotli_decode(stream));
    // A stream short of its last byte must fail as a whole instead of returning the part that was
    // decoded.
    EXPECT_FALSE(brotli_decode(std::string_view(stream).substr(0, stream.size() - 1)));
    EXPECT_FALSE(brotli_decode("not brotli at all"));
    EXPECT_FALSE(brotli_decode(""));
}

TEST(PagePolicy, AddsSelfAndHashesToScriptSrc) {
    const std::vector<std::string_view> hashes{"'sha256-a'", "'sha256-b'"};
    // With no script-src present, one is appended, starting with 'self'.
    EXPECT_EQ(page_policy("default-src 'self'", hashes),
              "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'");
    // An existing script-src keeps its sources and gains 'self' and the hashes in place. Spacing
    // around the semicolons is evened out.
    EXPECT_EQ(page_policy("script-src https://x ;img-src data:", hashes),
              "script-src https://x 'self' 'sha256-a' 'sha256-b'; img-src data:");
    // Without hashes the policy gets no script-src at all.
    EXPECT_EQ(page_policy("default-src 'self'; upgrade-insecure-requests", {}),
              "default-src 'self'; upgrade-insecure-requests");
}

TEST(MimeType, SignatureFirstThenExtension) {
    // The PNG signature outweighs the .js extension.
    EXPECT_EQ(mime_type("\x89PNG\r\n\x1a\nrest", "/x.js"), "image/png");
    EXPECT_EQ(mime_type("wOF2....", "/font"), "font/woff2");
    // Leading spaces are skipped when looking for HTML, so the index page served for a missing
    // script is not labelled JavaScript.
    EXPECT_EQ(mime_type("  <!DOCTYPE html><html>", "/assets/missing.js"), "text/html");
    EXPECT_EQ(mime_type("export {}", "/a.js"), "text/javascript");
    EXPECT_EQ(mime_type(".a{}", "/a.css"), "text/css");
    EXPECT_EQ(mime_type("bytes", "/a.bin"), "application/octet-stream");
    // The explicit length keeps the two zero bytes; content without a known signature still goes
    // by its extension.
    EXPECT_EQ(mime_type(std::string("\0\0", 2), "/a.css"), "text/css");
}

} // namespace
} // namespace brindlet::assets
