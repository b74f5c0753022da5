#include "tools/cli/Interrupt.h"

#include "site/SiteManager.h"

#include <atomic>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <thread>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> g_bRequested{false};
std::mutex g_siteMutex;
CSiteManager* g_pSite = nullptr;

void AbortNow() {
    g_bRequested = true;
    std::lock_guard<std::mutex> lock(g_siteMutex);
    if (g_pSite)
        g_pSite->AbortTransfer();
}

#ifdef _WIN32
BOOL WINAPI OnControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (g_bRequested.exchange(true))
        return FALSE; // the second one: the default handler ends the process
    AbortNow();
    return TRUE;
}
#else
// The handler only writes a byte; the watcher thread does what is not safe in a handler.
int g_wakeFds[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(g_wakeFds[1], &byte, 1);
}

void Watch() {
    char byte = 0;
    while (true) {
        const ssize_t n = ::read(g_wakeFds[0], &byte, 1);
        if (n == 1 && byte == 1)
            AbortNow();
        else if (n == 1 || (n < 0 && errno != EINTR) || n == 0)
            return;
    }
}
#endif

} // namespace

CInterruptWatch::CInterruptWatch(CSiteManager& site) {
    {
        std::lock_guard<std::mutex> lock(g_siteMutex);
        g_pSite = &site;
    }
#ifdef _WIN32
    ::SetConsoleCtrlHandler(OnControl, TRUE);
#else
    if (g_wakeFds[0] < 0 && ::pipe(g_wakeFds) == 0) {
        std::thread(Watch).detach();
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // The first signal asks; a second one takes the default action and ends it.
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(SIGINT, &action, nullptr);
        ::sigaction(SIGTERM, &action, nullptr);
    }
#endif
}

CInterruptWatch::~CInterruptWatch() {
    std::lock_guard<std::mutex> lock(g_siteMutex);
    g_pSite = nullptr;
}

bool CInterruptWatch::Requested() {
    return g_bRequested.load();
}
