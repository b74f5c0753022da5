/*
 * Shows the Windows shell's own context menu for a set of files, with the program's commands above
 * it. SetItems turns the paths into one parent folder and a list of child IDs; Show asks that
 * folder for the menu, tracks it and runs what was chosen, so SetItems has to come first. While
 * the menu is up, the owner window's procedure is replaced by MenuHookProc, which reaches the
 * shell's menu through two file-level pointers because a window callback gets no object. Show puts
 * the procedure back before any command runs.
 */
#include "ui/ShellItemMenu.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "platform/WideText.h"

#include <wx/msgdlg.h>
#include <wx/window.h>

#include "ui/Resources.h"

// The shell hands out its command ids in this range; the program's own lie above it.
constexpr UINT kFirstShellCommand = 1;
constexpr UINT kLastShellCommand = 10000;
// The two id ranges must not meet: Show tells a shell command from a program command by the number
// alone.
static_assert(CShellItemMenu::ID_PROGRAM_FIRST > static_cast<int>(kLastShellCommand));

namespace {

// Window property under which Show leaves the owner's real procedure for MenuHookProc to find.
constexpr const wchar_t* kOldWndProcProperty = L"OldWndProc";

// The menu open now (tracking is modal, so there is at most one): what the
// owner's window procedure hands the shell's drawing messages to.
IContextMenu2* g_pMenu2 = nullptr;
IContextMenu3* g_pMenu3 = nullptr;

// Stands in for the owner's window procedure while the menu is tracked. Messages the shell's menu
// needs go to it; the rest go on to the procedure saved in the window property.
LRESULT CALLBACK MenuHookProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto old = reinterpret_cast<WNDPROC>(::GetPropW(hWnd, kOldWndProcProperty));
    switch (message) {
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        if (wParam != 0) // a control's, not the menu's
            break;
        [[fallthrough]];
    case WM_INITMENUPOPUP:
        // Show sets one of the two pointers, never both, so the order of these tests does not
        // matter.
        if (g_pMenu2)
            g_pMenu2->HandleMenuMsg(message, wParam, lParam);
        else if (g_pMenu3)
            g_pMenu3->HandleMenuMsg(message, wParam, lParam);
        return message == WM_INITMENUPOPUP ? 0 : TRUE;
    case WM_MENUCHAR:
        // A key press needs an answer passed back, which only HandleMenuMsg2 of version 3 can
        // give. With version 2 the message goes to the owner's own procedure.
        if (g_pMenu3) {
            LRESULT result = 0;
            g_pMenu3->HandleMenuMsg2(message, wParam, lParam, &result);
            return result;
        }
        break;
    default:
        break;
    }
    return ::CallWindowProcW(old, hWnd, message, wParam, lParam);
}

// Takes the pointer by reference and nulls it, so a second call does nothing. ReleaseItems relies
// on that, running from both SetItems and the destructor.
template <typename T> void Release(T*& pInterface) {
    if (pInterface)
        pInterface->Release();
    pInterface = nullptr;
}

// The absolute item ID list of a path, or null when the shell cannot parse it.
LPITEMIDLIST ParsePath(IShellFolder* pDesktop, const std::string& path) {
    std::wstring wide;
    if (!Utf8ToWide(path, wide))
        return nullptr;
    // The shell parses absolute paths only; the list may show "." at first.
    wchar_t full[MAX_PATH * 4];
    DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    // With too small a buffer the call returns the size it needs, which is not below the buffer's,
    // and on failure 0. In both cases the path stays as given.
    if (n > 0 && n < std::size(full))
        wide.assign(full, n);
    LPITEMIDLIST pidl = nullptr;
    if (FAILED(pDesktop->ParseDisplayName(nullptr, nullptr, wide.data(), nullptr, &pidl, nullptr)))
        return nullptr;
    return pidl;
}

} // namespace

struct CShellItemMenu::ShellItems {
    IShellFolder* pParent = nullptr;
    std::vector<LPITEMIDLIST> arrChildren;
    HMENU hMenu = nullptr;

    // Drops the folder and the IDs together, since the IDs mean something only relative to that
    // folder. The popup menu stays for reuse.
    void ReleaseItems() {
        Release(pParent);
        for (LPITEMIDLIST pidl : arrChildren)
            ::CoTaskMemFree(pidl);
        arrChildren.clear();
    }
    ~ShellItems() {
        ReleaseItems();
        if (hMenu)
            ::DestroyMenu(hMenu);
    }
};

CShellItemMenu::CShellItemMenu() : m_pShell(std::make_unique<ShellItems>()) {
    m_fnShowMessage = [](const wxString& text) {
        wxMessageBox(text, kAppTitle, wxOK | wxICON_ERROR);
    };
}

// Defined here because the unique_ptr can delete ShellItems only where that type is complete.
CShellItemMenu::~CShellItemMenu() = default;

void CShellItemMenu::SetItems(const std::vector<std::string>& arrPaths) {
    ShellItems& shell = *m_pShell;
    // Earlier items go first, so an empty list or a failure below leaves nothing for Show to
    // display.
    shell.ReleaseItems();
    IShellFolder* pDesktop = nullptr;
    if (arrPaths.empty() || FAILED(::SHGetDesktopFolder(&pDesktop)))
        return;
    // Every item is taken to lie in the first one's folder, as a selection of
    // one listing does.
    bool bFailed = false;
    for (const std::string& path : arrPaths) {
        LPITEMIDLIST pidl = ParsePath(pDesktop, path);
        IShellFolder* pParent = nullptr;
        LPCITEMIDLIST pLast = nullptr;
        if (!pidl || FAILED(::SHBindToParent(pidl, IID_IShellFolder,
                                             reinterpret_cast<void**>(&pParent), &pLast))) {
            ::CoTaskMemFree(pidl);
            bFailed = true;
            break;
        }
        // pLast points into pidl, which is freed below, so the child ID has to be cloned. Of the
        // parent folders only the first is kept; the others are released at once.
        shell.arrChildren.push_back(::ILClone(pLast));
        if (!shell.pParent)
            shell.pParent = pParent;
        else
            pParent->Release();
        ::CoTaskMemFree(pidl);
    }
    pDesktop->Release();
    // A path the shell cannot take shows no menu at all.
    if (bFailed)
        shell.ReleaseItems();
}

