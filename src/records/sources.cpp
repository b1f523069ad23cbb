/*
 * Reads JSON piece by piece from two sources: text, tokenised on the way, and a parsed nlohmann
 * tree. In both, the caller peeks at a value's kind, then takes or skips it, and walks containers
 * with next_key and next_element. TextSource holds one token, marked by `pending_`, and remembers
 * offsets so that an error can point at a value, key or closing bracket. ValueSource holds a
 * current node and a stack of iterators.
 */
#include "records/sources.h"

#include "util/json_errors.h"

#include <charconv>
#include <fmt/format.h>

namespace brindlet::records {

namespace je = brindlet::json_errors;
using json::Token;

namespace {

// Succeeds only if the whole lexeme is used and fits: "1.5" stops at the dot, and "-1" is refused
// for an unsigned type.
template <class I> bool parse(std::string_view lexeme, I& out) {
    auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), out);
    return r.ec == std::errc{} && r.ptr == lexeme.data() + lexeme.size();
}

std::string integer_lexeme(std::string_view lexeme) {
    return fmt::format("integer `{}`", lexeme);
}

Kind kind_of(const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
    case T::boolean:
        return Kind::boolean;
    case T::number_integer:
    case T::number_unsigned:
        return Kind::integer;
    case T::number_float:
        return Kind::floating;
    case T::string:
        return Kind::string;
    case T::array:
        return Kind::array;
    case T::object:
        return Kind::object;
    default:
        return Kind::null;
    }
}

} // namespace

// Building an error also moves `error_offset_`, so build one only to return it.
Error TextSource::at(std::size_t offset, std::string detail) {
    error_offset_ = offset;
    return Error{std::move(detail)};
}

Error TextSource::syntax_error() {
    return at(tok_.offset(), tok_.error());
}

// Does nothing while a token is pending, so repeated peeks see the same value until it is taken or
// skipped.
Status TextSource::pull() {
    if (pending_)
        return {};
    token_ = tok_.next();
    if (token_ == Token::error)
        return syntax_error();
    pending_ = true;
    value_offset_ = tok_.offset();
    return {};
}

Status TextSource::peek(Kind& kind) {
    BRINDLET_TRY(pull());
    switch (token_) {
    case Token::object_begin:
        kind = Kind::object;
        break;
    case Token::array_begin:
        kind = Kind::array;
        break;
    case Token::string:
        kind = Kind::string;
        break;
    case Token::number:
        kind = tok_.number_is_integer() ? Kind::integer : Kind::floating;
        break;
    case Token::boolean:
        kind = Kind::boolean;
        break;
    default:
        kind = Kind::null;
        break;
    }
    return {};
}

std::string TextSource::unexpected_here() const {
    switch (token_) {
    case Token::object_begin:
        return "map";
    case Token::array_begin:
        return "sequence";
    case Token::string:
        return je::unexpected_string(tok_.text());
    case Token::boolean:
        return je::unexpected_bool(tok_.boolean());
    case Token::number: {
        if (!tok_.number_is_integer())
            return je::unexpected_float(tok_.number_value());
        // Signed is tried first: 9223372036854775807 is reported as signed, and one more no longer
        // fits and is reported as unsigned.
        std::int64_t i;
        std::uint64_t u;
        if (parse(tok_.text(), i))
            return je::unexpected_signed(i);
        if (parse(tok_.text(), u))
            return je::unexpected_unsigned(u);
        // Beyond 64 bits a number is a double, as for a parsed value.
        return je::unexpected_float(tok_.number_value());
    }
    default:
        return "null";
    }
}

Error TextSource::type_error(std::string_view expected) {
    return at(value_offset_, je::invalid_type(std::string_view(unexpected_here()), expected));
}

Error TextSource::value_error(std::string detail) {
    return at(value_offset_, std::move(detail));
}

Error TextSource::range_error(std::string unexpected, std::string_view expected) {
    return at(value_offset_, je::invalid_value(std::string_view(unexpected), expected));
}

// Does not check the token, so the caller must have peeked and found a string.
std::string_view TextSource::take_string() {
    pending_ = false;
    return tok_.text();
}

bool TextSource::take_bool() {
    pending_ = false;
    return tok_.boolean();
}

