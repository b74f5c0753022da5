#pragma once

#ifndef _WIN32
#include "platform/desktop/DesktopApps.h"
#endif

#include <wx/menu.h>
#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxWindow;

// The desktop's context menu for a set of local files and folders. On Windows
// it is the shell's own menu (IContextMenu, and versions 2 and 3 for the
// submenus the shell draws itself). Elsewhere it is built from what the
// desktop knows about them: open with the default application, open with any
// application registered for their types, copy them (as file addresses a
// file manager can paste) or their paths, move them to the trash, and show
// them or their properties in the file manager. Every command acts on all
// the items. The program's own commands come first. Made for one right-click.
class CShellItemMenu {
public:
    enum : int {
        ID_OPEN = 20001,
        ID_COPY,
        ID_COPY_PATH,
        ID_TRASH,
        ID_SHOW_IN_FILE_MANAGER,
        ID_PROPERTIES,
        ID_OPEN_WITH_FIRST = 20100,
        ID_OPEN_WITH_LAST = 20199,
        ID_PROGRAM_FIRST = 20200,
    };

    CShellItemMenu();
    virtual ~CShellItemMenu();
    CShellItemMenu(const CShellItemMenu&) = delete;
    CShellItemMenu& operator=(const CShellItemMenu&) = delete;

    // Full paths, all in one folder; a folder holding one of the others is left out.
    void SetItems(const std::vector<std::string>& arrPaths);
    // A command of the program's own, put before the desktop's.
    void AddProgramCommand(const wxString& strLabel, bool bEnabled, std::function<void()> fnRun);

    // Shows the menu at a screen position and carries out what is chosen;
    // Escape carries out nothing. Returns 0.
    int Show(wxWindow* pOwner, int x, int y);

#ifndef _WIN32
    // The menu Show shows, asking the desktop afresh.
    std::unique_ptr<wxMenu> BuildMenu();
    // Carries out a command of the menu last built.
    void Invoke(int nId);
    const std::vector<DesktopApp>& GetOpenWithApps() const { return m_arrApps; }
#endif

    // How failures are told; a message box unless a test puts its own here.
    // It may be called after the menu has gone (the file manager answers later).
    std::function<void(const wxString&)> m_fnShowMessage;

private:
    struct ProgramCommand {
        wxString strLabel;
        bool bEnabled;
        std::function<void()> fnRun;
    };

    std::vector<ProgramCommand> m_arrProgram;
#ifdef _WIN32
    // The parent folder, the items' own IDs in it and the popup menu.
    struct ShellItems;
    std::unique_ptr<ShellItems> m_pShell;
#else
    void CopyToClipboard(bool bAsFiles);
    void Tell(const std::vector<FileActionFailure>& failures, const char* pszWhat);

    std::vector<std::string> m_arrPaths;
    std::vector<DesktopApp> m_arrApps;
    bool m_bFileManager = false;
#endif
};
