/*
 * Checks the conversions on both sides of a file dialog. JSON arguments from a page become a
 * FileDialogRequest, with separate readers for opening and saving; filter extensions become glob
 * patterns; and the chosen paths become the JSON text sent back. Malformed options and paths that
 * cannot be encoded are returned as errors.
 */
#include "host/dialog_options.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace brindlet::host {
namespace {

using json = nlohmann::json;

TEST(DialogOptionsTest, ReadsWhatThePagesSend) {
    auto open = read_open_request(json::parse(R"({"options":{"title":"Pick","multiple":true,
        "directory":false,"filters":[{"name":"Images","extensions":["png","jpg"]}]}})"));
    ASSERT_TRUE(open) << open.error();
    EXPECT_FALSE(open->save);
    EXPECT_EQ(open->title, "Pick");
    EXPECT_TRUE(open->multiple);
    EXPECT_FALSE(open->directory);
    ASSERT_EQ(open->filters.size(), 1u);
    EXPECT_EQ(open->filters[0].name, "Images");
    EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));

    // Left-out and null keys keep the defaults; keys of other platforms are ignored.
    auto bare = read_open_request(json::parse(R"({"options":{"title":null,"recursive":true}})"));
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->title, "");
    EXPECT_FALSE(bare->multiple);
    EXPECT_TRUE(bare->filters.empty());

    auto save = read_save_request(
        json::parse(R"({"options":{"defaultPath":"/tmp/report.txt","multiple":true}})"));
    ASSERT_TRUE(save) << save.error();
    EXPECT_TRUE(save->save);
    EXPECT_EQ(save->default_path, "/tmp/report.txt");
    EXPECT_FALSE(save->multiple) << "a save dialog picks one file";
}

TEST(DialogOptionsTest, RefusesMalformedOptions) {
    // Each entry breaks one rule: options must be an object, title a string, multiple a boolean,
    // and filters an array of objects that have both a name and an array of string extensions.
    for (const char* args : {
             R"({})",
             R"({"options":[]})",
             R"({"options":{"title":3}})",
             R"({"options":{"multiple":"yes"}})",
             R"({"options":{"filters":{"name":"Images"}}})",
             R"({"options":{"filters":["png"]}})",
             R"({"options":{"filters":[{"extensions":["png"]}]}})",
             R"({"options":{"filters":[{"name":"Images"}]}})",
             R"({"options":{"filters":[{"name":"Images","extensions":[1]}]}})",
         }) {
        auto read = read_open_request(json::parse(args));
        ASSERT_FALSE(read) << args;
        // rfind with position 0 tests for a prefix, which leaves the detail after it free to vary
        // by case.
        EXPECT_EQ(read.error().rfind("invalid args `options` for command `plugin:dialog|open`", 0),
                  0u)
            << read.error();
    }
    EXPECT_FALSE(read_save_request(json::parse(R"({"options":{"defaultPath":false}})")));
}

TEST(DialogOptionsTest, ExtensionsMatchInEitherCaseAndLiterally) {
    // Each letter becomes a bracket pair of both cases, so shot.PNG matches as well.
    EXPECT_EQ(extension_pattern("png"), "*.[pP][nN][gG]");
    EXPECT_EQ(extension_pattern("JPEG"), "*.[jJ][pP][eE][gG]");
    EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
    // Glob characters in the extension get a backslash and stand for themselves; only the brackets
    // around letters keep their special meaning.
    EXPECT_EQ(extension_pattern("a*[b]?\\"), "*.[aA]\\*\\[[bB]\\]\\?\\\\");
    // Letters outside ASCII are copied unchanged and so match only in the case given.
    EXPECT_EQ(extension_pattern("ž"), "*.ž");
}

TEST(DialogOptionsTest, AnswersInTheFormThePageExpects) {
    FileDialogRequest single;
    FileDialogRequest several;
    several.multiple = true;
    FileDialogRequest save;
    save.save = true;
    // Set on purpose: save must win over multiple, so the answer below is a bare string and not an
    // array.
    save.multiple = true;
    const std::vector<std::string> one{"/home/u/shot.png"};
    const std::vector<std::string> two{"/home/u/a.png", "/home/u/b \"c\".png"};
    struct Case {
        // The references point to the locals above, which outlive the cases.
        const FileDialogRequest& request;
        const std::vector<std::string> paths;
        const char* answer;
    };
    // No chosen path gives null for every kind of request, even for several, where an empty array
    // might be expected. The request decides the shape, not the count: one path for several is
    // still an array.
    for (const Case& c : std::vector<Case>{
             {single, {}, "null"},
             {several, {}, "null"},
             {save, {}, "null"},
             {single, one, R"("/home/u/shot.png")"},
             {several, one, R"(["/home/u/shot.png"])"},
             {several, two, R"(["/home/u/a.png","/home/u/b \"c\".png"])"},
             {save, one, R"("/home/u/shot.png")"},
         }) {
        auto answer = dialog_answer(c.request, c.paths);
        ASSERT_TRUE(answer) << answer.error();
        // Compared as text, so spacing and the escaped quotes in the file name count too.
        EXPECT_EQ(*answer, c.answer);
    }
    // A name JSON cannot carry is refused rather than answered as another file's name.
    EXPECT_FALSE(dialog_answer(several, {"/home/u/a.png", "/home/u/\xff.png"}));
}

} // namespace
} // namespace brindlet::host
