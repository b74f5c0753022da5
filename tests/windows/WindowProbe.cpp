// Looks at the running program's main window from outside, as another Windows
// program would: whether it is there, what its menu bar holds, and asks it to
// close. Used by window-smoke-test.sh under Wine.
//
//   window_probe.exe --title TEXT [--wait SECONDS] [--menu TITLE...]
//                    [--command ID [--text CONTROL-ID TEXT]... [--ok]] [--post ID]
//                    [--drop CONTROL-ID PATH [--ok]] [--run ID PANE BUSY-TEXT] [--close]
//
// Finds a visible top-level window with a menu bar whose title begins with
// TEXT (waiting up to SECONDS), checks that the menu bar's popups carry the
// given titles in that order (read inside the program by
// window_probe_hook.dll, which must lie beside the probe), and with --close sends it WM_CLOSE and
// waits (as long again) for the window to go. --command sends the window a menu command and waits
// for the dialog it opens; --text puts text into that dialog's control of that id, --ok presses its
// OK button (wxID_OK) and waits for the dialog to go. --post sends a menu command and waits for
// nothing.
// --drop drops the file PATH on the window's control of that id, as the shell
// does at the end of a drag, and waits for the dialog the drop opens (--ok).
// --run gives the window a menu command that starts a run, checks that the
// status bar's pane PANE says BUSY-TEXT just after, and waits for it to say
// something else, which it prints ("window_probe: run ended: TEXT").
// Exit status: 0 all as expected, 1 no such window,
// 2 other menu titles, 3 a window stayed, 4 usage, 5 no dialog or control.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "platform/WideText.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Search {
    std::wstring title;
    HWND hFound = nullptr;
};

BOOL CALLBACK LookAt(HWND hWnd, LPARAM lParam) {
    auto& search = *reinterpret_cast<Search*>(lParam);
    if (!::IsWindowVisible(hWnd) || !::GetMenu(hWnd))
        return TRUE;
    wchar_t text[512];
    int n = ::GetWindowTextW(hWnd, text, static_cast<int>(std::size(text)));
    if (n < 0 || std::wstring(text, static_cast<size_t>(n)).rfind(search.title, 0) != 0)
        return TRUE;
    search.hFound = hWnd;
    return FALSE;
}

BOOL CALLBACK Describe(HWND hWnd, LPARAM) {
    if (!::IsWindowVisible(hWnd))
        return TRUE;
    wchar_t text[512];
    int n = ::GetWindowTextW(hWnd, text, static_cast<int>(std::size(text)));
    std::printf("window_probe:   visible window \"%s\"%s\n",
                WideToUtf8(text, static_cast<size_t>(n > 0 ? n : 0)).c_str(),
                ::GetMenu(hWnd) ? " with a menu bar" : "");
    return TRUE;
}

// A visible window that `hOwner` owns: the dialog a command opened.
HWND FindOwnedWindow(HWND hOwner, DWORD nWaitMs) {
    struct Owned {
        HWND hOwner;
        HWND hFound = nullptr;
    } owned{hOwner};
    const DWORD tStart = ::GetTickCount();
    for (;;) {
        ::EnumWindows(
            [](HWND hWnd, LPARAM lParam) -> BOOL {
                auto& owned = *reinterpret_cast<Owned*>(lParam);
                if (hWnd == owned.hOwner || !::IsWindowVisible(hWnd) ||
                    ::GetWindow(hWnd, GW_OWNER) != owned.hOwner)
                    return TRUE;
                owned.hFound = hWnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&owned));
        if (owned.hFound || ::GetTickCount() - tStart >= nWaitMs)
            return owned.hFound;
        ::Sleep(100);
    }
}

