/*
 * Looks in a release manifest for a newer version and installs the package it names. check() turns
 * the manifest's entry for this platform into a Release; download_and_install() works from that
 * Release without fetching the manifest again, passing one open descriptor from the download
 * through the signature check to the installer. Both start with obtain(), so a missing endpoint or
 * an unusable key stops them before a request is made. The signed comment, read only after
 * verification, ties the downloaded bytes to the announced version.
 */
#include "update/release_updater.h"

#include "records/codec.h"
#include "records/release.h"
#include "shell/scratch.h"
#include "update/minisign.h"
#include "update/version.h"
#include "util/base64.h"
#include "util/cpu_arch.h"
#include "util/test_env.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef BRINDLET_UPDATE_ENDPOINT
#error "BRINDLET_UPDATE_ENDPOINT is a build setting"
#endif
#ifndef BRINDLET_UPDATE_PUBKEY
#error "BRINDLET_UPDATE_PUBKEY is a build setting"
#endif

namespace brindlet::update {
namespace {

constexpr std::chrono::minutes kManifestTotal{1};
constexpr std::chrono::minutes kPackageTotal{30};

// Sole owner of a descriptor, closing it on early returns too. Copying is deleted because two
// owners would close the same number twice; -1 marks a failed open, which the destructor skips.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int f) : fd(f) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads errno, so it must run directly after the failing call, before another call can change it.
Error system_error(std::string_view what) {
    return fail(fmt::format("{}: {}", what, std::strerror(errno)));
}

Result<minisign::PublicKey> obtain(const ReleaseConfig& config) {
    if (config.endpoint.empty())
        return fail("no release server is configured");
    // A build made without a release key (BRINDLET_UPDATE_PUBKEY) has no updates to check.
    if (config.public_key.empty())
        return fail("no release key is configured");
    return minisign::parse_public_key(config.public_key);
}

Result<std::string> read_back(int fd, std::uint64_t size) {
    std::string text(size, '\0');
    // pread may return fewer bytes than asked for: of 1000 bytes, a first read of 600 leaves 400
    // to read at offset 600. The explicit offset makes the descriptor's own position irrelevant.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t got =
            ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return system_error("read");
        done += static_cast<std::size_t>(got);
    }
    return text;
}

Result<std::uint64_t> download(const http::Client& client, const ReleaseConfig& config,
                               const std::string& url, std::chrono::milliseconds total, int fd,
                               std::uint64_t limit) {
    http::Request request;
    request.url = url;
    request.total = total;
    return client.download(request, fd, limit, config.loopback_http);
}

Result<records::ReleaseManifest> fetch_manifest(const ReleaseConfig& config,
                                                const http::Client& client) {
    Descriptor body(::memfd_create("latest.json", MFD_CLOEXEC));
    if (body.fd < 0)
        return system_error("memfd");
    BRINDLET_TRY_ASSIGN(auto size, download(client, config, config.endpoint, kManifestTotal,
                                            body.fd, kMaxManifestBytes));
    BRINDLET_TRY_ASSIGN(auto text, read_back(body.fd, size));
    auto manifest = records::read_text<records::ReleaseManifest>(text);
    // The codec's text names fields; only the missing package may say "platforms".
    if (!manifest)
        return fail("the release manifest is not valid");
    return manifest;
}

// The signed comment names the release it was made for: "version:V platform:P".
bool comment_names(std::string_view comment, std::string_view version, std::string_view platform) {
    // Both words are required, in either order, and other words are skipped. A repeated word must
    // match each time, since the first mismatch returns false.
    bool version_seen = false, platform_seen = false;
    while (!comment.empty()) {
        const auto start = comment.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            break;
        comment.remove_prefix(start);
        const std::string_view word = comment.substr(0, comment.find_first_of(" \t"));
        comment.remove_prefix(word.size());
        if (word.starts_with("version:")) {
            // 8 is the length of "version:", as 9 below is that of "platform:". The rest must
            // match exactly, so "1.4" does not stand for "1.4.0".
            if (word.substr(8) != version)
                return false;
            version_seen = true;
        } else if (word.starts_with("platform:")) {
            if (word.substr(9) != platform)
                return false;
            platform_seen = true;
        }
    }
    return version_seen && platform_seen;
}

Result<minisign::Signature> package_signature(std::string_view signature_base64) {
    auto file = base64::decode_strict(signature_base64);
    if (!file)
        return fail("The signature is not valid: it is not Base64");
    return minisign::parse_signature(*file);
}

} // namespace

