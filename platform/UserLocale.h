#pragma once

// Takes the locale from the environment (LANG, LC_*), so that the system's own
// texts, such as the reason a connection failed, come in the user's language.
// Numbers keep the "C" form: stored settings and byte counts are written and
// read with a "." whatever the user's locale. Under C and C.UTF-8, whose
// texts are English, the system's messages take the language the program
// shows (its Chinese texts) where that locale is installed.
void UseUserLocale();
