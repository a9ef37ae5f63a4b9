// dcc-serve as a process: its log on standard error and its signals.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>
#include <thread>

#include "common/run_program.h"
#include "common/temp_dir.h"
#include "serve_fixture.h"

namespace calyra::serve {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testing::ServeEnvironment);

// dcc-serve on a free loopback port with an empty schema cache of its own,
// its standard error collected.
class ServeProcess {
public:
    ServeProcess() {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
        const std::string program = testing::built_program("dcc-serve");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
            ::dup2(pipe_ends[1], STDERR_FILENO);
            ::close(pipe_ends[0]);
            ::execl(program.c_str(), program.c_str(), "--listen", "127.0.0.1:0", "--threads", "2", nullptr);
            ::_exit(127);
        }
        ::close(pipe_ends[1]);
        error_ = pipe_ends[0];
        reader_ = std::thread([this] {
            char buffer[4096];
            for (ssize_t got; (got = ::read(error_, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                said_.append(buffer, got);
            }
        });
    }
    ~ServeProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        reader_.join();
        ::close(error_);
    }

    // The lines written to standard error so far, once `count` are there
    // (or 10 s have passed).
    std::vector<std::string> lines(std::size_t count) {
        std::vector<std::string> found;
        for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            found.clear();
            {
                std::lock_guard lock(mutex_);
                std::istringstream text(said_.substr(0, said_.rfind('\n') + 1));
                for (std::string line; std::getline(text, line);) found.push_back(line);
            }
            if (found.size() >= count) break;
            std::this_thread::sleep_for(20ms);
        }
        return found;
    }

    void signal(int number) const { ::kill(pid_, number); }

    // The exit status once the process has ended (at most 10 s), else -1.
    int exit_status() {
        for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

private:
    testing::TempDir cache_;
    pid_t pid_ = -1;
    int error_ = -1;
    bool exited_ = false;
    std::mutex mutex_;
    std::string said_;
    std::thread reader_;
};

// Every line on standard error is JSON, the first one telling the address,
// also when a release is compiled from the bundled schemas; SIGHUP leaves
// it serving; SIGTERM ends it with status 0.
TEST(ServeProgram, LogsJsonLinesIgnoresHangUpsAndStopsOnTerm) {
    ServeProcess serve;
    const std::vector<std::string> first = serve.lines(1);
    ASSERT_FALSE(first.empty());
    const Json listening = Json::parse(first[0]);
    EXPECT_EQ(listening["event"], "listening");
    const std::string url = listening["url"];
    ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
    const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));

    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10);
    const std::string certificate = testing::fixture_certificate();
    auto bundled = client.Post("/v1/validate?mode=schema",
                               certificate.substr(0, certificate.find("9.1.0")) + "3.3.0" +
                                   certificate.substr(certificate.find("9.1.0") + 5),
                               "application/xml");
    ASSERT_TRUE(bundled);
    EXPECT_EQ(bundled->status, 200) << bundled->body;
    EXPECT_EQ(Json::parse(bundled->body)["release"], "3.3.0");
    serve.signal(SIGHUP);
    std::this_thread::sleep_for(200ms);
    auto after_hangup = client.Get("/healthz");
    ASSERT_TRUE(after_hangup);
    EXPECT_EQ(after_hangup->status, 200);

    serve.signal(SIGTERM);
    EXPECT_EQ(serve.exit_status(), 0);
    const std::vector<std::string> all = serve.lines(3);
    ASSERT_EQ(all.size(), 3u);
    for (const std::string& line : all) EXPECT_NO_THROW(Json::parse(line)) << line;
}

}  // namespace
}  // namespace calyra::serve
