/*
 * Turns the JSON text of a request into the typed arguments its table row asks for. read_args
 * checks the size, parses once, then takes the row's arguments in order: read_arg finds the key,
 * settles absent and null values, applies the limits, and read_present picks the reader for the
 * kind. Readers may move strings out of the parsed body, so an argument is checked before it is
 * read and is read once. Record arguments go through readers kept in a map shared by all calls and
 * guarded by a mutex.
 */
#include "cmd/args.h"

#include "cmd/args_limits.h"
#include "util/json_errors.h"
#include "util/json_limits.h"

#include <cassert>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <mutex>

namespace brindlet::cmd {
namespace {

namespace je = brindlet::json_errors;
using json = nlohmann::json;

std::mutex readers_mutex;
// Built on first use, so a reader may be registered while other files' statics are still being set
// up. Callers must hold readers_mutex. The transparent std::less<> lets find take a string_view
// without building a string.
std::map<std::string, RecordReader, std::less<>>& record_readers() {
    static std::map<std::string, RecordReader, std::less<>> readers;
    return readers;
}

// Returns a copy, so the reader runs after the lock is released and a later registration cannot
// replace it midway. An empty function means none is registered.
RecordReader reader_for(std::string_view record) {
    std::lock_guard lock(readers_mutex);
    auto& readers = record_readers();
    auto it = readers.find(record);
    return it == readers.end() ? RecordReader{} : it->second;
}

// The text is moved out of the parsed body: a large body is held once, not twice.
Result<ArgValue> read_string(json& v) {
    if (!v.is_string())
        return fail(je::invalid_type(v, "a string"));
    return ArgValue{std::move(v.get_ref<std::string&>())};
}

// The parser stores a literal without a minus sign as unsigned and a negative one as signed, so
// both forms are handled. 5 takes the second branch and -5 the first; 9223372036854775808 is one
// past the largest i64 and is refused. 1.0 is a float and so the wrong type.
Result<ArgValue> read_integer(const json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned())
        return ArgValue{v.get<std::int64_t>()};
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return fail(je::invalid_value(v, "i64"));
        return ArgValue{static_cast<std::int64_t>(u)};
    }
    return fail(je::invalid_type(v, "i64"));
}

Result<ArgValue> read_boolean(const json& v) {
    if (!v.is_boolean())
        return fail(je::invalid_type(v, "a boolean"));
    return ArgValue{v.get<bool>()};
}

