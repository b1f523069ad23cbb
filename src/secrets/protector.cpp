#include "secrets/protector.h"

#include "secrets/key_file.h"
#include "secrets/secret_service.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace brindlet::secrets {

namespace {

const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

std::optional<std::string> open_box(std::string_view sealed, const SecretKey& key) {
    const std::size_t head = crypto_secretbox_NONCEBYTES;
    std::string plain(sealed.size() - head - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(bytes(plain), bytes(sealed) + head, sealed.size() - head,
                                   bytes(sealed), key.data()) != 0)
        return std::nullopt;
    return plain;
}

} // namespace

Protector::Protector(std::vector<std::unique_ptr<KeySource>> sources)
    : sources_(std::move(sources)) {
    if (sodium_init() < 0)
        sources_.clear(); // without a working libsodium nothing can be sealed
}

Result<std::string> Protector::protect(std::string_view plain, KeyPolicy policy) {
    BRINDLET_TRY_ASSIGN(const SecretKey key, sealing_key(policy));
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                       '\0');
    randombytes_buf(bytes(sealed), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes(sealed) + crypto_secretbox_NONCEBYTES, bytes(plain), plain.size(),
                          bytes(sealed), key.data());
    return sealed;
}

std::variant<std::string, UnprotectError> Protector::unprotect(std::string_view sealed) {
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return UnprotectError::bad_data;
    std::lock_guard guard(lock_);
    if (cached_)
        if (auto plain = open_box(sealed, *cached_))
            return *std::move(plain);
    bool every_source_reached = true;
    bool any_key = cached_.has_value();
    bool fallback_key_failed = false;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        auto found = sources_[i]->find();
        if (!found.ok()) {
            every_source_reached = false;
            continue;
        }
        if (!*found)
            continue;
        any_key = true;
        if (auto plain = open_box(sealed, **found)) {
            cached_ = **found;
            return *std::move(plain);
        }
        fallback_key_failed = i + 1 == sources_.size();
    }
    // A file is called corrupt when every place a key could be was looked at (also when none
    // holds a key: the file's key is gone for good, as after a restore on another machine), or
    // when the last-resort key failed: that key is only made while no earlier source answers, so
    // it is the one that sealed the file whenever the earlier sources cannot be reached.
    if (every_source_reached || (any_key && fallback_key_failed))
        return UnprotectError::bad_data;
    return UnprotectError::key_unavailable;
}

Result<SecretKey> Protector::sealing_key(KeyPolicy policy) {
    std::lock_guard guard(lock_);
    if (cached_)
        return *cached_;
    if (sources_.empty())
        return fail("libsodium neveikia");
    std::vector<std::string> unreached;
    for (auto& source : sources_) {
        auto found = source->find();
        if (!found.ok()) {
            unreached.push_back(found.error());
            continue;
        }
        if (*found) {
            cached_ = **found;
            return *cached_;
        }
    }
    if (unreached.size() == sources_.size())
        return fail(fmt::format("{}", fmt::join(unreached, "; ")));
    if (!policy.may_create)
        return fail("raktas nerastas");
    return create_key();
}

Result<SecretKey> Protector::create_key() {
    SecretKey fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    std::vector<std::string> refused;
    for (auto& source : sources_) {
        // Look once more right before storing so a key made meanwhile is never replaced.
        auto again = source->find();
        if (!again.ok())
            continue;
        if (*again) {
            cached_ = **again;
            return *cached_;
        }
        Status created = source->create(fresh);
        if (created.ok()) {
            cached_ = fresh;
            return *cached_;
        }
        refused.push_back(created.error());
    }
    return fail(refused.empty() ? std::string("raktas nerastas")
                                : fmt::format("{}", fmt::join(refused, "; ")));
}

void Protector::repair(const std::function<bool()>& may_hold_secrets) {
    // Not under the lock: `may_hold_secrets` reads the sealed file through this protector.
    for (auto& source : sources_)
        source->repair(may_hold_secrets);
}

std::shared_ptr<Protector> make_user_protector() {
    std::vector<std::unique_ptr<KeySource>> sources;
    sources.push_back(std::make_unique<SecretServiceSource>());
    sources.push_back(std::make_unique<KeyFileSource>(default_key_file_path()));
    return std::make_shared<Protector>(std::move(sources));
}

} // namespace brindlet::secrets
