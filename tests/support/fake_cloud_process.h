// fake_cloud_main as a child process, for tests that reach it as another program would: over
// its routes and /control/ only.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brindlet::fake {

class FakeCloudProcess {
public:
    // Starts the program and reads its "ready http://127.0.0.1:PORT" line; url() is empty
    // when another line or none came.
    explicit FakeCloudProcess(const std::string& program) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        // The program either prints its line or ends, which closes the pipe.
        FILE* said = fdopen(out[0], "r");
        char line[256] = {};
        if (std::fgets(line, sizeof line, said) != nullptr) {
            const std::string text(line, std::strcspn(line, "\n"));
            if (text.starts_with("ready "))
                url_ = text.substr(6);
        }
        std::fclose(said);
    }
    ~FakeCloudProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    FakeCloudProcess(const FakeCloudProcess&) = delete;
    FakeCloudProcess& operator=(const FakeCloudProcess&) = delete;

    const std::string& url() const { return url_; }

private:
    pid_t pid_ = -1;
    std::string url_;
};

} // namespace brindlet::fake
