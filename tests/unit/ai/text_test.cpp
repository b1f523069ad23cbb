// The shared text routines, one table per routine.
#include "ai/digest.h"
#include "ai/render.h"
#include "ai/text.h"

#include <gtest/gtest.h>

namespace brindlet::ai {
namespace {

TEST(AiText, ParseAiJson) {
    struct Case {
        const char* text;
        char open, close;
        const char* want; // nullptr: the error
    };
    // The cut runs from the first opening to the last closing character, so the first case keeps "
    // ir dar }" and is not checked as JSON. A closing character that comes before the opening one
    // counts as no match.
    const Case cases[] = {
        {"Štai: {\"a\":1} ir dar } pastaba", '{', '}', "{\"a\":1} ir dar }"},
        {"be objekto", '{', '}', nullptr},
        {"} tada {", '{', '}', nullptr},
        {"", '{', '}', nullptr},
        {"```json\n[1,2]\n```", '[', ']', "[1,2]"},
    };
    for (const auto& c : cases) {
        auto got = parse_ai_json(c.text, c.open, c.close);
        if (c.want)
            EXPECT_EQ(got.value_or(""), c.want) << c.text;
        else
            EXPECT_EQ(got.error(), "AI grąžino netinkamą atsakymą") << c.text;
    }
}

TEST(AiText, TruncateAndBody) {
    // Each "ą" takes two bytes in UTF-8, so this is 1500 characters but 3000 bytes. The limit
    // counts characters: exactly 1500 pass unchanged, and one more brings the cut and the marker.
    std::string exact;
    for (int i = 0; i < 1500; ++i)
        exact += "ą";
    EXPECT_EQ(truncate_chars(exact, 1500), exact);
    EXPECT_EQ(truncate_chars(exact + "ž", 1500), exact + "\n[...sutrumpinta]");
    // Every line is quoted, so cutting the history would leave nothing. In that case the body is
    // returned whole.
    const std::string quoted = "> senas\n> laiškas";
    EXPECT_EQ(ai_body_text(quoted), quoted);
}

TEST(AiText, CutQuotedHistory) {
    struct Case {
        const char* text;
        const char* want;
    };
    // A line starting with > is dropped and reading goes on, which is why "Dar" survives. A reply
    // or forward header, matched without regard to case, ends the text there. When it is the first
    // line, the result is empty.
    const Case cases[] = {
        {"Ačiū\r\n> cituota\r\nDar\r\nON MON, JONAS WROTE:\r\nsenas", "Ačiū\nDar"},
        {"Labas\nJonas rašė:\nsenas", "Labas"},
        {"---------- Forwarded message ---------\nFrom: x", ""},
        {"  Sveiki  \n\n-----Original Message-----\nx", "Sveiki"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut_quoted_history(c.text), c.want) << c.text;
}

TEST(AiText, StripMarkdown) {
    struct Case {
        const char* text;
        const char* want;
    };
    // A list star at the start of a line becomes a dash and loses its indent, but ordinary
    // indented lines keep theirs. Single stars around a word stay, since just the doubled marks
    // are removed.
    const Case cases[] = {
        {"## Antraštė\n  * punktas\n**žodis** ir `kodas`", "Antraštė\n- punktas\nžodis ir kodas"},
        {"  pirma\n  antra", "pirma\n  antra"},
        {"*vienas* ir 1. punktas", "*vienas* ir 1. punktas"},
        {"#\n__x__", "x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_markdown(c.text), c.want) << c.text;
}

TEST(AiText, LinesVisibleAndSamples) {
    records::MessageView m;
    m.thread_id = "t";
    m.from_addr = "f";
    m.to_addr = "a";
    m.subject = "s";
    // Mixes all three line endings. Each becomes a space in the one-line form, and the quoted line
    // disappears.
    m.body_text = "a\r\nb\rc\n> q";
    EXPECT_EQ(thread_lines({m}, 160),
              std::vector<std::string>{"t | Nuo: f | Kam: a | Tema: s | a b c"});

    std::vector<records::MessageView> thread(5);
    // Labels are split at commas and compared exactly. Lower-case "draft" and " DRAFT" with its
    // leading space therefore do not hide a message, which leaves 0, 3 and 4.
    const char* labels[] = {"INBOX,UNREAD", "INBOX,DRAFT", "TRASH", "draft", "INBOX, DRAFT"};
    for (int i = 0; i < 5; ++i) {
        thread[i].id = std::to_string(i);
        thread[i].labels = labels[i];
    }
    auto kept = visible_thread_messages(thread);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].id + kept[1].id + kept[2].id, "034");

    // The first 30 are the same short thank-you and are no use as style samples. The other 10
    // remain, fewer than the 15 asked for, in their original order.
    std::vector<records::MessageView> sent(40);
    for (int i = 0; i < 40; ++i)
        sent[i].body_text =
            i < 30 ? "Ačiū, gavau." : "Laba diena, siunčiu jums dokumentus " + std::to_string(i);
    auto samples = style_samples(sent, 15);
    ASSERT_EQ(samples.size(), 10u);
    EXPECT_EQ(samples[0], "<laiskas>\nLaba diena, siunčiu jums dokumentus 30\n</laiskas>");
}

TEST(AiRender, LabelsLinesAndComposeSplit) {
    struct Case {
        std::int64_t size;
        const char* want;
    };
    // Sizes under a megabyte are rounded down to whole KB but never shown below 1: 1048575 / 1024
    // is just under 1024 and gives 1023. From 1048576 on, one decimal is used, so 2621440 gives
    // 2.5.
    const Case sizes[] = {{0, "f (1 KB)"},
                          {1048575, "f (1023 KB)"},
                          {1048576, "f (1.0 MB)"},
                          {2621440, "f (2.5 MB)"}};
    for (const auto& c : sizes)
        EXPECT_EQ(attachment_label({"a", " f ", "x", c.size, std::nullopt}).value_or(""), c.want);
    // An attachment that carries a value in its last field gets no label at all.
    EXPECT_FALSE(attachment_label({"a", "f", "x", 1, std::string("cid")}));

    struct Split {
        const char* reply;
        const char* subject;
        const char* body;
    };
    // The subject is taken when the reply begins with upper-case TEMA: and has the --- line. If
    // either fails, the whole reply becomes the body, untrimmed, so no text is lost.
    const Split splits[] = {
        {"TEMA:  Susitikimas \n---\n\n Labas \n", "Susitikimas", "Labas"},
        {" TEMA: X\n---\nY", "", " TEMA: X\n---\nY"},
        {"Tema: X\n---\nY", "", "Tema: X\n---\nY"},
        {"TEMA: X", "", "TEMA: X"},
    };
    for (const auto& c : splits) {
        auto got = parse_compose_reply(c.reply);
        EXPECT_EQ(got.subject, c.subject) << c.reply;
        EXPECT_EQ(got.body, c.body) << c.reply;
    }

    std::vector<records::MessageView> twelve(12);
    for (int i = 0; i < 12; ++i)
        twelve[i].subject = "s" + std::to_string(i);
    const std::string rendered = render_thread_for_ai(twelve);
    // The line break in the search text matters: without it, "s1" would also match s10 and s11. Of
    // twelve messages the oldest are left out, and the rest keep their order, s2 before s11.
    EXPECT_EQ(rendered.find("Tema: s1\n"), std::string::npos);
    EXPECT_LT(rendered.find("Tema: s2\n"), rendered.find("Tema: s11\n"));

    accounts::AiConfig config;
    // An empty signature still gives the instruction, with nothing after the colon. The marker
    // value set below switches to a different instruction.
    EXPECT_EQ(auto_signature_instruction(config),
              "Pabaigoje parašyk šį parašą (jei tuščias – tik vardą):\n");
    config.signature = "__AUTO_SIGNATURE__";
    EXPECT_TRUE(auto_signature_instruction(config).starts_with("Parašo ir atsisveikinimo"));
}

TEST(AiDigest, TagsPickTheirThread) {
    const std::vector<std::string> ids{"a", "b", "c"};
    const std::vector<std::string> subjects{"A", "", "C"};
    struct Case {
        const char* tag;
        const char* thread;
    };
    // Tags count from 1, so T3 is ids[2]. Repeated T's, a plus sign, lower case and outer spaces
    // are accepted; zero, a minus, inner spaces and trailing letters are not. The long number is
    // 2^64 + 1, which would wrap to 1 in 64 bits and wrongly pick "a".
    const Case cases[] = {
        {"T3", "c"},  {"t3", "c"}, {" T3 ", "c"},
        {"TT3", "c"}, {"3", "c"},  {"+3", "c"},
        {"T+3", "c"}, {"T2", "b"}, {"T0", ""},
        {"T-1", ""},  {"T", ""},   {"", ""},
        {"T4", ""},   {"X3", ""},  {"T+", ""},
        {"T3a", ""},  {"T 3", ""}, {"T18446744073709551617", ""},
    };
    for (const auto& c : cases) {
        auto row = resolve_digest_item({c.tag, "darbas", " 100 EUR "}, ids, subjects);
        EXPECT_EQ(row.thread_id, c.thread) << c.tag;
        // T2 does find thread b, whose subject is empty, so an empty subject alone does not mean
        // the tag was refused.
        EXPECT_EQ(row.subject, std::string(c.thread) == "c" ? "C" : "") << c.tag;
        // Text and amount are kept even when no thread was found, so a bad tag costs the link and
        // not the item.
        EXPECT_EQ(row.text, "darbas");
        EXPECT_EQ(row.amount, "100 EUR");
    }
}

} // namespace
} // namespace brindlet::ai
