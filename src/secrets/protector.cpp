#include "secrets/protector.h"

#include "secrets/key_file.h"
#include "secrets/secret_service.h"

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

std::optional<std::string> Protector::protect(std::string_view plain, KeyPolicy policy) {
    auto key = sealing_key(policy);
    if (!key)
        return std::nullopt;
    std::string sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                       '\0');
    randombytes_buf(bytes(sealed), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(bytes(sealed) + crypto_secretbox_NONCEBYTES, bytes(plain), plain.size(),
                          bytes(sealed), key->data());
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

std::optional<SecretKey> Protector::sealing_key(KeyPolicy policy) {
    std::lock_guard guard(lock_);
    if (cached_)
        return cached_;
    bool any_reached = false;
    for (auto& source : sources_) {
        auto found = source->find();
        if (!found.ok())
            continue;
        any_reached = true;
        if (*found) {
            cached_ = **found;
            return cached_;
        }
    }
    if (!policy.may_create || !any_reached)
        return std::nullopt;
    return create_key();
}

std::optional<SecretKey> Protector::create_key() {
    SecretKey fresh{};
    randombytes_buf(fresh.data(), fresh.size());
    for (auto& source : sources_) {
        // Look once more right before storing so a key made meanwhile is never replaced.
        auto again = source->find();
        if (!again.ok())
            continue;
        if (*again) {
            cached_ = **again;
            return cached_;
        }
        if (source->create(fresh).ok()) {
            cached_ = fresh;
            return cached_;
        }
    }
    return std::nullopt;
}

std::shared_ptr<Protector> make_user_protector() {
    std::vector<std::unique_ptr<KeySource>> sources;
    sources.push_back(std::make_unique<SecretServiceSource>());
    sources.push_back(std::make_unique<KeyFileSource>(default_key_file_path()));
    return std::make_shared<Protector>(std::move(sources));
}

} // namespace brindlet::secrets
