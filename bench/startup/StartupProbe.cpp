// Starts a program and reports how long it took until its window titled
// TITLE was mapped on the X display, then its resident memory a while later.
//   bench_startup_probe --title TITLE [--settle SECONDS] -- PROGRAM [ARGS...]
// Prints "map_seconds=S rss_kib=K". Run on a display without a window
// manager, where top-level windows are children of the root window.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Prefers the UTF-8 title and falls back to the older WM_NAME when that is missing, empty or of
// another type. Returns an empty string if neither is set.
std::string WindowTitle(Display* pDisplay, Window window) {
    Atom utf8 = XInternAtom(pDisplay, "UTF8_STRING", False);
    Atom netName = XInternAtom(pDisplay, "_NET_WM_NAME", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* pData = nullptr;
    std::string title;
    if (XGetWindowProperty(pDisplay, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &pData) == Success &&
        pData) {
        title.assign(reinterpret_cast<char*>(pData), count);
        XFree(pData);
    }
    if (title.empty()) {
        char* pName = nullptr;
        if (XFetchName(pDisplay, window, &pName) && pName) {
            title = pName;
            XFree(pName);
        }
    }
    return title;
}

// Returns -1 when the process is gone or its status has no VmRSS line.
long ResidentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

int Usage() {
    std::fprintf(stderr, "usage: bench_startup_probe --title TITLE [--settle SECONDS] [--timeout "
                         "SECONDS] -- PROGRAM [ARGS...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string strTitle;
    double settle = 3.0, timeout = 30.0;
    // Zero means that no program was given, since argv[0] is the probe itself.
    int nProgram = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--title" && i + 1 < argc)
            strTitle = argv[++i];
        else if (arg == "--settle" && i + 1 < argc)
            settle = std::atof(argv[++i]);
        else if (arg == "--timeout" && i + 1 < argc)
            timeout = std::atof(argv[++i]);
        else if (arg == "--" && i + 1 < argc) {
            // What follows "--" belongs to the program, even if it looks like an option of the
            // probe. argv ends with a null pointer, so the rest can go to execvp as it is.
            nProgram = i + 1;
            break;
        } else
            return Usage();
    }
    if (strTitle.empty() || nProgram == 0)
        return Usage();

    Display* pDisplay = XOpenDisplay(nullptr);
    if (!pDisplay) {
        std::fprintf(stderr, "bench_startup_probe: cannot open the display\n");
        return 1;
    }
    // Watch before starting, so that no map can be missed.
    XSelectInput(pDisplay, DefaultRootWindow(pDisplay), SubstructureNotifyMask);
    // Waits until the server has handled the request above, which could otherwise still sit in the
    // output buffer when the program starts.
    XSync(pDisplay, False);

    // Taken before the fork, so that loading the program counts as part of its start-up.
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[nProgram], argv + nProgram);
        std::perror("bench_startup_probe: exec");
        // _exit leaves the child without running the parent's exit handlers or flushing its copied
        // buffers. The parent does not look at the 127; it sees a failed exec as a window that
        // never comes.
        _exit(127);
    }
    if (pid < 0) {
        std::perror("bench_startup_probe: fork");
        return 1;
    }

    double mapSeconds = -1;
    Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    int fd = ConnectionNumber(pDisplay);
    while (mapSeconds < 0 && Clock::now() < deadline) {
        // Xlib may already have read events into its own queue, where poll would not notice them,
        // so the queue is emptied before waiting on the socket.
        while (XPending(pDisplay)) {
            XEvent event;
            XNextEvent(pDisplay, &event);
            if (event.type != MapNotify)
                continue;
            // Noted before the title is looked at, so that the retries below, 50 pauses of 2 ms or
            // about 100 ms, do not add to the result.
            Clock::time_point mapped = Clock::now();
            // The title may be set a moment after the map.
            for (int attempt = 0; attempt < 50; ++attempt) {
                if (WindowTitle(pDisplay, event.xmap.window) == strTitle) {
                    mapSeconds = std::chrono::duration<double>(mapped - start).count();
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (mapSeconds >= 0)
                break;
        }
        pollfd wait{fd, POLLIN, 0};
        // Waits 20 ms at most, so that the deadline is also checked when no event arrives.
        poll(&wait, 1, 20);
    }
    long rss = -1;
    if (mapSeconds >= 0) {
        // Gives the program time to finish loading after its window shows, so that the memory is
        // read at rest.
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        rss = ResidentKib(pid);
    }
    kill(pid, SIGTERM);
    // Allows about 2 s, 100 checks 20 ms apart, for a normal exit.
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // If the loop above has reaped the child, this returns -1 and not 0, and the kill is left out.
    // Otherwise the child still runs and is ended by force, so that none is left behind on the
    // display.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    XCloseDisplay(pDisplay);
    // Reported after the program has been stopped, so a timeout leaves nothing running either.
    if (mapSeconds < 0) {
        std::fprintf(stderr, "bench_startup_probe: no window titled '%s' within %.0f s\n",
                     strTitle.c_str(), timeout);
        return 1;
    }
    std::printf("map_seconds=%.3f rss_kib=%ld\n", mapSeconds, rss);
    return 0;
}
