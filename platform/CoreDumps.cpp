#include "platform/CoreDumps.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

void KeepMemoryOutOfCrashDumps() {
    // Windows has no switch that stops every dump of a process; the heap,
    // where the passwords live, is what the error report can leave out. The
    // call is looked up, since older systems and headers lack it.
    using SetFlags = HRESULT(WINAPI*)(DWORD);
    constexpr DWORD kNoHeap = 1; // WER_FAULT_REPORTING_FLAG_NOHEAP
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return;
    auto setFlags = reinterpret_cast<SetFlags>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "WerSetFlags")));
    if (setFlags != nullptr)
        setFlags(kNoHeap);
}

#elif defined(__linux__)

#include <sys/prctl.h>

void KeepMemoryOutOfCrashDumps() {
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

#else

#include <sys/resource.h>

void KeepMemoryOutOfCrashDumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

#endif