void CShellItemMenu::AddProgramCommand(const wxString& strLabel, bool bEnabled,
                                       std::function<void()> fnRun) {
    m_arrProgram.push_back({strLabel, bEnabled, std::move(fnRun)});
}

int CShellItemMenu::Show(wxWindow* pOwner, int x, int y) {
    ShellItems& shell = *m_pShell;
    if (!shell.pParent || shell.arrChildren.empty() || !pOwner)
        return 0;
    // One request covers all the children, so the menu and its commands apply to the whole
    // selection.
    IContextMenu* pMenu = nullptr;
    if (FAILED(shell.pParent->GetUIObjectOf(
            nullptr, static_cast<UINT>(shell.arrChildren.size()),
            const_cast<LPCITEMIDLIST*>(
                reinterpret_cast<const LPCITEMIDLIST*>(shell.arrChildren.data())),
            IID_IContextMenu, nullptr, reinterpret_cast<void**>(&pMenu))))
        return 0;
    // The richest version the menu has: the shell draws its submenus through it.
    int nVersion = 1;
    void* pRicher = nullptr;
    if (SUCCEEDED(pMenu->QueryInterface(IID_IContextMenu3, &pRicher)))
        nVersion = 3;
    else if (SUCCEEDED(pMenu->QueryInterface(IID_IContextMenu2, &pRicher)))
        nVersion = 2;
    if (nVersion > 1) {
        pMenu->Release();
        pMenu = static_cast<IContextMenu*>(pRicher);
    }

    if (!shell.hMenu)
        shell.hMenu = ::CreatePopupMenu();
    // The popup is reused between calls; without emptying it, a second Show would list every entry
    // twice.
    while (::GetMenuItemCount(shell.hMenu) > 0)
        ::DeleteMenu(shell.hMenu, 0, MF_BYPOSITION);
    for (size_t i = 0; i < m_arrProgram.size(); ++i) {
        std::wstring label = m_arrProgram[i].strLabel.ToStdWstring();
        ::AppendMenuW(shell.hMenu, MF_STRING | (m_arrProgram[i].bEnabled ? 0 : MF_GRAYED),
                      ID_PROGRAM_FIRST + i, label.c_str());
    }
    if (!m_arrProgram.empty())
        ::AppendMenuW(shell.hMenu, MF_SEPARATOR, 0, nullptr);
    // Inserting at the current item count puts the shell's entries after the program's and their
    // separator.
    pMenu->QueryContextMenu(shell.hMenu, static_cast<UINT>(::GetMenuItemCount(shell.hMenu)),
                            kFirstShellCommand, kLastShellCommand, CMF_EXPLORE);

    HWND hOwner = static_cast<HWND>(pOwner->GetHWND());
    LONG_PTR oldProc = 0;
    // A version 1 menu takes no messages, so the owner is not hooked and oldProc stays 0, which
    // also skips the restoring below.
    if (nVersion > 1) {
        oldProc = ::GetWindowLongPtrW(hOwner, GWLP_WNDPROC);
        ::SetPropW(hOwner, kOldWndProcProperty, reinterpret_cast<HANDLE>(oldProc));
        ::SetWindowLongPtrW(hOwner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MenuHookProc));
        if (nVersion == 3)
            g_pMenu3 = static_cast<IContextMenu3*>(pMenu);
        else
            g_pMenu2 = static_cast<IContextMenu2*>(pMenu);
    }
    UINT nChosen = static_cast<UINT>(
        ::TrackPopupMenu(shell.hMenu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, hOwner, nullptr));
    if (oldProc) {
        ::SetWindowLongPtrW(hOwner, GWLP_WNDPROC, oldProc);
        ::RemovePropW(hOwner, kOldWndProcProperty);
    }

    if (nChosen >= kFirstShellCommand && nChosen <= kLastShellCommand) {
        CMINVOKECOMMANDINFO info{};
        info.cbSize = sizeof info;
        // The shell expects an offset from the first id it was given, not the id itself: chosen 1
        // becomes verb 0.
        info.lpVerb = MAKEINTRESOURCEA(nChosen - kFirstShellCommand);
        info.nShow = SW_SHOWNORMAL;
        // The shell tells its own failures.
        pMenu->InvokeCommand(&info);
    }
    // Cleared before the release so that neither pointer outlives the menu.
    g_pMenu2 = nullptr;
    g_pMenu3 = nullptr;
    pMenu->Release();

    // ID 20202 gives index 2. Escape returns 0, which misses the shell's range and is negative
    // here, so nothing runs. The program's command comes last, with the hook off and the shell's
    // menu released, and may open windows of its own.
    const int nProgram = static_cast<int>(nChosen) - ID_PROGRAM_FIRST;
    if (nProgram >= 0 && nProgram < static_cast<int>(m_arrProgram.size()) &&
        m_arrProgram[nProgram].bEnabled && m_arrProgram[nProgram].fnRun)
        m_arrProgram[nProgram].fnRun();
    return 0;
}
