// The bodies of successful replies from the Google and Microsoft token
// endpoints. Read only, and only as exactly one object.
#pragma once

#include "records/codec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brindlet::records {

// Two replies with the same access token but different lifetimes compare unequal, since the
// default comparison covers every member.
struct TokenResp {
    std::string access_token;
    std::uint64_t expires_in = 0;
    // No value and an empty string are different states here, so test has_value() rather than
    // emptiness.
    std::optional<std::string> refresh_token;
    bool operator==(const TokenResp&) const = default;
};

template <> struct RecordDef<TokenResp> {
    static constexpr std::string_view name = "TokenResp";
    // Set for the two token records only. The view records do not set it, so a new reply type has
    // to ask for it itself.
    static constexpr bool object_only = true;
    static constexpr auto fields =
        std::tuple{required("access_token", &TokenResp::access_token),
                   required("expires_in", &TokenResp::expires_in),
                   defaulted("refresh_token", &TokenResp::refresh_token)};
};

struct MsToken {
    std::string access_token;
    std::uint64_t expires_in = 0;
    // Optional in the same way as refresh_token, and independent of it: a reply may carry either,
    // both or neither.
    std::optional<std::string> id_token;
    std::optional<std::string> refresh_token;
    bool operator==(const MsToken&) const = default;
};

template <> struct RecordDef<MsToken> {
    static constexpr std::string_view name = "MsToken";
    static constexpr bool object_only = true;
    static constexpr auto fields = std::tuple{required("access_token", &MsToken::access_token),
                                              required("expires_in", &MsToken::expires_in),
                                              defaulted("id_token", &MsToken::id_token),
                                              defaulted("refresh_token", &MsToken::refresh_token)};
};

} // namespace brindlet::records
