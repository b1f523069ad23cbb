// The record codec: one declaration per record drives its strict readers (from
// JSON text and from a parsed value) and its ordered writer. See README.md.
#pragma once

#include "records/sources.h"
#include "util/json_errors.h"
#include "util/json_text.h"
#include "util/json_write.h"
#include "util/result.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace brindlet::records {

using json::JsonWriter;

// ---- declaring a record ---------------------------------------------------

enum class Presence { required, defaulted };

// Marks a field without a predicate. write_field tests for it at compile time, so such a field is
// written whatever its value.
struct NoOmit {};

// The predicate's type is part of the field's type, so the fields of one record differ in type.
// That is why they sit in a tuple and are walked with std::apply.
template <class R, class M, class Omit = NoOmit> struct Field {
    std::string_view key;
    M R::*member;
    Presence presence;
    Omit omit{};

    // The key is left out of the written object when pred(value) holds.
    template <class Pred> constexpr Field<R, M, Pred> omit_when(Pred pred) const {
        // Returns a changed copy and affects writing only. A required field that was left out
        // fails when the output is read back, so a record that is both written and read needs such
        // a field defaulted.
        return {key, member, presence, pred};
    }
};

// Absent: the record fails. Present as null: fails unless M is std::optional.
template <class R, class M> constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, Presence::required};
}

// Absent: the member keeps its initialiser. null still fails unless M is optional.
template <class R, class M> constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    return {key, member, Presence::defaulted};
}

// Writes the fields of another record into this record's object (write only).
template <class R, class M> struct Flatten { M R::*member; };
// The member must itself be a record, since only the record codec has write_fields.
template <class R, class M> constexpr Flatten<R, M> flatten(M R::*member) {
    return {member};
}

// Specialise for each record: name, fields, and optionally
//   static constexpr std::size_t min_array = n;  (shortest array form)
//   static constexpr bool object_only = true;    (no array form)
template <class R> struct RecordDef;

// Holds once RecordDef<T> is specialised with both members. The specialisation must be visible
// before the first use of Codec<T>, so a nested record is defined ahead of the code that reads or
// writes its parent.
template <class T>
concept Record = requires {
    RecordDef<T>::name;
    RecordDef<T>::fields;
};

// Left undefined, so a member of a type without a specialisation below fails to compile.
template <class T> struct Codec;

