// The one JSON writer of the program: streams compact JSON (or the indented
// form of the accounts file) straight into a string. Strings are escaped the
// same way everywhere; invalid UTF-8 is written as U+FFFD, so writing never
// fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brindlet::json {

class JsonWriter {
public:
    enum class Style { compact, indented };

    explicit JsonWriter(Style style = Style::compact) : style_(style) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void string(std::string_view s);
    void integer(std::int64_t v);
    void unsigned_integer(std::uint64_t v);
    void boolean(bool b);
    void null();
    // Not finite: null.
    void number(double v);

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void before_value();
    void new_line();
    void close(char bracket);

    std::string out_;
    std::vector<bool> empty_; // per open container: nothing written into it yet
    bool after_key_ = false;
    Style style_;
};

// Appends s as a JSON string literal.
void append_escaped(std::string& out, std::string_view s);

} // namespace brindlet::json
