// The loopback redirect of both OAuth sign-ins: a small HTTP server on 127.0.0.1 that waits
// for the one request carrying the code, answers every other one, and holds that request
// open until the sign-in has done its own work.
#pragma once

#include "util/result.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace brindlet::auth {

struct LoopbackCore;
struct HeldRequest;

// The listening server; closed when the wait ends, whatever the outcome.
class Listener {
public:
    // Binds 127.0.0.1 on a port the system picks.
    static Result<Listener> open();
    int port() const;

private:
    friend struct RedirectWait;
    explicit Listener(std::shared_ptr<LoopbackCore> core) : core_(std::move(core)) {}
    std::shared_ptr<LoopbackCore> core_;
};

// The redirect request that carried the code, not yet answered. Answered exactly once: by
// respond_sign_in_ok / respond_sign_in_failed, else on release by answer_pending_redirect.
class PendingRedirect {
public:
    PendingRedirect(std::shared_ptr<LoopbackCore> core, std::shared_ptr<HeldRequest> held,
                    std::string lang);
    PendingRedirect(PendingRedirect&&) noexcept = default;
    PendingRedirect& operator=(PendingRedirect&&) noexcept;
    PendingRedirect(const PendingRedirect&) = delete;
    PendingRedirect& operator=(const PendingRedirect&) = delete;
    ~PendingRedirect();

    const std::string& lang() const { return lang_; }
    // Sends the page; later calls do nothing.
    void answer(int status, std::string page);

private:
    std::shared_ptr<LoopbackCore> core_;
    std::shared_ptr<HeldRequest> held_;
    std::string lang_;
};

struct OAuthRedirect {
    std::string code;
    PendingRedirect pending;
};

inline constexpr std::chrono::seconds kRedirectLimit{300};

// Waits for the redirect with the expected state. Other requests get the 404 page (no code
// and no error) or the 400 wrong-state page and the wait goes on; a provider error gets its
// 400 page and fails with "{provider} grąžino klaidą: {message}". Deadline: "Baigėsi
// prisijungimo laikas". Blocking.
Result<OAuthRedirect>
wait_oauth_redirect(Listener listener, const std::string& state, const std::string& lang,
                    const std::string& provider,
                    std::chrono::steady_clock::duration limit = kRedirectLimit);

// Every name/value pair of the URL's query, decoded as form data; a repeated name keeps its
// last value.
std::map<std::string, std::string> query_pairs_to_map(std::string_view url);

void respond_sign_in_ok(PendingRedirect pending, std::string_view detail);
void respond_sign_in_failed(PendingRedirect pending, std::string_view detail);
// The release of an unanswered redirect: the success page without detail, status 200.
void answer_pending_redirect(PendingRedirect& pending);

} // namespace brindlet::auth