namespace detail {

template <class F> struct IsFlatten : std::false_type {};
template <class R, class M> struct IsFlatten<Flatten<R, M>> : std::true_type {};

template <Record R>
constexpr std::size_t field_count =
    std::tuple_size_v<std::remove_cvref_t<decltype(RecordDef<R>::fields)>>;

// Gives the keys in declaration order. An index into this array is therefore also the field's
// place in the tuple, its bit in seen and its position in the array form.
template <Record R> constexpr auto keys() {
    return std::apply(
        [](const auto&... f) {
            static_assert((!IsFlatten<std::remove_cvref_t<decltype(f)>>::value && ...),
                          "a record with flattened fields is written only");
            return std::array<std::string_view, sizeof...(f)>{f.key...};
        },
        RecordDef<R>::fields);
}

// Finds the 1-based position of the last required field. A defaulted field before it still counts,
// because an array cannot skip a position: required, defaulted, required gives 3, while required,
// defaulted gives 1.
template <Record R> constexpr std::size_t default_min_array() {
    std::size_t min = 0, i = 0;
    std::apply(
        [&](const auto&... f) { ((++i, f.presence == Presence::required ? min = i : 0), ...); },
        RecordDef<R>::fields);
    return min;
}

template <Record R> constexpr std::size_t min_array() {
    // The requires test asks whether the specialisation declares the member, so records that leave
    // it out still compile.
    if constexpr (requires { RecordDef<R>::min_array; })
        return RecordDef<R>::min_array;
    else
        return default_min_array<R>();
}

template <Record R> constexpr bool object_only() {
    if constexpr (requires { RecordDef<R>::object_only; })
        return RecordDef<R>::object_only;
    else
        return false;
}

template <Record R, class Src, std::size_t... I>
Status read_field_at(Src& src, R& out, std::size_t index, std::index_sequence<I...>) {
    Status st;
    (void)((I == index ? (st = Codec<std::remove_cvref_t<
                              decltype(out.*(std::get<I>(RecordDef<R>::fields).member))>>::
                              read(src, out.*(std::get<I>(RecordDef<R>::fields).member)),
                          true)
                       : false) ||
           ...);
    return st;
}

template <Record R, class Src> Status read_field_at(Src& src, R& out, std::size_t index) {
    return read_field_at(src, out, index, std::make_index_sequence<field_count<R>>{});
}

// Returns the first required field, in declaration order, whose bit is not set, so the error names
// the same field whatever the order of keys in the input. Later missing fields are not reported.
template <Record R> constexpr std::optional<std::size_t> first_missing(const auto& seen) {
    std::size_t i = 0;
    std::optional<std::size_t> missing;
    std::apply(
        [&](const auto&... f) {
            ((!missing && f.presence == Presence::required && !seen[i] ? missing = i : missing,
              ++i),
             ...);
        },
        RecordDef<R>::fields);
    return missing;
}

// Reads keys in whatever order they come. Unknown keys are skipped with their values, and members
// whose keys do not appear are left untouched, which is how defaulted fields keep their
// initialisers.
template <Record R, class Src> Status read_object(Src& src, R& out) {
    static constexpr auto names = keys<R>();
    src.begin_container();
    std::bitset<names.size()> seen;
    while (true) {
        bool more;
        std::string_view key;
        BRINDLET_TRY(src.next_key(more, key));
        if (!more)
            break;
        std::size_t index = 0;
        // Ends with index equal to names.size() when no key matches, which the next test takes as
        // unknown.
        while (index < names.size() && names[index] != key)
            ++index;
        if (index == names.size()) {
            BRINDLET_TRY(src.skip());
            continue;
        }
        // Tested before the value is read, so a second value cannot overwrite the first. Unknown
        // keys have no bit and may repeat.
        if (seen[index])
            return src.key_error(json_errors::duplicate_field(key));
        seen[index] = true;
        BRINDLET_TRY(read_field_at(src, out, index));
    }
    // Has to wait for the end of the object, since a required key may come last. An error in a
    // value is thus reported ahead of a missing field.
    if (auto missing = first_missing<R>(seen))
        return src.close_error(json_errors::missing_field(names[*missing]));
    return {};
}

// Matches elements to fields by position. Fields past the end of a short array keep their
// initialisers, provided min_array is reached.
template <Record R, class Src> Status read_array(Src& src, R& out) {
    constexpr std::size_t n_fields = field_count<R>;
    src.begin_container();
    std::size_t n = 0;
    while (true) {
        bool more;
        BRINDLET_TRY(src.next_element(more));
        if (!more)
            break;
        // Surplus elements are skipped but still counted, so the error can give the true length.
        if (n < n_fields)
            BRINDLET_TRY(read_field_at(src, out, n));
        else
            BRINDLET_TRY(src.skip());
        ++n;
    }
    // For four fields with the first three required, lengths 3 and 4 pass, while 2 and 5 fail.
    if (n < min_array<R>() || n > n_fields)
        return src.close_error(json_errors::invalid_length(n, RecordDef<R>::name, n_fields));
    return {};
}

// Writes into an object the caller has already opened. A flattened member adds its own fields
// there, without a key or braces of its own.
template <class R, class F> void write_field(JsonWriter& w, const R& r, const F& f) {
    if constexpr (IsFlatten<F>::value) {
        Codec<std::remove_cvref_t<decltype(r.*f.member)>>::write_fields(w, r.*f.member);
    } else {
        const auto& value = r.*f.member;
        // The predicate has to run before w.key, as a key once written needs a value after it.
        // NoOmit cannot be called, hence the compile-time test around the call.
        if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(f.omit)>, NoOmit>)
            if (f.omit(value))
                return;
        w.key(f.key);
        Codec<std::remove_cvref_t<decltype(value)>>::write(w, value);
    }
}

} // namespace detail

// ---- what each member type accepts and how it is written ------------------

