// Serves the fake cloud alone, for trying the program or the front end against it.
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/introspect.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main() {
    brindlet::fake::FakeCloud cloud;
    brindlet::fake::IntrospectShare introspect(cloud);
    std::printf("ready %s\n", cloud.url().c_str());
    std::fflush(stdout);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