ReleaseConfig build_release_config(std::string running_version) {
    ReleaseConfig config;
    config.running_version = std::move(running_version);
    config.platform = std::string("linux-") + util::kCpuArch;
    const std::string_view published = BRINDLET_UPDATE_ENDPOINT;
    const std::string test_origin = test_env::remote_base("");
    config.loopback_http = !test_origin.empty();
    // Without a published endpoint, a test origin supplies the whole URL by appending
    // "/latest.json"; in the other cases remote_base() decides what becomes of the published one.
    config.endpoint = published.empty() && !test_origin.empty() ? test_origin + "/latest.json"
                                                                : test_env::remote_base(published);
    config.public_key = test_env::update_pubkey().value_or(BRINDLET_UPDATE_PUBKEY);
    return config;
}

// The client is kept by reference and must outlive the updater.
ReleaseUpdater::ReleaseUpdater(ReleaseConfig config, const http::Client& client,
                               std::shared_ptr<platform::SelfInstaller> installer,
                               std::function<void()> restart)
    : config_(std::move(config)), client_(client), installer_(std::move(installer)),
      restart_(std::move(restart)) {}

Result<std::optional<platform::Release>> ReleaseUpdater::check() {
    // Only a failure matters here: the parsed key is dropped, and download_and_install() parses it
    // again.
    BRINDLET_TRY(obtain(config_));
    BRINDLET_TRY_ASSIGN(auto manifest, fetch_manifest(config_, client_));
    // Looked up before the versions are compared, so a manifest lacking this platform fails even
    // when it offers nothing newer.
    const auto package = manifest.platforms.find(config_.platform);
    if (package == manifest.platforms.end())
        return fail(fmt::format("the release manifest's platforms have no {}", config_.platform));
    if (!is_newer_version(manifest.version, config_.running_version))
        return std::optional<platform::Release>();
    return std::optional(platform::Release{manifest.version, manifest.notes, package->second.url,
                                           package->second.signature, package->second.size});
}

Status ReleaseUpdater::download_and_install(const platform::Release& release) {
    BRINDLET_TRY_ASSIGN(auto key, obtain(config_));
    // Parsed before the download, so a malformed signature costs no transfer.
    BRINDLET_TRY_ASSIGN(auto signature, package_signature(release.signature));
    if (release.size > kMaxPackageBytes)
        return fail(fmt::format("the package is larger than {} MiB", kMaxPackageBytes >> 20));
    BRINDLET_TRY_ASSIGN(auto scratch, shell::scratch_root());
    // O_TMPFILE creates the file without a directory entry, so the kernel frees it on close and a
    // failure needs no cleanup. O_RDWR, since the download writes it and the check reads it back.
    Descriptor package(::open(scratch.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (package.fd < 0)
        return system_error("create");
    BRINDLET_TRY_ASSIGN(auto size, download(client_, config_, release.url, kPackageTotal,
                                            package.fd, release.size));
    // The announced size was the download's limit; this comparison also catches a package that
    // ended short.
    if (size != release.size)
        return fail(fmt::format("the package has {} bytes instead of {}", size, release.size));
    BRINDLET_TRY_ASSIGN(auto comment, minisign::verify_file(key, signature, package.fd));
    if (!comment_names(comment, release.version, config_.platform))
        return fail("The signature is not valid: it was made for another release");
    // The descriptor that was verified is handed over, not a path that would have to be opened
    // again.
    return installer_->replace(package.fd);
}

void ReleaseUpdater::restart() {
    restart_();
    // Reached only if the callback returns; returning from a [[noreturn]] function is undefined
    // behaviour.
    std::abort();
}

} // namespace brindlet::update
