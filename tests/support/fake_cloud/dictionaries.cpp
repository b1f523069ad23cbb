/*
 * Serves spelling dictionaries from the hunspell files of the machine it runs on, and answers 404
 * for pictures. The share keeps no state of its own: a static object registers its maker, each
 * FakeCloud builds one and mounts its two open routes.
 */
#include "fake_cloud/dictionaries.h"

#include "fake_cloud/reply.h"

#include <fstream>
#include <map>
#include <sstream>

namespace brindlet::fake {
namespace {

const RegisterShare registered([] { return std::make_unique<DictionariesShare>(); });

const std::map<std::string, std::string>& packages() {
    static const std::map<std::string, std::string> served{
        {"dictionary-de@3.0.0", "/usr/share/hunspell/de_DE"},
        {"dictionary-pl@2.0.0", "/usr/share/hunspell/pl_PL"},
    };
    return served;
}

} // namespace

void DictionariesShare::mount(FakeCloud& cloud) {
    cloud.mount_open(kDictionaryRoute, [](const Call& call) {
        auto package = packages().find(call.segments.size() == 3 ? call.segments[1] : "");
        const std::string& file = call.segments.size() == 3 ? call.segments[2] : "";
        // Just these two names pass, so the request cannot choose another path on the disk.
        if (package == packages().end() || (file != "index.aff" && file != "index.dic"))
            return error_reply(404, "Couldn't find the requested file.");
        // "index.aff" loses its first 5 characters, so de_DE becomes
        // /usr/share/hunspell/de_DE.aff. A file that is not installed gives the same 404 as an
        // unknown package.
        std::ifstream in(package->second + file.substr(5 /* "index" */), std::ios::binary);
        if (!in)
            return error_reply(404, "Couldn't find the requested file.");
        std::ostringstream body;
        body << in.rdbuf();
        return Reply{200, std::move(body).str(), "text/plain; charset=utf-8"};
    });
    cloud.mount_open(kPictureRoute,
                     [](const Call&) { return error_reply(404, "No such picture."); });
}

Reply DictionariesShare::control(const Call&) {
    return error_reply(400, "Script the route GET /npm/{id}/{id} through /control/script");
}

} // namespace brindlet::fake
