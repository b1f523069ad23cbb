// Serves the fake cloud alone, for trying the program or the front end against it and for
// tests outside this process, which drive it through its /control/ routes.
#include "fake_cloud/fake_cloud.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    brindlet::fake::FakeCloud cloud;
    std::printf("ready %s\n", cloud.url().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    // No orderly stop: it would wait out the clients' idle keep-alive connections.
    std::_Exit(0);
}
