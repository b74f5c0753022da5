// Loaded into the program under test by window_probe.exe (a message hook):
// Wine keeps a menu inside the process that made it, so the menu bar's titles
// are read here, with GetMenu and GetMenuStringW on the window's own thread,
// and sent back to the probe's window with WM_COPYDATA.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) LRESULT CALLBACK ProbeGetMessageHook(int code, WPARAM wParam,
                                                                     LPARAM lParam) {
    static const UINT s_nAsk = ::RegisterWindowMessageW(L"SitedockWindowProbeMenu");
    const MSG* pMessage = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && pMessage && pMessage->message == s_nAsk) {
        // One title per line.
        std::wstring titles;
        HMENU hMenu = ::GetMenu(pMessage->hwnd);
        int nCount = hMenu ? ::GetMenuItemCount(hMenu) : -1;
        for (int i = 0; i < nCount; ++i) {
            wchar_t text[256];
            int n = ::GetMenuStringW(hMenu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            titles.append(text, static_cast<size_t>(n > 0 ? n : 0));
            titles += L'\n';
        }
        COPYDATASTRUCT data{};
        data.dwData = nCount < 0 ? 0 : 1;
        data.cbData = static_cast<DWORD>(titles.size() * sizeof(wchar_t));
        data.lpData = titles.data();
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(reinterpret_cast<HWND>(pMessage->wParam), WM_COPYDATA,
                              reinterpret_cast<WPARAM>(pMessage->hwnd),
                              reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
