/*
 * Appends JSON to one string while a stack holds a flag per open container, telling whether a
 * comma is due. Every value and key passes through before_value, which writes the separator; a key
 * then sets after_key_ so that its value gets none. The output follows the calls as made, so the
 * caller must pair each begin with its end and write a key before each object member.
 */
#include "util/json_write.h"

#include "util/json_errors.h"
#include "util/utf8.h"

#include <charconv>
#include <cmath>

namespace brindlet::json {

void append_escaped(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    // Bytes that need no change gather between run and i and are copied in one append: for a, LF,
    // b the flushes write a and b around the escape.
    std::size_t run = 0;
    auto flush = [&] {
        out.append(s.substr(run, i - run));
    };
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x80 && b != '"' && b != '\\') {
            ++i;
            continue;
        }
        if (b >= 0x80) {
            utf8::Step st = utf8::step(s, i);
            if (st.valid) {
                i += st.length;
                continue;
            }
            flush();
            out += "\xEF\xBF\xBD";
            i += st.length;
            run = i;
            continue;
        }
        flush();
        switch (b) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
        ++i;
        run = i;
    }
    flush();
    out += '"';
}

void JsonWriter::new_line() {
    out_ += '\n';
    // close pops its flag before calling this, so a closing bracket is indented one level less
    // than the contents.
    out_.append(2 * empty_.size(), ' ');
}

void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (empty_.empty())
        return;
    if (!empty_.back())
        out_ += ',';
    empty_.back() = false;
    if (style_ == Style::indented)
        new_line();
}

void JsonWriter::close(char bracket) {
    // Read before the pop; an empty container stays on one line as {} or [].
    bool was_empty = empty_.back();
    empty_.pop_back();
    if (style_ == Style::indented && !was_empty)
        new_line();
    out_ += bracket;
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    empty_.push_back(true);
}

void JsonWriter::end_object() {
    close('}');
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    empty_.push_back(true);
}

void JsonWriter::end_array() {
    close(']');
}

void JsonWriter::key(std::string_view k) {
    before_value();
    append_escaped(out_, k);
    out_ += style_ == Style::indented ? ": " : ":";
    after_key_ = true;
}

void JsonWriter::string(std::string_view s) {
    before_value();
    append_escaped(out_, s);
}

void JsonWriter::integer(std::int64_t v) {
    before_value();
    // The longest 64-bit values take 20 characters, sign included, so the conversion always fits.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void JsonWriter::unsigned_integer(std::uint64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void JsonWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::number(double v) {
    // null() writes the separator itself, so this must return before before_value runs here.
    if (!std::isfinite(v)) {
        null();
        return;
    }
    before_value();
    out_ += json_errors::format_float(v);
}

} // namespace brindlet::json