// The control of that id anywhere inside the dialog.
HWND FindControl(HWND hDialog, int nId) {
    struct Control {
        int nId;
        HWND hFound = nullptr;
    } control{nId};
    ::EnumChildWindows(
        hDialog,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto& control = *reinterpret_cast<Control*>(lParam);
            if (::GetDlgCtrlID(hWnd) != control.nId)
                return TRUE;
            control.hFound = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&control));
    return control.hFound;
}

bool WaitGone(HWND hWnd, DWORD nWaitMs) {
    const DWORD tStart = ::GetTickCount();
    while (::IsWindow(hWnd) && ::IsWindowVisible(hWnd) && ::GetTickCount() - tStart < nWaitMs)
        ::Sleep(100);
    return !::IsWindow(hWnd) || !::IsWindowVisible(hWnd);
}

HWND FindMainWindow(const std::wstring& title, DWORD nWaitMs) {
    const DWORD tStart = ::GetTickCount();
    for (;;) {
        Search search{title};
        ::EnumWindows(&LookAt, reinterpret_cast<LPARAM>(&search));
        if (search.hFound || ::GetTickCount() - tStart >= nWaitMs)
            return search.hFound;
        ::Sleep(100);
    }
}

// What the hook in the program sent back.
struct Answer {
    bool bReceived = false;
    bool bMenu = false;
    ULONG_PTR nKind = 0;
    std::wstring text;
};

LRESULT CALLBACK AnswerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* pAnswer = reinterpret_cast<Answer*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        const auto* pData = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (pAnswer && pData) {
            pAnswer->bReceived = true;
            pAnswer->bMenu = pData->dwData == 1;
            pAnswer->nKind = pData->dwData;
            pAnswer->text.assign(static_cast<const wchar_t*>(pData->lpData),
                                 pData->cbData / sizeof(wchar_t));
        }
        return TRUE;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// Asks the hook inside the program (message `ask`, with the answer window as
// wParam) and waits for its answer. False, with the reason printed, when none came.
bool AskInside(HWND hWnd, const wchar_t* ask, LPARAM lParam, DWORD nWaitMs, Answer& answer) {
    answer = Answer();
    wchar_t self[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dll(self, n);
    dll = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"window_probe_hook.dll";
    HMODULE hDll = ::LoadLibraryW(dll.c_str());
    auto hookProc = hDll ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                               ::GetProcAddress(hDll, "ProbeGetMessageHook")))
                         : nullptr;
    if (!hookProc) {
        std::printf("window_probe: cannot load %s\n", WideToUtf8(dll).c_str());
        return false;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &AnswerProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"SitedockWindowProbeAnswer";
    ::RegisterClassW(&windowClass);
    HWND hAnswer = ::CreateWindowW(windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                   windowClass.hInstance, nullptr);
    ::SetWindowLongPtrW(hAnswer, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&answer));
    HHOOK hHook = ::SetWindowsHookExW(WH_GETMESSAGE, hookProc, hDll,
                                      ::GetWindowThreadProcessId(hWnd, nullptr));
    if (!hHook) {
        std::printf("window_probe: cannot hook the program's window thread (error %lu)\n",
                    ::GetLastError());
        return false;
    }
    ::PostMessageW(hWnd, ::RegisterWindowMessageW(ask), reinterpret_cast<WPARAM>(hAnswer), lParam);
    const DWORD tStart = ::GetTickCount();
    while (!answer.bReceived && ::GetTickCount() - tStart < nWaitMs) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&message);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    ::UnhookWindowsHookEx(hHook);
    ::DestroyWindow(hAnswer);
    if (!answer.bReceived) {
        std::printf("window_probe: the program did not answer within %lu s\n", nWaitMs / 1000);
        return false;
    }
    return true;
}

