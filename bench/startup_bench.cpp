// Start-up of the desktop client: from the moment a fresh process is started
// to the first paint of its sign-in window, beside a bare Qt program
// (hbbench_startup_bare: linked with Qt Widgets only, an application object
// and one dialog of the sign-in window's size, shown) to the first paint of
// its dialog.
//
// The parent runs the two kinds alternately, each in a fresh process with a
// fresh temporary HOME and XDG folders (no settings file, no caches of an
// earlier run): HBS_BENCH_RUNS of each (default 10). It reads the monotonic
// clock (system-wide) just before posix_spawn; the child prints the monotonic
// time of the first Paint event its window receives and ends at once. The
// child's CPU time (user + system) comes from wait4.
//
//   hbbench_startup                 the comparison
//   hbbench_startup --child client  the client's own start-up (runClient)
//
// QT_QPA_PLATFORM is passed on; without it and without a display the
// children run offscreen.
#include "first_paint.h"
#include "app/application.h"
#include "app/loginform.h"
#include "ui/runclient.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using hbsbench::monotonicNs;

// ---------------------------------------------------------------------------
// The child

int clientChild(int argc, char** argv) {
    hbs::ui::HbApplication app(argc, argv);
    hbsbench::FirstPaint filter([](QObject* o) { return qobject_cast<hbs::ui::TloginForm*>(o) != nullptr; });
    app.installEventFilter(&filter);
    hbs::ui::runClient(app, 0);
    return 1;  // the sign-in window was never painted
}

// ---------------------------------------------------------------------------
// The parent

struct Run {
    double wallMs = 0;
    double cpuMs = 0;
};

std::string makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/hbbench_startup.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return buf.data();
}

void removeTree(const std::string& dir) {
    const std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
}

// The environment of a child: ours, with HOME and the XDG folders in `home`.
std::vector<std::string> childEnvironment(const std::string& home, const std::string& platform) {
    static const char* const replaced[] = {"HOME=",          "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",   "XDG_CACHE_HOME=",
                                           "XDG_STATE_HOME=", "XDG_RUNTIME_DIR=", "HBS_CONFIG_DIR=", "QT_QPA_PLATFORM="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool drop = false;
        for (const char* r : replaced) drop = drop || std::strncmp(*e, r, std::strlen(r)) == 0;
        if (!drop) env.emplace_back(*e);
    }
    const std::string runtime = home + "/runtime";
    mkdir(runtime.c_str(), 0700);
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    env.push_back("XDG_STATE_HOME=" + home + "/.local/state");
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("QT_QPA_PLATFORM=" + platform);
    return env;
}

// Starts `program args...`, waits for it and returns its times; *width and
// *height get the size the child's window had.
bool runChild(const std::string& program, const std::vector<std::string>& args, const std::string& platform, Run* run,
              int* width, int* height) {
    const std::string home = makeTempDir();
    std::vector<std::string> env = childEnvironment(home, platform);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);

    pid_t pid = 0;
    const int64_t start = monotonicNs();
    const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err != 0) {
        std::fprintf(stderr, "posix_spawn: %s\n", std::strerror(err));
        close(out[0]);
        return false;
    }
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, size_t(n));
    }
    close(out[0]);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    removeTree(home);
    long long paintedAt = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(text.c_str(), "%lld %d %d", &paintedAt, width, height) != 3) {
        std::fprintf(stderr, "%s did not report a first paint (status %d, output \"%s\")\n", program.c_str(), status,
                     text.c_str());
        return false;
    }
    run->wallMs = double(paintedAt - start) / 1e6;
    run->cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Summary {
    double min, median, max;
};

Summary summarize(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> v;
    for (const Run& r : runs) v.push_back(r.*field);
    return {*std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end())};
}

std::string loadAverage() {
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return "?";
    char buf[128] = {};
    if (!std::fgets(buf, sizeof buf, f)) buf[0] = '\0';
    std::fclose(f);
    std::string s(buf);
    // The three averages only.
    size_t cut = 0;
    for (int fields = 0; cut < s.size() && fields < 3; ++cut)
        if (s[cut] == ' ') ++fields;
    return s.substr(0, cut ? cut - 1 : 0);
}

void printRow(const char* name, const std::vector<Run>& runs) {
    const Summary wall = summarize(runs, &Run::wallMs);
    const Summary cpu = summarize(runs, &Run::cpuMs);
    std::printf("%-28s %7.1f %7.1f %7.1f   %7.1f %7.1f %7.1f\n", name, wall.min, wall.median, wall.max, cpu.min,
                cpu.median, cpu.max);
}

int parent() {
    const int runs = std::max(1, qEnvironmentVariableIsSet("HBS_BENCH_RUNS")
                                     ? qEnvironmentVariableIntValue("HBS_BENCH_RUNS")
                                     : 10);
    std::string platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    if (platform.empty())
        platform = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                       ? "offscreen"
                       : "xcb";
    char selfBuf[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", selfBuf, sizeof selfBuf - 1);
    if (n <= 0) {
        std::perror("readlink /proc/self/exe");
        return 1;
    }
    const std::string self(selfBuf, size_t(n));

    std::printf("platform %s, %d fresh processes of each kind, alternating; load average %s\n", platform.c_str(),
                runs, loadAverage().c_str());
    std::vector<Run> client, bare;
    int width = 640, height = 400;  // the sign-in window's size until the first client run says
    for (int i = 0; i < runs; ++i) {
        Run r;
        int w = 0, h = 0;
        if (!runChild(self, {"--child", "client"}, platform, &r, &w, &h)) return 1;
        client.push_back(r);
        width = w;
        height = h;
        if (!runChild(HBS_STARTUP_BARE, {std::to_string(width), std::to_string(height)}, platform, &r, &w, &h))
            return 1;
        bare.push_back(r);
    }
    std::printf("sign-in window %dx%d\n\n", width, height);
    std::printf("%-28s %-23s   %-23s\n", "", "wall, ms", "CPU of the child, ms");
    std::printf("%-28s %7s %7s %7s   %7s %7s %7s\n", "", "min", "median", "max", "min", "median", "max");
    printRow("hbsconfig to sign-in paint", client);
    printRow("bare QDialog to paint", bare);
    const double wallRatio = summarize(client, &Run::wallMs).median / summarize(bare, &Run::wallMs).median;
    const double cpuRatio = summarize(client, &Run::cpuMs).median / summarize(bare, &Run::cpuMs).median;
    std::printf("\nratio of medians, hbsconfig / bare: wall %.2f, CPU %.2f\n", wallRatio, cpuRatio);
    std::printf("load average after: %s\n", loadAverage().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0 && std::strcmp(argv[2], "client") == 0)
        return clientChild(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "usage: hbbench_startup [--child client]\n");
        return 2;
    }
    return parent();
}
