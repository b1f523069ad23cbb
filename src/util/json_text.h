// A pull tokenizer over JSON text. It checks the grammar as it goes (commas,
// colons, nesting on an explicit stack), unescapes strings, keeps number
// lexemes as written and remembers where each token starts, so strict readers
// can name the line and column of a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::json {

enum class Token : std::uint8_t {
    object_begin,
    object_end,
    array_begin,
    array_end,
    key,
    string,
    number,
    boolean,
    null,
    end,   // only white space remained after the top-level value
    error, // the text is not JSON; see error()
};

struct Position {
    std::size_t line;
    std::size_t column;
};

// Lines count from 1 at each LF; columns count code points from 1.
Position position_at(std::string_view text, std::size_t offset);

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text);

    Token next();

    // Reads the value that comes next and drops it, checking it fully but
    // building nothing. Returns false on malformed text.
    bool skip_value();
    // Same for the rest of the object or array whose opening bracket was the
    // last token read.
    bool skip_rest();
    // After the top-level value: true when only white space is left.
    bool expect_end();

    // Unescaped text of a key or string token, or the lexeme of a number.
    // Valid until the next call.
    std::string_view text() const { return text_; }
    bool boolean() const { return boolean_; }
    bool number_is_integer() const { return integer_; }
    // The value of a number token that has a fraction or an exponent.
    double number_value() const { return number_; }

    // Byte offset of the first character of the last token read (of the
    // fault, after Token::error).
    std::size_t offset() const { return offset_; }
    // "invalid JSON: <reason>" after Token::error.
    const std::string& error() const { return error_; }
    std::string_view source() const { return src_; }

private:
    enum class Expect : std::uint8_t { value, first_key, key, first_element, after_value };

    Token value(bool build);
    Token key(bool build);
    Token after_value(bool build);
    Token close(char bracket);
    Token fail(std::size_t at, std::string_view reason);
    Token number_token();
    Token literal(std::string_view word, Token kind, bool b);
    bool scan_string(bool build);
    bool scan_escape(bool build);
    bool read_hex4(unsigned& out);
    void skip_white_space();
    Token advance(bool build);

    std::string_view src_;
    std::size_t pos_ = 0;
    std::size_t offset_ = 0;
    Expect expect_ = Expect::value;
    std::vector<char> stack_; // '{' or '[' per open container
    std::string_view text_;
    std::string buffer_;
    std::string error_;
    double number_ = 0;
    bool boolean_ = false;
    bool integer_ = false;
};

} // namespace brindlet::json