// The menu bar's titles, read inside the program: Wine cannot read another
// process's menus.
bool MenuTitles(HWND hWnd, DWORD nWaitMs, std::vector<std::wstring>& titles) {
    Answer answer;
    if (!AskInside(hWnd, L"SitedockWindowProbeMenu", 0, nWaitMs, answer))
        return false;
    titles.clear();
    for (size_t start = 0; start < answer.text.size();) {
        size_t end = answer.text.find(L'\n', start);
        titles.push_back(answer.text.substr(start, end - start));
        start = end == std::wstring::npos ? answer.text.size() : end + 1;
    }
    return true;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(L'\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::wstring::npos ? text.size() : end + 1;
    }
    return lines;
}

// Line n of the text, empty past its end.
std::wstring Lines(const std::wstring& text, size_t n) {
    std::vector<std::wstring> lines = SplitLines(text);
    return n < lines.size() ? lines[n] : std::wstring();
}

std::string Joined(const std::vector<std::wstring>& texts) {
    std::string line;
    for (const std::wstring& text : texts)
        line += (line.empty() ? "" : " | ") + WideToUtf8(text);
    return "[" + line + "]";
}

} // namespace

int main() {
    // What was found stays readable when the probe is stopped from outside.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::wstring title;
    DWORD nWaitMs = 30000;
    bool bClose = false;
    bool bMenu = false;
    std::vector<std::wstring> expected;
    int nCommand = 0;
    std::vector<std::pair<int, std::wstring>> texts;
    bool bOk = false;
    int nPost = 0;
    int nRun = 0;
    size_t nRunPane = 0;
    std::wstring busyText;
    int nDropControl = 0;
    std::wstring dropPath;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"--title" && i + 1 < argc) {
            title = argv[++i];
            bMenu = false;
        } else if (arg == L"--wait" && i + 1 < argc) {
            nWaitMs = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10) * 1000);
            bMenu = false;
        } else if (arg == L"--close") {
            bClose = true;
            bMenu = false;
        } else if (arg == L"--menu") {
            bMenu = true;
        } else if (arg == L"--command" && i + 1 < argc) {
            nCommand = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
            bMenu = false;
        } else if (arg == L"--text" && i + 2 < argc) {
            int nId = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
            texts.emplace_back(nId, argv[++i]);
            bMenu = false;
        } else if (arg == L"--post" && i + 1 < argc) {
            nPost = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
            bMenu = false;
        } else if (arg == L"--run" && i + 3 < argc) {
            nRun = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
            nRunPane = std::wcstoul(argv[++i], nullptr, 10);
            busyText = argv[++i];
            bMenu = false;
        } else if (arg == L"--drop" && i + 2 < argc) {
            nDropControl = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
            dropPath = argv[++i];
            bMenu = false;
        } else if (arg == L"--ok") {
            bOk = true;
            bMenu = false;
        } else if (bMenu) {
            expected.push_back(arg);
        } else {
            std::printf("window_probe: unknown argument %s\n", WideToUtf8(arg).c_str());
            return 4;
        }
    }
    if (title.empty()) {
        std::puts("window_probe: --title TEXT is required");
        return 4;
    }

    HWND hWnd = FindMainWindow(title, nWaitMs);
    if (!hWnd) {
        std::printf("window_probe: no visible window titled \"%s...\" with a menu bar appeared "
                    "within %lu s\n",
                    WideToUtf8(title).c_str(), nWaitMs / 1000);
        ::EnumWindows(&Describe, 0);
        return 1;
    }
    RECT rect{};
    ::GetWindowRect(hWnd, &rect);
    std::vector<std::wstring> titles;
    if (!MenuTitles(hWnd, 10000, titles))
        return 1;
    std::printf("window_probe: window at %ld,%ld size %ldx%ld, menu bar %s\n", rect.left, rect.top,
                rect.right - rect.left, rect.bottom - rect.top, Joined(titles).c_str());
    if (!expected.empty() && titles != expected) {
        std::printf("window_probe: the menu bar holds %s, expected %s\n", Joined(titles).c_str(),
                    Joined(expected).c_str());
        return 2;
    }
    if (nPost != 0) {
        ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(nPost, 0), 0);
        std::printf("window_probe: sent command %d\n", nPost);
    }
    if (nDropControl != 0) {
        // The atom carries the control's id and the path into the program.
        std::wstring dropRequest = std::to_wstring(nDropControl) + L'\t' + dropPath;
        ATOM atom = ::GlobalAddAtomW(dropRequest.c_str());
        if (!atom) {
            std::printf("window_probe: cannot pass %s on (error %lu)\n",
                        WideToUtf8(dropPath).c_str(), ::GetLastError());
            return 4;
        }
        Answer answer;
        bool bAnswered = AskInside(hWnd, L"SitedockWindowProbeDrop", atom, 10000, answer);
        ::GlobalDeleteAtom(atom);
        if (!bAnswered)
            return 1;
        if (!answer.text.empty()) {
            std::printf("window_probe: the drop failed: %s\n", WideToUtf8(answer.text).c_str());
            return 5;
        }
        std::printf("window_probe: dropped %s\n", WideToUtf8(dropPath).c_str());
    }
    if (nCommand != 0 || nDropControl != 0) {
        if (nCommand != 0)
            ::PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(nCommand, 0), 0);
        HWND hDialog = FindOwnedWindow(hWnd, nWaitMs);
        if (!hDialog) {
            std::printf("window_probe: %s opened no dialog within %lu s\n",
                        nCommand != 0 ? "the command" : "the drop", nWaitMs / 1000);
            return 5;
        }
        for (const auto& [nId, text] : texts) {
            HWND hControl = FindControl(hDialog, nId);
            if (!hControl) {
                std::printf("window_probe: the dialog has no control %d\n", nId);
                return 5;
            }
            ::SendMessageW(hControl, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        if (bOk) {
            constexpr int kOkId = 5100; // wxID_OK
            HWND hButton = FindControl(hDialog, kOkId);
            if (!hButton) {
                std::puts("window_probe: the dialog has no OK button");
                return 5;
            }
            ::PostMessageW(::GetParent(hButton), WM_COMMAND, MAKEWPARAM(kOkId, BN_CLICKED),
                           reinterpret_cast<LPARAM>(hButton));
            if (!WaitGone(hDialog, nWaitMs)) {
                std::puts("window_probe: the dialog stayed after OK");
                return 3;
            }
            std::puts("window_probe: the dialog took its texts and closed on OK");
        }
    }
    if (nRun != 0) {
        Answer answer;
        if (!AskInside(hWnd, L"SitedockWindowProbeCommand", nRun, 10000, answer))
            return 1;
        std::wstring text = Lines(answer.text, nRunPane);
        if (text != busyText) {
            std::printf("window_probe: command %d started no run: the status bar says %s\n", nRun,
                        Joined(SplitLines(answer.text)).c_str());
            return 5;
        }
        const DWORD tStart = ::GetTickCount();
        while (text == busyText && ::GetTickCount() - tStart < nWaitMs) {
            ::Sleep(200);
            if (!AskInside(hWnd, L"SitedockWindowProbeStatus", 0, 10000, answer))
                return 1;
            text = Lines(answer.text, nRunPane);
        }
        if (text == busyText) {
            std::printf("window_probe: the run of command %d still runs after %lu s\n", nRun,
                        nWaitMs / 1000);
            return 3;
        }
        std::printf("window_probe: run ended: %s\n", WideToUtf8(text).c_str());
    }
    if (bClose) {
        ::PostMessageW(hWnd, WM_CLOSE, 0, 0);
        const DWORD tStart = ::GetTickCount();
        while (::IsWindow(hWnd) && ::GetTickCount() - tStart < nWaitMs)
            ::Sleep(100);
        if (::IsWindow(hWnd)) {
            std::printf("window_probe: the window is still there %lu s after WM_CLOSE\n",
                        nWaitMs / 1000);
            return 3;
        }
        std::puts("window_probe: the window closed");
    }
    std::fflush(stdout);
    return 0;
}
