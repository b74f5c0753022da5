#pragma once

// Keeps the process's memory, and so the passwords it holds, out of crash
// dumps: on Linux no core file and no ptrace by other processes of the user;
// on Windows the heap is left out of the error report. Call it first in main.
void KeepMemoryOutOfCrashDumps();
