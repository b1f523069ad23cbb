// The core's events and page broadcasts on their way to the pages' event streams.
#pragma once

#include "platform/windows.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace brindlet::testhost {

class EventHub {
public:
    struct Client {
        std::string label;
        std::deque<std::string> queue;
    };

    std::shared_ptr<Client> join(std::string label);
    void leave(const std::shared_ptr<Client>& client);
    // Queues {"event":…,"payload":…} for every client, or those with the target label;
    // answers how many got it.
    int publish(std::string_view event, std::string_view json_payload,
                std::optional<std::string_view> target);
    // The next queued message, or nothing after the wait.
    std::optional<std::string> next(Client& client, std::chrono::milliseconds wait);

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::list<std::shared_ptr<Client>> clients_;
};

// The fake windows, with every event also sent to the pages' streams.
class StreamingWindows final : public platform::WindowsHost {
public:
    StreamingWindows(std::shared_ptr<platform::WindowsHost> inner, EventHub& hub)
        : inner_(std::move(inner)), hub_(hub) {}
    Status create_window(const platform::WindowConfig& config) override {
        return inner_->create_window(config);
    }
    bool has_window(std::string_view label) override { return inner_->has_window(label); }
    Status show(std::string_view label) override { return inner_->show(label); }
    Status hide(std::string_view label) override { return inner_->hide(label); }
    Status unminimize(std::string_view label) override { return inner_->unminimize(label); }
    Status focus(std::string_view label) override { return inner_->focus(label); }
    Status emit(std::string_view event, std::string_view json_payload,
                std::optional<std::string_view> target) override;
    Result<bool> is_visible(std::string_view label) override { return inner_->is_visible(label); }
    Status close_window(std::string_view label) override { return inner_->close_window(label); }
    std::optional<platform::WorkArea> primary_work_area() override {
        return inner_->primary_work_area();
    }

private:
    std::shared_ptr<platform::WindowsHost> inner_;
    EventHub& hub_;
};

} // namespace brindlet::testhost
