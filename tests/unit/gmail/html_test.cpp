/*
 * Runs the HTML helpers on short literals and compares exact results. Most tests are tables of
 * input and expected output, with the input printed on failure so the row can be told. Offsets are
 * in bytes, and several rows hold Lithuanian letters to check that multi-byte characters stay
 * whole.
 */
#include "gmail/html.h"

#include <gtest/gtest.h>

namespace brindlet::gmail {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(HtmlToPlain, Cases) {
    // An unclosed style element swallows the rest of the input, empty paragraphs collapse to one
    // blank line, and entities are decoded once, so "&amp;lt;" ends as "&lt;" and not "<".
    const Case cases[] = {
        {"<p>one</p>", "one"},
        {"before<style>x{}</style>after", "beforeafter"},
        {"keep<style>p{} <b>rest</b>", "keep"},
        {"a<STYLE\n>x</sTyLe>b", "ab"},
        {"<styles>x</styles>y", "xy"},
        {"<header>kept</header>", "kept"},
        {"a<p></p><p></p><p></p>b", "a\n\nb"},
        {"  one  <br>  two  ", "one\ntwo"},
        {"<pre>x</pre><link>y", "x\ny"},
        {"&amp;lt; &lt;b&gt; &#39;q&#39; &quot;&nbsp;", "&lt; <b> 'q' \""},
        {"text<b unclosed", "text"},
        {"<head><title>t</title></head><body>x</body>", "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(html_to_plain(c.input), c.expected) << c.input;
}

TEST(TextToHtml, Links) {
    const Case cases[] = {
        {"See https://x.lt/a.", "See <a href=\"https://x.lt/a\">https://x.lt/a</a>."},
        {"http://", "http://"},
        {"www.example", "www.example"},
        {"www.x.lt", "<a href=\"https://www.x.lt\">www.x.lt</a>"},
        {"(ona@x.lt)", "(<a href=\"mailto:ona@x.lt\">ona@x.lt</a>)"},
        {"@ona.lt", "@ona.lt"},
        {"ąžuolas@pvz.lt", "<a href=\"mailto:ąžuolas@pvz.lt\">ąžuolas@pvz.lt</a>"},
        {"„https://x.lt“", "„<a href=\"https://x.lt\">https://x.lt</a>“"},
        {"a <b>\n\tc", "a &lt;b&gt;\n\tc"},
        {"x@y.lt.", "<a href=\"mailto:x@y.lt\">x@y.lt</a>."},
        {"a&b@x.lt", "a&amp;b@x.lt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_to_html(c.input), c.expected) << c.input;
}

TEST(FindImgSources, PositionsAndQuotes) {
    std::string html = R"(<p><IMG SRC='Pic.PNG'><img src=bare.png><img data-src="a" src="b"></p>)";
    std::vector<ImgSource> sources = find_img_sources(html);
    // Three img tags give two results because the unquoted src=bare.png is skipped.
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].value, "Pic.PNG");
    EXPECT_EQ(html.substr(sources[0].start, sources[0].end - sources[0].start), "Pic.PNG");
    // data-src= ends in src=, so it is the first match inside the tag.
    EXPECT_EQ(sources[1].value, "a");
    EXPECT_TRUE(find_img_sources("<img src=\"open").empty());
}

TEST(HtmlBodyFragment, StylesAndBody) {
    // The style moves ahead of the body content, while the script and the spaces around the
    // paragraph are dropped.
    EXPECT_EQ(html_body_fragment("<html><head><style>a{}</style><script>x</script></head>"
                                 "<body class=\"b\"> <p>hi</p> </body></html>"),
              "<style>a{}</style><p>hi</p>");
    // Removing head eats an element whose name begins with head.
    EXPECT_EQ(html_body_fragment("<p>a</p><header>b</header><p>c</p>"), "<p>a</p>");
    EXPECT_EQ(html_body_fragment("<HTML lang=lt><b>x</b></HTML>"), "<b>x</b>");
}

TEST(FindIgnoreCase, Boundaries) {
    EXPECT_EQ(find_ignore_case("aBc", "bc", 0), 1u);
    EXPECT_EQ(find_ignore_case("abc", "x", 0), std::nullopt);
    // An empty needle matches at the very end, offset 3 of 3, but a start beyond the end finds
    // nothing.
    EXPECT_EQ(find_ignore_case("abc", "", 3), 3u);
    EXPECT_EQ(find_ignore_case("abc", "a", 4), std::nullopt);
    EXPECT_EQ(find_ignore_case("ąb", "b", 1), std::nullopt); // inside "ą"
}

TEST(CutQuotedOriginal, Cases) {
    // A "From:" line cuts only after a blank line, so the first and last rows keep theirs.
    const Case cases[] = {
        {"From: me\nhello\n\nFrom: you\nold", "From: me\nhello"},
        {"Ačiū\n\n2024-01-02 Jonas RAŠĖ:\n> senas", "Ačiū"},
        {"a\n> quoted\nb", "a\nb"},
        {"top\n-----Original Message-----\nx", "top"},
        {"top\n________________\nx", "top"},
        {"  indented  \n\n\n\nend", "indented\n\nend"},
        {"x\nFrom: y", "x\nFrom: y"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cut_quoted_original(c.input), c.expected) << c.input;
}

TEST(EscapeHtml, RoundTripOfTheSixEntities) {
    EXPECT_EQ(escape_html_text("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;'");
    EXPECT_EQ(unescape_html("&amp;amp;"), "&amp;");
}

} // namespace
} // namespace brindlet::gmail