Status TextSource::take_integer(std::int64_t min, std::uint64_t max, std::string_view expected,
                                Integer& out) {
    Kind k;
    BRINDLET_TRY(peek(k));
    if (k != Kind::integer)
        return type_error(expected);
    std::string_view lexeme = tok_.text();
    out.negative = lexeme[0] == '-';
    // Only the member for the sign is filled, so readers of `out` look at `negative` first.
    bool fits = out.negative ? parse(lexeme, out.below_zero) : parse(lexeme, out.value);
    if (!fits)
        return range_error(integer_lexeme(lexeme), expected);
    if (out.negative && out.below_zero < min)
        return range_error(je::unexpected_signed(out.below_zero), expected);
    // With a maximum of 65535, 70000 parses into 64 bits but is refused here.
    if (!out.negative && out.value > max)
        return range_error(je::unexpected_unsigned(out.value), expected);
    pending_ = false;
    return {};
}

// Bypasses pull(), so the previous value must be taken or skipped first; a token still pending
// would be overwritten by the next one.
Status TextSource::next_key(bool& more, std::string_view& key) {
    Token t = tok_.next();
    if (t == Token::error)
        return syntax_error();
    if (t == Token::object_end) {
        close_offset_ = tok_.offset();
        more = false;
        return {};
    }
    key_offset_ = tok_.offset();
    key = tok_.text();
    more = true;
    return {};
}

Status TextSource::next_element(bool& more) {
    // Pulling leaves the element's first token pending for the next peek; only a closing bracket
    // is consumed here.
    BRINDLET_TRY(pull());
    if (token_ == Token::array_end) {
        pending_ = false;
        close_offset_ = tok_.offset();
        more = false;
        return {};
    }
    more = true;
    return {};
}

Status TextSource::skip() {
    bool ok;
    if (pending_) {
        pending_ = false;
        // A pending scalar is already read in full, but of an object or array only the opening
        // bracket is, so the rest must be skipped.
        ok = (token_ != Token::object_begin && token_ != Token::array_begin) || tok_.skip_rest();
    } else {
        ok = tok_.skip_value();
    }
    if (!ok)
        return syntax_error();
    return {};
}

Error TextSource::key_error(std::string detail) {
    return at(key_offset_, std::move(detail));
}

Error TextSource::close_error(std::string detail) {
    return at(close_offset_, std::move(detail));
}

Status TextSource::finish() {
    if (!tok_.expect_end())
        return syntax_error();
    return {};
}

Status ValueSource::peek(Kind& kind) {
    kind = kind_of(*current_);
    return {};
}

Error ValueSource::type_error(std::string_view expected) {
    return Error{je::invalid_type(*current_, expected)};
}

std::string_view ValueSource::take_string() {
    // get_ref throws if the node is not a string, so peek first.
    return current_->get_ref<const std::string&>();
}

Status ValueSource::take_integer(std::int64_t min, std::uint64_t max, std::string_view expected,
                                 Integer& out) {
    // nlohmann counts unsigned numbers as integers too; only a signed one can be below zero.
    bool is_signed = current_->type() == nlohmann::json::value_t::number_integer;
    out.negative = is_signed && current_->get<std::int64_t>() < 0;
    if (out.negative)
        out.below_zero = current_->get<std::int64_t>();
    else if (current_->is_number_integer())
        out.value = current_->get<std::uint64_t>();
    else
        return type_error(expected);
    // Compares each sign with its own limit, which avoids mixing signed and unsigned values.
    if ((out.negative && out.below_zero < min) || (!out.negative && out.value > max))
        return Error{je::invalid_value(*current_, expected)};
    return {};
}

Status ValueSource::next_key(bool& more, std::string_view& key) {
    Frame& f = frames_.back();
    if (f.it == f.node->cend()) {
        // Popping invalidates `f`, so nothing may use it afterwards.
        frames_.pop_back();
        more = false;
        return {};
    }
    key = f.it.key();
    current_ = &*f.it;
    // Advances before the value is read, so that after a nested container this frame already
    // stands at the next member.
    ++f.it;
    more = true;
    return {};
}

Status ValueSource::next_element(bool& more) {
    Frame& f = frames_.back();
    // An empty array ends on the first call, leaving `current_` unchanged.
    if (f.it == f.node->cend()) {
        frames_.pop_back();
        more = false;
        return {};
    }
    current_ = &*f.it;
    ++f.it;
    more = true;
    return {};
}

} // namespace brindlet::records
