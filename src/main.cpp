#include "app/run.h"
#include "host/gtk_framework.h"

int main(int argc, char** argv) {
    brindlet::host::GtkFramework framework;
    return brindlet::app::run_with(framework, std::vector<std::string>(argv, argv + argc));
}
