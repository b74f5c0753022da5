#pragma once

#include <cstdint>
#include <string>

// A remote name as a terminal may show it: control bytes (C0, DEL and the UTF-8
// encoded C1 controls, which terminals also obey) and the backslash become
// backslash escapes as `ls -b` writes them (\n, \t, \033, \302\233, \\), so that a
// name cannot move the cursor, retitle the window or hide itself. Everything else
// stays as it is.
std::string EscapeForTerminal(const std::string& text);
