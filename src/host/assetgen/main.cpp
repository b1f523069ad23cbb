// brindlet_assetgen DIST OUTPUT.cpp: writes the embedded asset table of a front-end build.
#include "host/assetgen/generate.h"

#include <cstdio>
#include <fstream>

// Exit status 2 means wrong arguments, 1 a failed build or write.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: brindlet_assetgen DIST OUTPUT.cpp\n");
        return 2;
    }
    auto model = brindlet::assetgen::build_model(argv[1]);
    if (!model) {
        std::fprintf(stderr, "brindlet_assetgen: %s\n", model.error().c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << brindlet::assetgen::emit_source(*model);
    // Flushing here brings out write errors that buffering would hold back until the destructor. A
    // failed open shows up too, since the stream then already carries its fail bit.
    if (!out.flush()) {
        std::fprintf(stderr, "brindlet_assetgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
