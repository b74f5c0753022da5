#include "platform/CoreDumps.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <werapi.h>

#ifndef WER_FAULT_REPORTING_FLAG_NOHEAP
#define WER_FAULT_REPORTING_FLAG_NOHEAP 1
#endif

void KeepMemoryOutOfCrashDumps() {
    // Windows has no switch that stops every dump of a process; the heap,
    // where the passwords live, is what the report leaves out.
    ::WerSetFlags(WER_FAULT_REPORTING_FLAG_NOHEAP);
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
