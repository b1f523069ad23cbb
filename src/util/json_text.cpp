/*
 * Reads JSON text one token per call, checking the grammar as it goes. Control runs from next or
 * the skip methods into advance, which uses expect_ to decide what may come now, while stack_
 * holds the open brackets, so nesting costs no recursion. A token's start is left in offset_, and
 * its content in text_, boolean_ or number_. The content must be used before the next call,
 * because a later string reuses buffer_. The first failure is final: fail records it and later
 * calls keep answering Token::error.
 */
#include "util/json_text.h"

#include "util/hex.h"
#include "util/utf8.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace brindlet::json {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

using util::hex_value;

// from_chars reports overflow and underflow alike; only overflow makes the
// text unusable (a tiny number is simply zero). Decides by the decimal
// magnitude m of the lexeme (value in [10^(m-1), 10^m)): below 1 it cannot
// overflow.
bool magnitude_below_one(std::string_view lexeme) {
    // Relies on number_token having checked the grammar: the lexeme is not empty, and at least one
    // digit follows an exponent mark.
    std::size_t i = lexeme[0] == '-' ? 1 : 0;
    long long int_digits = 0;
    for (; i < lexeme.size() && is_digit(lexeme[i]); ++i)
        if (int_digits > 0 || lexeme[i] != '0')
            ++int_digits;
    long long leading_zeros = 0;
    bool significant = int_digits > 0;
    if (i < lexeme.size() && lexeme[i] == '.') {
        for (++i; i < lexeme.size() && is_digit(lexeme[i]); ++i) {
            // Zeros count only until the first significant digit: 0.001e5 has two, so its
            // magnitude is 5 - 2 = 3, which fits the value 100.
            if (!significant && lexeme[i] == '0')
                ++leading_zeros;
            else
                significant = true;
        }
    }
    // Every digit is zero, so the value is zero whatever the exponent says.
    if (!significant)
        return true;
    long long exponent = 0;
    if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
        ++i;
        bool negative = false;
        if (lexeme[i] == '+' || lexeme[i] == '-')
            negative = lexeme[i++] == '-';
        for (; i < lexeme.size(); ++i)
            if (exponent < 1'000'000'000)
                exponent = exponent * 10 + (lexeme[i] - '0');
        if (negative)
            exponent = -exponent;
    }
    long long magnitude = int_digits > 0 ? int_digits + exponent : exponent - leading_zeros;
    // 1e-400 has magnitude 1 - 400 = -399 and counts as tiny; 1e400 has 401 and does not.
    return magnitude <= 0;
}

} // namespace

Position position_at(std::string_view text, std::size_t offset) {
    Position p{1, 1};
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b == '\n') {
            ++p.line;
            p.column = 1;
        } else if ((b & 0xC0) != 0x80) {
            ++p.column;
        }
    }
    return p;
}

Tokenizer::Tokenizer(std::string_view text) : src_(text) {}

// The prefix makes error_ non-empty whatever the reason, and that is what advance tests. Clearing
// text_ keeps a caller from reading the content of an earlier token.
Token Tokenizer::fail(std::size_t at, std::string_view reason) {
    offset_ = at;
    error_ = "invalid JSON: ";
    error_ += reason;
    pos_ = src_.size();
    stack_.clear();
    expect_ = Expect::after_value;
    text_ = {};
    return Token::error;
}

void Tokenizer::skip_white_space() {
    while (pos_ < src_.size()) {
        char c = src_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return;
        ++pos_;
    }
}

Token Tokenizer::next() {
    return advance(true);
}

// With build false, escapes are checked but not decoded into buffer_; grammar and UTF-8 checks
// stay the same.
Token Tokenizer::advance(bool build) {
    // Must come first: fail leaves an empty stack and the position at the end, which after_value
    // would otherwise report as Token::end.
    if (!error_.empty())
        return Token::error;
    skip_white_space();
    switch (expect_) {
    case Expect::value:
        return value(build);
    // A closing brace is accepted only straight after the opening one. After a comma the state is
    // Expect::key, so {"a":1,} fails with "expected a key".
    case Expect::first_key:
        if (pos_ < src_.size() && src_[pos_] == '}')
            return close('}');
        return key(build);
    case Expect::key:
        return key(build);
    case Expect::first_element:
        if (pos_ < src_.size() && src_[pos_] == ']')
            return close(']');
        return value(build);
    case Expect::after_value:
        return after_value(build);
    }
    return Token::error;
}

// Called only with the matching bracket at pos_ and its container on top of stack_. The closed
// container is itself a finished value of its parent, hence after_value.
Token Tokenizer::close(char bracket) {
    offset_ = pos_++;
    stack_.pop_back();
    expect_ = Expect::after_value;
    return bracket == '}' ? Token::object_end : Token::array_end;
}