template <> struct Codec<std::string> {
    static std::string_view expected() { return "a string"; }
    template <class Src> static Status read(Src& src, std::string& out) {
        Kind k;
        BRINDLET_TRY(src.peek(k));
        // The kind is checked first because the result of take_string is assigned without a check.
        if (k != Kind::string)
            return src.type_error(expected());
        out = src.take_string();
        return {};
    }
    static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <> struct Codec<bool> {
    static std::string_view expected() { return "a boolean"; }
    template <class Src> static Status read(Src& src, bool& out) {
        Kind k;
        BRINDLET_TRY(src.peek(k));
        if (k != Kind::boolean)
            return src.type_error(expected());
        out = src.take_bool();
        return {};
    }
    static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

namespace detail {
template <class I> constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>)
        return "u64";
    else
        return "i64";
}
} // namespace detail

// Matches these four types exactly, so a plain int member has no codec and does not compile. A
// type added here needs its name in integer_name too, or errors will call it i64.
template <class I>
requires(std::is_same_v<I, std::uint16_t> || std::is_same_v<I, std::uint32_t> ||
         std::is_same_v<I, std::uint64_t> || std::is_same_v<I, std::int64_t>) struct Codec<I> {
    static std::string_view expected() { return detail::integer_name<I>(); }
    template <class Src> static Status read(Src& src, I& out) {
        Integer n;
        // The limits passed are those of I, for example 0 to 65535 for u16, and the casts below
        // rely on n being within them.
        BRINDLET_TRY(src.take_integer(std::is_signed_v<I> ? std::numeric_limits<I>::min() : 0,
                                      std::numeric_limits<I>::max(), expected(), n));
        out = n.negative ? static_cast<I>(n.below_zero) : static_cast<I>(n.value);
        return {};
    }
    static void write(JsonWriter& w, I v) {
        if constexpr (std::is_signed_v<I>)
            w.integer(v);
        else
            w.unsigned_integer(v);
    }
};

// Written only: a figure such as a cost; null when not finite.
template <> struct Codec<double> {
    static void write(JsonWriter& w, double v) { w.number(v); }
};

// Adds null to what T accepts. Whether the key may be absent is a separate matter, decided by the
// field's Presence.
template <class T> struct Codec<std::optional<T>> {
    static std::string_view expected() { return Codec<T>::expected(); }
    template <class Src> static Status read(Src& src, std::optional<T>& out) {
        Kind k;
        BRINDLET_TRY(src.peek(k));
        if (k == Kind::null) {
            src.take_null();
            out.reset();
            return {};
        }
        // Read into a local first, so a failure leaves out as it was.
        T value{};
        BRINDLET_TRY(Codec<T>::read(src, value));
        out = std::move(value);
        return {};
    }
    static void write(JsonWriter& w, const std::optional<T>& v) {
        if (v)
            Codec<T>::write(w, *v);
        else
            w.null();
    }
};

template <class T> struct Codec<std::vector<T>> {
    static std::string_view expected() { return "a sequence"; }
    template <class Src> static Status read(Src& src, std::vector<T>& out) {
        Kind k;
        BRINDLET_TRY(src.peek(k));
        if (k != Kind::array)
            return src.type_error(expected());
        src.begin_container();
        // Replaces what a member initialiser put there instead of adding to it.
        out.clear();
        while (true) {
            bool more;
            BRINDLET_TRY(src.next_element(more));
            if (!more)
                return {};
            // Reads in place, so a failure leaves the elements so far and a partly read last one.
            // read_text and read_value then return only the error, not the partial result.
            BRINDLET_TRY(Codec<T>::read(src, out.emplace_back()));
        }
    }
    static void write(JsonWriter& w, const std::vector<T>& v) {
        w.begin_array();
        for (const T& e : v)
            Codec<T>::write(w, e);
        w.end_array();
    }
};

// Any keys; a repeated key keeps the last value. Written in byte order of keys.
template <class T> struct Codec<std::map<std::string, T>> {
    static std::string_view expected() { return "a map"; }
    template <class Src> static Status read(Src& src, std::map<std::string, T>& out) {
        Kind k;
        BRINDLET_TRY(src.peek(k));
        if (k != Kind::object)
            return src.type_error(expected());
        src.begin_container();
        out.clear();
        while (true) {
            bool more;
            std::string_view key;
            BRINDLET_TRY(src.next_key(more, key));
            if (!more)
                return {};
            T value{};
            // key is only a view, so it is copied before reading the value moves the source on.
            std::string name(key);
            BRINDLET_TRY(Codec<T>::read(src, value));
            out.insert_or_assign(std::move(name), std::move(value));
        }
    }
    static void write(JsonWriter& w, const std::map<std::string, T>& v) {
        w.begin_object();
        for (const auto& [key, value] : v) {
            w.key(key);
            Codec<T>::write(w, value);
        }
        w.end_object();
    }
};

