// The two places a record is read from: JSON text (document order, positions,
// repeated keys visible) and an already parsed value (std::map order, repeated
// keys already reduced to the last). The record algorithm in codec.h is
// written once over either.
#pragma once

#include "util/json_text.h"
#include "util/result.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace brindlet::records {

enum class Kind { null, boolean, integer, floating, string, array, object };

// A JSON integer within the bounds its reader asked for ("-0" is not negative).
struct Integer {
    bool negative = false;
    std::int64_t below_zero = 0; // when negative
    std::uint64_t value = 0;     // otherwise
};

class TextSource {
public:
    explicit TextSource(std::string_view text) : tok_(text) {}

    Status peek(Kind& kind);
    Error type_error(std::string_view expected);
    std::string_view take_string();
    bool take_bool();
    void take_null() { pending_ = false; }
    Status take_integer(std::int64_t min, std::uint64_t max, std::string_view expected,
                        Integer& out);

    void begin_container() { pending_ = false; }
    Status next_key(bool& more, std::string_view& key);
    Status next_element(bool& more);
    Status skip();

    // Failures that a codec of its own (an enumeration, say) reports at the
    // current value, the last key or the closing bracket.
    Error value_error(std::string detail);
    Error key_error(std::string detail);
    Error close_error(std::string detail);

    // After the top-level value: only white space may follow.
    Status finish();
    // Where the failure that ended the read lies.
    std::size_t error_offset() const { return error_offset_; }

private:
    Status pull();
    Error syntax_error();
    Error at(std::size_t offset, std::string detail);
    Error range_error(std::string unexpected, std::string_view expected);
    std::string unexpected_here() const;

    json::Tokenizer tok_;
    json::Token token_ = json::Token::end;
    bool pending_ = false;
    std::size_t value_offset_ = 0;
    std::size_t key_offset_ = 0;
    std::size_t close_offset_ = 0;
    std::size_t error_offset_ = 0;
};

class ValueSource {
public:
    explicit ValueSource(const nlohmann::json& value) : current_(&value) {}

    Status peek(Kind& kind);
    Error type_error(std::string_view expected);
    std::string_view take_string();
    bool take_bool() { return current_->get<bool>(); }
    void take_null() {}
    Status take_integer(std::int64_t min, std::uint64_t max, std::string_view expected,
                        Integer& out);

    void begin_container() { frames_.push_back({current_, current_->cbegin()}); }
    Status next_key(bool& more, std::string_view& key);
    Status next_element(bool& more);
    Status skip() { return {}; }

    Error value_error(std::string detail) { return Error{std::move(detail)}; }
    Error key_error(std::string detail) { return Error{std::move(detail)}; }
    Error close_error(std::string detail) { return Error{std::move(detail)}; }

private:
    struct Frame {
        const nlohmann::json* node;
        nlohmann::json::const_iterator it;
    };
    std::vector<Frame> frames_;
    const nlohmann::json* current_;
};

} // namespace brindlet::records