Token Tokenizer::after_value(bool build) {
    // The top-level value is complete. Nothing changes at the end of the text, so asking again
    // answers Token::end again.
    if (stack_.empty()) {
        offset_ = pos_;
        if (pos_ == src_.size())
            return Token::end;
        return fail(pos_, "trailing characters");
    }
    if (pos_ == src_.size())
        return fail(pos_, "unexpected end of input");
    char c = src_[pos_];
    char open = stack_.back();
    // A comma is not a token of its own. This goes one call deep at most, since neither new state
    // leads back here.
    if (c == ',') {
        ++pos_;
        expect_ = open == '{' ? Expect::key : Expect::value;
        return advance(build);
    }
    if ((open == '{' && c == '}') || (open == '[' && c == ']'))
        return close(c);
    return fail(pos_, open == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
}

// Answers only once the colon is consumed, so a value must come next. offset_ is set last, to the
// opening quotation mark.
Token Tokenizer::key(bool build) {
    if (pos_ == src_.size())
        return fail(pos_, "unexpected end of input");
    if (src_[pos_] != '"')
        return fail(pos_, "expected a key");
    std::size_t start = pos_;
    if (!scan_string(build))
        return Token::error;
    skip_white_space();
    if (pos_ == src_.size())
        return fail(pos_, "unexpected end of input");
    if (src_[pos_] != ':')
        return fail(pos_, "expected `:`");
    ++pos_;
    offset_ = start;
    expect_ = Expect::value;
    return Token::key;
}

// Containers return directly with their own expect_, while scalars share the ending below.
Token Tokenizer::value(bool build) {
    if (pos_ == src_.size())
        return fail(pos_, "unexpected end of input");
    std::size_t start = pos_;
    char c = src_[pos_];
    Token t;
    switch (c) {
    case '{':
        ++pos_;
        stack_.push_back('{');
        offset_ = start;
        expect_ = Expect::first_key;
        return Token::object_begin;
    case '[':
        ++pos_;
        stack_.push_back('[');
        offset_ = start;
        expect_ = Expect::first_element;
        return Token::array_begin;
    case '"':
        if (!scan_string(build))
            return Token::error;
        t = Token::string;
        break;
    case 't':
        t = literal("true", Token::boolean, true);
        break;
    case 'f':
        t = literal("false", Token::boolean, false);
        break;
    case 'n':
        t = literal("null", Token::null, false);
        break;
    default:
        if (c == '-' || is_digit(c)) {
            t = number_token();
            break;
        }
        return fail(pos_, "expected a value");
    }
    // Leaves before offset_ is overwritten, because fail has set it to the place of the error.
    if (t == Token::error)
        return t;
    offset_ = start;
    expect_ = Expect::after_value;
    return t;
}

// Compares only the word itself. In "truex" the literal is accepted, and the x is refused by
// after_value on the next call.
Token Tokenizer::literal(std::string_view word, Token kind, bool b) {
    if (src_.substr(pos_, word.size()) != word)
        return fail(pos_, "expected a value");
    pos_ += word.size();
    boolean_ = b;
    return kind;
}

// Leaves the lexeme in text_. number_ is set only for a fraction, an exponent or an integer
// outside 64 bits; otherwise it keeps an older value, so check integer_ and read text_.
Token Tokenizer::number_token() {
    std::size_t start = pos_;
    auto digits = [&] {
        std::size_t from = pos_;
        while (pos_ < src_.size() && is_digit(src_[pos_]))
            ++pos_;
        return pos_ > from;
    };
    if (src_[pos_] == '-')
        ++pos_;
    // A leading zero stands alone: 01 yields the number 0, and the next call refuses the 1.
    if (pos_ < src_.size() && src_[pos_] == '0')
        ++pos_;
    else if (!digits())
        return fail(pos_, "invalid number");
    integer_ = true;
    if (pos_ < src_.size() && src_[pos_] == '.') {
        ++pos_;
        integer_ = false;
        if (!digits())
            return fail(pos_, "invalid number");
    }
    if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
        ++pos_;
        integer_ = false;
        if (pos_ < src_.size() && (src_[pos_] == '+' || src_[pos_] == '-'))
            ++pos_;
        if (!digits())
            return fail(pos_, "invalid number");
    }
    text_ = src_.substr(start, pos_ - start);
    // Integers are judged by the reader against their field's width; any
    // number must still fit a double, as every JSON library here needs it to.
    bool fits_64 = true;
    if (integer_) {
        std::int64_t i;
        std::uint64_t u;
        // The signed attempt covers negatives, the unsigned one reaches 18446744073709551615. One
        // more than that fits neither and is read as a double, with integer_ still true.
        fits_64 = std::from_chars(text_.data(), text_.data() + text_.size(), i).ec == std::errc{} ||
                  std::from_chars(text_.data(), text_.data() + text_.size(), u).ec == std::errc{};
    }
    if (!integer_ || !fits_64) {
        double d = 0;
        auto res = std::from_chars(text_.data(), text_.data() + text_.size(), d);
        if (res.ec == std::errc::result_out_of_range) {
            if (!magnitude_below_one(text_))
                return fail(start, "number out of range");
            // Underflow becomes zero and keeps the sign of the lexeme.
            d = text_[0] == '-' ? -0.0 : 0.0;
        }
        number_ = d;
    }
    return Token::number;
}

