// Whole-process processor time (user + system, from wait4's resource usage,
// in microseconds) and peak memory of one command, run several times. Prints
// "<median ms> <peak KiB of that run>" on one line; the median by processor
// time is the figure least disturbed by other load on a shared machine.
//
//   bench-process-time [--runs N] [--stdin FILE] [--prepare SHELL-COMMAND] -- COMMAND [ARG...]
//
// --stdin feeds FILE to the command (else /dev/null); --prepare runs before
// every run, unmeasured. The command's output is discarded; a run that does
// not exit with status 0 or 1 fails the whole measurement.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sample {
    double cpu_ms;
    long peak_kib;
};

double milliseconds(const timeval& time) { return static_cast<double>(time.tv_sec) * 1e3 + time.tv_usec / 1e3; }

Sample run_once(const std::vector<char*>& command, const char* stdin_path) {
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (child == 0) {
        int in = ::open(stdin_path, O_RDONLY);
        int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0) _exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execvp(command[0], command.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) < 0) {
        std::perror("wait4");
        std::exit(2);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "bench-process-time: '%s' failed (status %d)\n", command[0], status);
        std::exit(2);
    }
    return {milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime), usage.ru_maxrss};
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: bench-process-time [--runs N] [--stdin FILE] [--prepare SHELL-COMMAND] -- COMMAND [ARG...]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    const char* stdin_path = "/dev/null";
    const char* prepare = nullptr;
    int at = 1;
    for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
        if (at + 1 >= argc) usage();
        if (std::strcmp(argv[at], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++at]));
        else if (std::strcmp(argv[at], "--stdin") == 0)
            stdin_path = argv[++at];
        else if (std::strcmp(argv[at], "--prepare") == 0)
            prepare = argv[++at];
        else
            usage();
    }
    if (at + 1 >= argc) usage();
    std::vector<char*> command(argv + at + 1, argv + argc);
    command.push_back(nullptr);

    std::vector<Sample> samples;
    for (int i = 0; i < runs; ++i) {
        if (prepare && std::system(prepare) != 0) {
            std::fprintf(stderr, "bench-process-time: '%s' failed\n", prepare);
            return 2;
        }
        samples.push_back(run_once(command, stdin_path));
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.cpu_ms < b.cpu_ms; });
    const Sample& median = samples[samples.size() / 2];
    std::printf("%.2f %ld\n", median.cpu_ms, median.peak_kib);
}
