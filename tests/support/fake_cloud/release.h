// The release server: GET /latest.json answers the manifest the test set (404 until then),
// GET /packages/{id} the bytes published under that id. Both are open routes, as the real
// server's are. From another process: POST /control/release/manifest with a reply object
// ({status, body | json, ...}) and POST /control/release/packages {id, base64}.
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace brindlet::fake {

class ReleaseShare : public Share {
public:
    std::string name() const override { return "release"; }
    void mount(FakeCloud& cloud) override;
    void reset() override;
    Reply control(const Call& call) override;

    void set_manifest(Reply reply);
    void publish(const std::string& id, std::string bytes);

private:
    mutable std::mutex mutex_;
    std::optional<Reply> manifest_;
    std::map<std::string, std::string> packages_;
};

// "<cloud>/packages/<id>".
std::string package_url(const FakeCloud& cloud, const std::string& id);

} // namespace brindlet::fake
