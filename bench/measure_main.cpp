// Runs one reference command (curl, find) and prints what it cost, in the same form as the
// Calvanta drivers: "seconds=S cpu_seconds=C maxrss_kib=K". Wall time from fork to exit, CPU
// time (user + system) and peak memory of the command from wait4. The command's own output goes
// where the caller sends this program's output; the figures go to the file named by the first
// argument. Usage: calvanta_bench_measure FIGURES_FILE COMMAND [ARGS...]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {
double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: calvanta_bench_measure FIGURES_FILE COMMAND [ARGS...]\n");
        return 2;
    }
    const double start = Now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        std::perror("wait4");
        return 2;
    }
    const double wall = Now() - start;
    FILE* figures = std::fopen(argv[1], "w");
    if (figures == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(figures, "seconds=%.4f cpu_seconds=%.4f maxrss_kib=%ld\n", wall,
                 Seconds(usage.ru_utime) + Seconds(usage.ru_stime), usage.ru_maxrss);
    std::fclose(figures);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
