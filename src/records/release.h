// The release server's manifest, latest.json: the newest version, its notes and one signed
// package per platform key ("linux-x86_64").
#pragma once

#include "records/codec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace brindlet::records {

struct ReleasePackage {
    std::string url;
    std::string signature; // Base64 of the package's .minisig file
    std::uint64_t size = 0;
    bool operator==(const ReleasePackage&) const = default;
};

template <> struct RecordDef<ReleasePackage> {
    using P = ReleasePackage;
    static constexpr std::string_view name = "ReleasePackage";
    static constexpr bool object_only = true;
    static constexpr auto fields = std::tuple{
        required("url", &P::url), required("signature", &P::signature), required("size", &P::size)};
};

struct ReleaseManifest {
    std::string version;
    std::optional<std::string> notes;
    std::map<std::string, ReleasePackage> platforms;
    bool operator==(const ReleaseManifest&) const = default;
};

template <> struct RecordDef<ReleaseManifest> {
    using M = ReleaseManifest;
    static constexpr std::string_view name = "ReleaseManifest";
    static constexpr bool object_only = true;
    static constexpr auto fields =
        std::tuple{required("version", &M::version), defaulted("notes", &M::notes),
                   defaulted("platforms", &M::platforms)};
};

} // namespace brindlet::records
