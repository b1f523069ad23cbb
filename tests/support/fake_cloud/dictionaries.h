// The dictionary site and the signature pictures: npm package files as the content network serves
// them, on open routes. GET /npm/dictionary-de@3.0.0/index.{aff,dic} answers Debian's de_DE (UTF-8)
// and dictionary-pl@2.0.0 its pl_PL (ISO8859-2); any other package is a 404. Statuses, HTML pages
// and stalls come from the cloud's own scripts on the route "GET /npm/{id}/{id}".
#pragma once

#include "fake_cloud/fake_cloud.h"

#include <string>

namespace brindlet::fake {

inline constexpr const char* kDictionaryRoute = "GET /npm/{id}/{id}";
// Pictures a signature loads: a 404 unless scripted (by the picture's name as its id).
inline constexpr const char* kPictureRoute = "GET /pictures/{id}";

class DictionariesShare : public Share {
public:
    std::string name() const override { return "dictionaries"; }
    void mount(FakeCloud& cloud) override;
    void reset() override {}
    Reply control(const Call& call) override;
};

} // namespace brindlet::fake