// Ties the field functions above to the other codecs. Members are read and written through their
// own Codec, so records nest to whatever depth their types declare.
template <Record R> struct Codec<R> {
    static std::string_view expected() {
        // Static because the function returns a view, which must outlive the call. The text is
        // built once per record type, such as "struct CalEvent".
        static const std::string text = "struct " + std::string(RecordDef<R>::name);
        return text;
    }
    template <class Src> static Status read(Src& src, R& out) {
        Kind k;
        BRINDLET_TRY(src.peek(k));
        if (k == Kind::object)
            return detail::read_object(src, out);
        // An array for an object_only record falls through to the same type error as a number or a
        // string.
        if (k == Kind::array && !detail::object_only<R>())
            return detail::read_array(src, out);
        return src.type_error(expected());
    }
    // Writes the fields without the surrounding braces, which is what lets write_field flatten one
    // record into another.
    static void write_fields(JsonWriter& w, const R& r) {
        std::apply([&](const auto&... f) { (detail::write_field(w, r, f), ...); },
                   RecordDef<R>::fields);
    }
    static void write(JsonWriter& w, const R& r) {
        w.begin_object();
        write_fields(w, r);
        w.end_object();
    }
};

// ---- reading and writing --------------------------------------------------

// The field that a key names, compared byte for byte.
template <Record R> std::optional<std::size_t> field_index(std::string_view key) {
    static constexpr auto names = detail::keys<R>();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == key)
            return i;
    return std::nullopt;
}

// Exactly one value with only white space around it. Failures end in
// " at line L column C".
template <class T> Result<T> read_text(std::string_view text) {
    TextSource src(text);
    // Value-initialised, so the member initialisers are in place before reading and stand for
    // absent defaulted keys.
    T out{};
    Status st = Codec<T>::read(src, out);
    // Trailing text is looked for only after a good read, so the first failure keeps its own
    // message and offset.
    if (st)
        st = src.finish();
    if (!st) {
        // The offset is turned into a line and column only on failure.
        json::Position p = json::position_at(text, src.error_offset());
        return fail(json_errors::with_position(st.error(), p.line, p.column));
    }
    return out;
}

// Errors carry no line and column, as a parsed value has no text to point into. The duplicate key
// check does not come into play either, because a parsed object holds each key once.
template <class T> Result<T> read_value(const nlohmann::json& value) {
    ValueSource src(value);
    T out{};
    BRINDLET_TRY(Codec<T>::read(src, out));
    return out;
}

template <class R> Result<std::vector<R>> read_list_text(std::string_view text) {
    return read_text<std::vector<R>>(text);
}

template <class R> Result<std::vector<R>> read_list_value(const nlohmann::json& value) {
    return read_value<std::vector<R>>(value);
}

// Settings lists and stored columns: an unreadable value is an empty list.
template <class R> std::vector<R> read_list_or_empty(std::string_view text) {
    // One unreadable element empties the whole list, so a caller that writes the result back would
    // drop the good elements as well.
    auto r = read_list_text<R>(text);
    return r ? std::move(r).value() : std::vector<R>{};
}

template <class T> void write_value(JsonWriter& w, const T& value) {
    Codec<T>::write(w, value);
}

// The caller must have opened an object and must close it; extra keys can be written before or
// after this call.
template <Record R> void write_fields(JsonWriter& w, const R& r) {
    Codec<R>::write_fields(w, r);
}

// Starts a writer of its own and returns the finished text; write_value is the one to use inside a
// larger document.
template <class T>
std::string write(const T& value, JsonWriter::Style style = JsonWriter::Style::compact) {
    JsonWriter w(style);
    Codec<T>::write(w, value);
    return w.take();
}

template <class R> std::string write_list(const std::vector<R>& list) {
    return write(list);
}

} // namespace brindlet::records
