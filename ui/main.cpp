#include "SitedockVersion.h"
#include "platform/CoreDumps.h"
#include "ui/SitedockApp.h"

#include <cstdio>
#include <cstring>

wxIMPLEMENT_APP_NO_MAIN(CSitedockApp);

int main(int argc, char** argv) {
    // The passwords are read later; no crash of this process may write them out.
    KeepMemoryOutOfCrashDumps();
    // Answered before the toolkit starts, so that it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("sitedock " SITEDOCK_VERSION);
        return 0;
    }
    return wxEntry(argc, argv);
}
