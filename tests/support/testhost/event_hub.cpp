/*
 * Hands events to any number of listening streams. Publishing puts one serialised message into the
 * queue of each matching client, and each stream's thread takes from its own queue. One lock
 * covers the client list and the queues.
 */
#include "testhost/event_hub.h"

#include <nlohmann/json.hpp>

namespace brindlet::testhost {

std::shared_ptr<EventHub::Client> EventHub::join(std::string label) {
    auto client = std::make_shared<Client>();
    client->label = std::move(label);
    std::lock_guard guard(lock_);
    clients_.push_back(client);
    return client;
}

void EventHub::leave(const std::shared_ptr<Client>& client) {
    std::lock_guard guard(lock_);
    clients_.remove(client);
}

int EventHub::publish(std::string_view event, std::string_view json_payload,
                      std::optional<std::string_view> target) {
    // Text that is not JSON is sent as a null payload instead of throwing.
    nlohmann::json payload = nlohmann::json::parse(json_payload, nullptr, false);
    if (payload.is_discarded())
        payload = nullptr;
    // Invalid UTF-8 is replaced; by default dump would throw.
    const std::string message =
        nlohmann::json{{"event", std::string(event)}, {"payload", payload}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
    int delivered = 0;
    {
        std::lock_guard guard(lock_);
        for (auto& client : clients_) {
            if (target && client->label != *target)
                continue;
            client->queue.push_back(message);
            ++delivered;
        }
    }
    // All streams share one condition, so everyone is woken and checks its own queue.
    ready_.notify_all();
    return delivered;
}

std::optional<std::string> EventHub::next(Client& client, std::chrono::milliseconds wait) {
    std::unique_lock guard(lock_);
    if (!ready_.wait_for(guard, wait, [&] { return !client.queue.empty(); }))
        return std::nullopt;
    std::string message = std::move(client.queue.front());
    client.queue.pop_front();
    return message;
}

Status StreamingWindows::emit(std::string_view event, std::string_view json_payload,
                              std::optional<std::string_view> target) {
    // The streams get the event even if the inner host fails; the caller sees only the inner
    // result.
    Status recorded = inner_->emit(event, json_payload, target);
    hub_.publish(event, json_payload, target);
    return recorded;
}

} // namespace brindlet::testhost
