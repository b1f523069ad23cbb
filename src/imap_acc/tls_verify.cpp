/*
 * Checks a server's certificate chain against a trust store and then the host name, stopping at
 * the first check that does not hold. Trust anchors are loaded first, then the DER certificates
 * are parsed in the order given, because the first one is later matched against the host. Two
 * small owners free the GnuTLS handles whichever return is taken.
 */
#include "imap_acc/tls_verify.h"

#include <fmt/format.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <memory>

namespace brindlet::imap_acc {
namespace {

// Owns the list and, through the 1 passed to deinit, the certificates loaded into it. A copy would
// free the same handle twice.
struct TrustList {
    gnutls_x509_trust_list_t list = nullptr;
    TrustList() { gnutls_x509_trust_list_init(&list, 0); }
    ~TrustList() { gnutls_x509_trust_list_deinit(list, 1); }
    TrustList(const TrustList&) = delete;
    TrustList& operator=(const TrustList&) = delete;
};

struct Certs {
    std::vector<gnutls_x509_crt_t> items;
    Certs() = default;
    ~Certs() {
        for (auto* c : items)
            gnutls_x509_crt_deinit(c);
    }
    Certs(const Certs&) = delete;
    Certs& operator=(const Certs&) = delete;
};

std::string status_text(unsigned status) {
    gnutls_datum_t out{};
    if (gnutls_certificate_verification_status_print(status, GNUTLS_CRT_X509, &out, 0) < 0)
        return "certificate not trusted";
    // GnuTLS allocates the text, so it is copied before being freed.
    std::string text(reinterpret_cast<const char*>(out.data), out.size);
    gnutls_free(out.data);
    return text;
}

} // namespace

Status verify_server_chain(const std::vector<std::string>& der_chain, std::string_view host,
                           const std::optional<std::string>& trust_file) {
    if (der_chain.empty())
        return fail("server sent no certificate");
    TrustList trust;
    int added = trust_file
                    ? gnutls_x509_trust_list_add_trust_file(trust.list, trust_file->c_str(),
                                                            nullptr, GNUTLS_X509_FMT_PEM, 0, 0)
                    : gnutls_x509_trust_list_add_system_trust(trust.list, 0, 0);
    // Both calls return the number of certificates added, so 0 is refused along with negative
    // errors.
    if (added <= 0)
        return fail(trust_file ? fmt::format("no trusted certificates in {}", *trust_file)
                               : std::string("no system trust store"));
    Certs certs;
    for (const auto& der : der_chain) {
        gnutls_x509_crt_t crt = nullptr;
        if (gnutls_x509_crt_init(&crt) < 0)
            return fail("out of memory");
        // Handed to its owner before the import, so a certificate that fails to parse is freed
        // too.
        certs.items.push_back(crt);
        gnutls_datum_t datum{reinterpret_cast<unsigned char*>(const_cast<char*>(der.data())),
                             static_cast<unsigned>(der.size())};
        if (int rc = gnutls_x509_crt_import(crt, &datum, GNUTLS_X509_FMT_DER); rc < 0)
            return fail(gnutls_strerror(rc));
    }
    unsigned status = 0;
    // rc tells whether verification could run, status what it found: an untrusted chain can give
    // rc 0 with bits set in status.
    int rc = gnutls_x509_trust_list_verify_crt2(trust.list, certs.items.data(),
                                                static_cast<unsigned>(certs.items.size()), nullptr,
                                                0, 0, &status, nullptr);
    if (rc < 0)
        return fail(gnutls_strerror(rc));
    if (status != 0)
        return fail(status_text(status));
    // The C call needs a terminating NUL, which a string_view does not promise.
    const std::string name(host);
    if (gnutls_x509_crt_check_hostname(certs.items.front(), name.c_str()) == 0)
        return fail(fmt::format("certificate does not name {}", host));
    return {};
}

} // namespace brindlet::imap_acc