// Expects pos_ just after the u. A text with fewer than four bytes left is reported as ended,
// before its digits are looked at.
bool Tokenizer::read_hex4(unsigned& out) {
    if (src_.size() - pos_ < 4) {
        fail(src_.size(), "unexpected end of input");
        return false;
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
        int h = hex_value(src_[pos_]);
        if (h < 0) {
            fail(pos_, "invalid escape");
            return false;
        }
        out = out * 16 + static_cast<unsigned>(h);
        ++pos_;
    }
    return true;
}

// Starts on the reverse solidus and, on success, leaves pos_ after the whole escape, which for a
// surrogate pair is twelve bytes.
bool Tokenizer::scan_escape(bool build) {
    std::size_t at = pos_; // the reverse solidus
    ++pos_;
    if (pos_ == src_.size()) {
        fail(pos_, "unexpected end of input");
        return false;
    }
    char c = src_[pos_++];
    char plain;
    switch (c) {
    case '"':
        plain = '"';
        break;
    case '\\':
        plain = '\\';
        break;
    case '/':
        plain = '/';
        break;
    case 'b':
        plain = '\b';
        break;
    case 'f':
        plain = '\f';
        break;
    case 'n':
        plain = '\n';
        break;
    case 'r':
        plain = '\r';
        break;
    case 't':
        plain = '\t';
        break;
    case 'u': {
        unsigned cp;
        if (!read_hex4(cp))
            return false;
        // A low half may only follow a high one, so meeting it first is an error.
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail(at, "lone surrogate");
            return false;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (src_.substr(pos_, 2) != "\\u") {
                fail(at, "lone surrogate");
                return false;
            }
            pos_ += 2;
            if (!read_hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF) {
                fail(at, "lone surrogate");
                return false;
            }
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (build)
            utf8::append(buffer_, cp);
        return true;
    }
    default:
        fail(at, "invalid escape");
        return false;
    }
    if (build)
        buffer_ += plain;
    return true;
}

// Leaves text_ on the unescaped content: a view of the source when the string
// holds no escape, else of buffer_.
bool Tokenizer::scan_string(bool build) {
    ++pos_; // opening quotation mark
    // Start of the stretch not yet copied to buffer_; it moves past each escape.
    std::size_t run = pos_;
    bool escaped = false;
    if (build)
        buffer_.clear();
    while (true) {
        if (pos_ >= src_.size()) {
            fail(src_.size(), "unexpected end of input");
            return false;
        }
        auto b = static_cast<unsigned char>(src_[pos_]);
        if (b == '"')
            break;
        if (b == '\\') {
            // Copies the plain stretch before the escape, so scan_escape appends its character in
            // the right order.
            if (build)
                buffer_.append(src_.substr(run, pos_ - run));
            escaped = true;
            if (!scan_escape(build))
                return false;
            run = pos_;
            continue;
        }
        if (b < 0x20) {
            fail(pos_, "control character in string");
            return false;
        }
        if (b < 0x80) {
            ++pos_;
            continue;
        }
        utf8::Step s = utf8::step(src_, pos_);
        if (!s.valid) {
            fail(pos_, "invalid UTF-8");
            return false;
        }
        pos_ += s.length;
    }
    // Without an escape, run never moved, so the stretch is the whole string and needs no copy.
    if (!escaped) {
        text_ = src_.substr(run, pos_ - run);
    } else {
        if (build)
            buffer_.append(src_.substr(run, pos_ - run));
        // With build false buffer_ was not refilled, so text_ does not hold this string's content.
        text_ = buffer_;
    }
    ++pos_; // closing quotation mark
    return true;
}

// Call it where a value must follow, such as right after a key. A scalar is finished after one
// token; a container is read to its closing bracket.
bool Tokenizer::skip_value() {
    Token t = advance(false);
    if (t == Token::error)
        return false;
    if (t != Token::object_begin && t != Token::array_begin)
        return true;
    return skip_rest();
}

// Assumes the opening token was just taken, hence depth 1. Counting both bracket kinds together is
// enough, because after_value matches each one against stack_. Text that ends too early gives an
// error, so the loop stops.
bool Tokenizer::skip_rest() {
    std::size_t depth = 1;
    while (depth > 0) {
        Token t = advance(false);
        if (t == Token::error)
            return false;
        if (t == Token::object_begin || t == Token::array_begin)
            ++depth;
        else if (t == Token::object_end || t == Token::array_end)
            --depth;
    }
    return true;
}

// Anything but white space after the top-level value makes this false and records the error.
bool Tokenizer::expect_end() {
    return next() == Token::end;
}

} // namespace brindlet::json