Result<ArgValue> read_count(const json& v) {
    if (!v.is_number_integer())
        return fail(je::invalid_type(v, "u32"));
    // A negative number is an integer but not unsigned, so -1 is reported as a bad value, not a
    // bad type. 4294967295 passes and 4294967296 is refused.
    if (!v.is_number_unsigned() ||
        v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return fail(je::invalid_value(v, "u32"));
    return ArgValue{static_cast<std::uint32_t>(v.get<std::uint64_t>())};
}

Result<ArgValue> read_strings(json& v) {
    if (!v.is_array())
        return fail(je::invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    out.reserve(v.size());
    for (auto& item : v) {
        if (!item.is_string())
            return fail(je::invalid_type(item, "a string"));
        // Items before a failing one have already been moved out. That does no harm, because the
        // first failure ends the whole reading.
        out.push_back(std::move(item.get_ref<std::string&>()));
    }
    return ArgValue{std::move(out)};
}

// A record's reader decides which forms it takes (object, and the array form where allowed);
// without a reader only an object passes.
Result<std::any> read_one_record(const ArgSpec& spec, const RecordReader& reader, const json& v) {
    if (reader)
        return reader(v);
    if (!v.is_object())
        return fail(je::invalid_type(v, fmt::format("struct {}", spec.record)));
    return std::any{v};
}

Result<ArgValue> read_record(const ArgSpec& spec, const json& v) {
    BRINDLET_TRY_ASSIGN(auto one, read_one_record(spec, reader_for(spec.record), v));
    return ArgValue{std::move(one)};
}

Result<ArgValue> read_records(const ArgSpec& spec, const json& v) {
    if (!v.is_array())
        return fail(je::invalid_type(v, "a sequence"));
    // Looked up once, so the whole array goes through the same reader and takes the lock a single
    // time.
    auto reader = reader_for(spec.record);
    std::vector<std::any> out;
    out.reserve(v.size());
    for (const auto& item : v) {
        BRINDLET_TRY_ASSIGN(auto one, read_one_record(spec, reader, item));
        out.push_back(std::move(one));
    }
    return ArgValue{std::move(out)};
}

// The kinds for which an absent key or a null becomes std::monostate. A new optional kind must be
// added here as well as in read_present, or a missing value is refused.
bool is_optional(ArgKind kind) {
    return kind == ArgKind::OptString || kind == ArgKind::OptInteger ||
           kind == ArgKind::OptBoolean || kind == ArgKind::OptCount;
}

Result<ArgValue> read_present(const ArgSpec& spec, json& v) {
    switch (spec.kind) {
    case ArgKind::String:
    case ArgKind::OptString:
        return read_string(v);
    case ArgKind::Integer:
    case ArgKind::OptInteger:
        return read_integer(v);
    case ArgKind::Boolean:
    case ArgKind::OptBoolean:
        return read_boolean(v);
    case ArgKind::OptCount:
        return read_count(v);
    case ArgKind::Strings:
        return read_strings(v);
    case ArgKind::Records:
        return read_records(spec, v);
    case ArgKind::Record:
        return read_record(spec, v);
    case ArgKind::Any:
        return ArgValue{std::move(v)};
    }
    return fail("unknown argument kind");
}

// The detail of one argument, or its value. `body` is null when the request carried raw bytes.
Result<ArgValue> read_arg(std::string_view command, const ArgSpec& spec, json* body) {
    if (!body)
        return fail(fmt::format(
            "command {} expected a value for key {} but the IPC call used a bytes payload", command,
            spec.key));
    json* v = nullptr;
    if (body->is_object()) {
        auto it = body->find(spec.key);
        if (it != body->end())
            v = &*it;
    }
    // Absent and null mean the same for an optional argument. For a required one only absence is
    // caught here: a null goes on to its reader, where a string fails as the wrong type while Any
    // takes it as a JSON null.
    if (is_optional(spec.kind) && (!v || v->is_null()))
        return ArgValue{};
    if (!v)
        return fail(fmt::format("command {} missing required key {}", command, spec.key));
    // Must come before read_present, which may move the strings out and leave nothing to measure.
    if (auto refused = refused_value(spec.key, *v))
        return fail(std::move(*refused));
    return read_present(spec, *v);
}

} // namespace

void register_record_reader(std::string_view record, RecordReader reader) {
    std::lock_guard lock(readers_mutex);
    // A second registration under the same name replaces the first.
    record_readers().insert_or_assign(std::string(record), std::move(reader));
}

const ArgValue& Args::value(std::string_view key) const {
    for (const auto& [k, v] : values_)
        if (k == key)
            return v;
    assert(false && "the command has no argument of this key");
    // Reached only where assert is compiled out. The empty value makes the optional getters answer
    // none and the others throw std::bad_variant_access.
    static const ArgValue none;
    return none;
}

Result<Args> read_args(const CommandSpec& spec, std::string_view args_text) {
    Args args;
    // A command without arguments ignores the text altogether: it is neither measured nor parsed.
    if (spec.args().empty())
        return args;
    // Measured before parsing, so an oversized text never becomes a JSON tree. No single argument
    // is at fault yet, so the error names the first one in the row.
    if (auto refused = refused_request(args_text))
        return fail(fmt::format("invalid args `{}` for command `{}`: {}", spec.args()[0].key,
                                spec.name, *refused));
    // Text that is no JSON at all is a raw byte body; JSON that is not an object has no keys.
    auto body = brindlet::json::parse_bounded(args_text);
    json* source = body.value.is_discarded() ? nullptr : &body.value;
    for (const auto& arg : spec.args()) {
        // Nesting is judged per declared key, so a value too deep under a key this command does
        // not read causes no failure here.
        Result<ArgValue> value =
            source && body.too_deep.contains(arg.key)
                ? Result<ArgValue>(fail(std::string(brindlet::json::kTooDeepText)))
                : read_arg(spec.name, arg, source);
        if (!value)
            return fail(fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name,
                                    value.error()));
        // Stores a view of the key, not a copy, so the table row must outlive the Args.
        args.values_.emplace_back(arg.key, std::move(*value));
    }
    return args;
}

} // namespace brindlet::cmd
