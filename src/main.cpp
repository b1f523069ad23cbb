/*
 * Passes the framework a copyable argument list first, because run_with then takes it over.
 */
#include "app/run.h"
#include "host/gtk_framework.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    brindlet::host::GtkFramework framework(args);
    return brindlet::app::run_with(framework, std::move(args));
}
