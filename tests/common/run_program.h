#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace calyra::testing {

struct ProgramResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// A user account a program can be run as.
struct Account {
    uid_t uid;
    gid_t gid;
};

// An account to which file permissions apply, for tests of read-only files
// and folders: the tests' own when they do not run as root, else "nobody";
// absent when running as root without such an account.
inline std::optional<Account> unprivileged_account() {
    if (geteuid() != 0) return Account{geteuid(), getegid()};
    if (const passwd* nobody = getpwnam("nobody")) return Account{nobody->pw_uid, nobody->pw_gid};
    return std::nullopt;
}

// Path of an executable built by this project (at the top of the build folder).
inline std::string built_program(const std::string& name) {
    return (std::filesystem::path(CALYRA_BUILD_DIR) / name).string();
}

// Runs `program` with `args`, feeding `input` on stdin, in `working_dir`
// (the current one when empty); extra_env entries are "NAME=value". With
// `account`, the program runs as that user (which must be able to reach the
// program and the working folder).
inline ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& input = "", const std::filesystem::path& working_dir = {},
                                 const std::vector<std::string>& extra_env = {},
                                 std::optional<Account> account = std::nullopt) {
    auto scratch = std::filesystem::temp_directory_path() / ("calyra-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    auto in_path = scratch / "in", out_path = scratch / "out", err_path = scratch / "err";
    std::ofstream(in_path, std::ios::binary) << input;

    pid_t child = fork();
    if (child == 0) {
        if (!freopen(in_path.c_str(), "rb", stdin) || !freopen(out_path.c_str(), "wb", stdout) ||
            !freopen(err_path.c_str(), "wb", stderr))
            _exit(127);
        // The standard streams stay open across the change of user.
        if (account && account->uid != geteuid() &&
            (setgroups(0, nullptr) != 0 || setgid(account->gid) != 0 || setuid(account->uid) != 0))
            _exit(127);
        if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(127);
        for (const auto& entry : extra_env) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int raw_status = 0;
    waitpid(child, &raw_status, 0);

    auto slurp = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    ProgramResult result{WIFEXITED(raw_status) ? WEXITSTATUS(raw_status) : -1, slurp(out_path), slurp(err_path)};
    std::filesystem::remove_all(scratch);
    return result;
}

// Reads a named pipe on a thread of its own while a program writes into it.
// The pipe is open for reading from the start, so the writer never waits
// for a reader, and the test never hangs when nothing is written.
class PipeReader {
public:
    explicit PipeReader(const std::filesystem::path& pipe)
        : fd_(open(pipe.c_str(), O_RDONLY | O_NONBLOCK)), thread_([this] { read_until_done(); }) {}
    ~PipeReader() {
        if (thread_.joinable()) finish();
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Everything written into the pipe; call once the writer has ended.
    std::string finish() {
        done_ = true;
        thread_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return text_;
    }

private:
    void read_until_done() {
        char buffer[65536];
        while (fd_ >= 0) {
            const ssize_t count = read(fd_, buffer, sizeof buffer);
            if (count > 0) {
                text_.append(buffer, static_cast<std::size_t>(count));
                continue;
            }
            if (done_) return;
            usleep(1000);
        }
    }

    int fd_;
    std::atomic<bool> done_{false};
    std::string text_;
    std::thread thread_;
};

}  // namespace calyra::testing
