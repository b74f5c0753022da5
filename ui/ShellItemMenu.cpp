/*
 * Builds the context menu for a selection of local files and folders and carries out the command
 * the user picks. The owner gives the paths with SetItems and its own commands with
 * AddProgramCommand; Show then builds the menu, waits for a choice and hands its id to Invoke.
 * BuildMenu also records the list of applications and whether a file manager service answers, and
 * Invoke reads both, so an "open with" id has a meaning only after BuildMenu has run. Failures
 * reach the user through the replaceable m_fnShowMessage.
 */
#include "ui/ShellItemMenu.h"
#include "ui/Translation.h"

#include "platform/desktop/DesktopFileTypes.h"
#include "ui/DisplayText.h"
#include "ui/LocalFolderListing.h"
#include "ui/Resources.h"

#include <wx/artprov.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <algorithm>

namespace {

// Tries the icon names in their order and takes the first one the art provider knows, then the
// icon file scaled to 16 by 16. If nothing works the bitmap is invalid, and BuildMenu shows the
// entry without an icon.
wxBitmap AppIcon(const DesktopApp& app) {
    const wxSize size(16, 16);
    for (const std::string& name : app.arrIconNames) {
        wxBitmap bitmap = wxArtProvider::GetBitmap(wxString::FromUTF8(name), wxART_MENU, size);
        if (bitmap.IsOk())
            return bitmap;
    }
    if (!app.strIconFile.empty()) {
        wxImage image;
        if (image.LoadFile(wxString::FromUTF8(app.strIconFile)))
            return wxBitmap(image.Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
    }
    return wxBitmap();
}

} // namespace

CShellItemMenu::CShellItemMenu() {
    m_fnShowMessage = [](const wxString& text) {
        wxMessageBox(text, kAppTitle, wxOK | wxICON_ERROR);
    };
}

CShellItemMenu::~CShellItemMenu() = default;

void CShellItemMenu::SetItems(const std::vector<std::string>& arrPaths) {
    // A folder that holds another item is not one of "the items in one folder"
    // (a parent that slipped into the selection): every command would take the
    // rest with it.
    auto holds = [](const std::string& folder, const std::string& path) {
        // The character after the prefix has to be a separator: "/a" holds "/a/b" but not "/ab". A
        // folder that ends in "/" itself, such as "/", has it inside the prefix already. The size
        // test keeps a path from holding itself, so a path listed twice stays in twice.
        return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
               (folder.back() == '/' || path[folder.size()] == '/');
    };
    m_arrPaths.clear();
    for (const std::string& path : arrPaths) {
        // Starting with true drops an empty path, and the || below then skips `holds`, whose
        // folder.back() needs a text that is not empty.
        bool bHoldsAnother = path.empty();
        for (const std::string& other : arrPaths)
            bHoldsAnother = bHoldsAnother || holds(path, other);
        if (!bHoldsAnother)
            m_arrPaths.push_back(path);
    }
}

// The position in the list becomes the menu id, ID_PROGRAM_FIRST plus the index. Commands add up
// over calls; SetItems does not clear them.
void CShellItemMenu::AddProgramCommand(const wxString& strLabel, bool bEnabled,
                                       std::function<void()> fnRun) {
    m_arrProgram.push_back({strLabel, bEnabled, std::move(fnRun)});
}

std::unique_ptr<wxMenu> CShellItemMenu::BuildMenu() {
    auto pMenu = std::make_unique<wxMenu>();
    for (size_t i = 0; i < m_arrProgram.size(); ++i) {
        pMenu->Append(ID_PROGRAM_FIRST + static_cast<int>(i), m_arrProgram[i].strLabel);
        pMenu->Enable(ID_PROGRAM_FIRST + static_cast<int>(i), m_arrProgram[i].bEnabled);
    }
    if (!m_arrProgram.empty())
        pMenu->AppendSeparator();

    // Each content type is kept once, so a hundred pictures of one type ask for its applications
    // once.
    std::vector<std::string> arrTypes;
    for (const std::string& path : m_arrPaths) {
        std::string type = QueryFileContentType(path);
        if (std::find(arrTypes.begin(), arrTypes.end(), type) == arrTypes.end())
            arrTypes.push_back(std::move(type));
    }
    m_arrApps = AppsForAllContentTypes(arrTypes);
    // Cuts the list to the number of ids set aside for it, so that no entry runs into another
    // command's id. Both ends of the range count, hence the + 1; the minimum keeps resize from
    // adding blank entries.
    m_arrApps.resize(
        std::min<size_t>(m_arrApps.size(), ID_OPEN_WITH_LAST - ID_OPEN_WITH_FIRST + 1));
    m_bFileManager = IsFileManagerServiceAvailable();

    pMenu->Append(ID_OPEN, Tr("打开(&O)"));
    auto* pOpenWith = new wxMenu;
    for (size_t i = 0; i < m_arrApps.size(); ++i) {
        auto* pItem = new wxMenuItem(pOpenWith, ID_OPEN_WITH_FIRST + static_cast<int>(i),
                                     wxString::FromUTF8(m_arrApps[i].strName));
        wxBitmap icon = AppIcon(m_arrApps[i]);
        if (icon.IsOk())
            pItem->SetBitmap(icon);
        pOpenWith->Append(pItem);
    }
    wxMenuItem* pOpenWithItem = pMenu->AppendSubMenu(pOpenWith, Tr("打开方式(&H)"));
    pOpenWithItem->Enable(!m_arrApps.empty());
    pMenu->AppendSeparator();
    pMenu->Append(ID_COPY, Tr("复制(&C)"));
    pMenu->Append(ID_COPY_PATH, Tr("复制路径(&A)"));
    pMenu->AppendSeparator();
    pMenu->Append(ID_TRASH, Tr("移到回收站(&T)"));
    pMenu->AppendSeparator();
    pMenu->Append(ID_SHOW_IN_FILE_MANAGER, Tr("在文件管理器中显示(&F)"));
    // Stays available without the service if some application opens folders, because Invoke then
    // opens the holding folders instead. The properties have no such substitute.
    pMenu->Enable(ID_SHOW_IN_FILE_MANAGER,
                  m_bFileManager || HasDefaultAppForContentType(kFolderContentType));
    pMenu->Append(ID_PROPERTIES, Tr("属性(&R)"));
    pMenu->Enable(ID_PROPERTIES, m_bFileManager);
    return pMenu;
}

// Takes x and y in screen coordinates. The selection comes back as a return value and not as a
// menu event, so the owner's own handlers do not see these ids. wxID_NONE means the menu was
// dismissed.
int CShellItemMenu::Show(wxWindow* pOwner, int x, int y) {
    if (m_arrPaths.empty() || !pOwner)
        return 0;
    std::unique_ptr<wxMenu> pMenu = BuildMenu();
    int nId = pOwner->GetPopupMenuSelectionFromUser(*pMenu, pOwner->ScreenToClient(wxPoint(x, y)));
    if (nId != wxID_NONE)
        Invoke(nId);
    return 0;
}

void CShellItemMenu::Invoke(int nId) {
    // Tests against the commands really present, so the index below is valid for whatever id is
    // passed. The enabled flag is looked at again because Invoke can be called without the menu.
    if (nId >= ID_PROGRAM_FIRST && nId < ID_PROGRAM_FIRST + static_cast<int>(m_arrProgram.size())) {
        const ProgramCommand& command = m_arrProgram[nId - ID_PROGRAM_FIRST];
        if (command.bEnabled && command.fnRun)
            command.fnRun();
        return;
    }
    if (nId >= ID_OPEN_WITH_FIRST &&
        nId < ID_OPEN_WITH_FIRST + static_cast<int>(m_arrApps.size())) {
        std::string error =
            LaunchAppWithFiles(m_arrApps[nId - ID_OPEN_WITH_FIRST].strId, m_arrPaths);
        if (!error.empty() && m_fnShowMessage)
            m_fnShowMessage(TrWith("无法启动“%1”：%2",
                                   {wxString::FromUTF8(m_arrApps[nId - ID_OPEN_WITH_FIRST].strName),
                                    wxString::FromUTF8(error)}));
        return;
    }
    switch (nId) {
    case ID_OPEN:
        Tell(OpenWithDefaultApps(m_arrPaths), TR_NOOP("无法打开"));
        break;
    case ID_COPY:
        CopyToClipboard(true);
        break;
    case ID_COPY_PATH:
        CopyToClipboard(false);
        break;
    case ID_TRASH:
        Tell(MoveToTrash(m_arrPaths), TR_NOOP("无法移到回收站"));
        break;
    case ID_SHOW_IN_FILE_MANAGER:
    case ID_PROPERTIES: {
        if (nId == ID_SHOW_IN_FILE_MANAGER && !m_bFileManager) {
            // No file manager on the bus: the folders that hold the items.
            std::vector<std::string> arrFolders;
            // Each folder is taken once, so several items in one folder open a single window
            // request for it.
            for (const std::string& path : m_arrPaths) {
                std::string folder = FolderOfPath(path);
                if (!folder.empty() &&
                    std::find(arrFolders.begin(), arrFolders.end(), folder) == arrFolders.end())
                    arrFolders.push_back(folder);
            }
            Tell(OpenWithDefaultApps(arrFolders), TR_NOOP("无法打开"));
            break;
        }
        FileManagerRequest request = nId == ID_PROPERTIES ? FileManagerRequest::ShowItemProperties
                                                          : FileManagerRequest::ShowItems;
        // The callback holds its own copy of the message function and not `this`, so it can still
        // report if the answer comes after this menu object is gone.
        CallFileManager(request, m_arrPaths, [fnShow = m_fnShowMessage](const std::string& error) {
            if (!error.empty() && fnShow)
                fnShow(Tr("文件管理器没有完成这一操作：") + wxString::FromUTF8(error));
        });
        break;
    }
    default:
        break;
    }
}

// Gathers all failures into one message, a line for each, so that a large selection does not bring
// up a row of boxes. With no failures it shows nothing, which lets callers pass a result straight
// in.
void CShellItemMenu::Tell(const std::vector<FileActionFailure>& failures, const char* pszWhat) {
    if (failures.empty() || !m_fnShowMessage)
        return;
    wxString text;
    for (const FileActionFailure& failure : failures) {
        if (!text.empty())
            text += "\n";
        text +=
            TrWith("%1“%2”：%3", {Tr(pszWhat), LocalTextToDisplay(failure.strPath),
                                  failure.bNoApplication ? Tr("没有与这种文件关联的应用程序。")
                                                         : wxString::FromUTF8(failure.strReason)});
    }
    m_fnShowMessage(text);
}

void CShellItemMenu::CopyToClipboard(bool bAsFiles) {
    // The two file formats differ: the first begins with the verb "copy" and puts a line feed
    // before each URI, the URI list ends each with CR LF.
    std::string uriList, copiedFiles = "copy";
    wxString strPaths;
    for (const std::string& path : m_arrPaths) {
        std::string uri = PathToFileUri(path);
        // A path that gives no URI is left out of the file formats but still appears in the text.
        if (!uri.empty()) {
            uriList += uri + "\r\n";
            copiedFiles += "\n" + uri;
        }
        if (!strPaths.empty())
            strPaths += "\n";
        strPaths += LocalTextToDisplay(path);
    }
    // The locker holds the clipboard open until the method returns, so SetData has to happen in
    // its scope.
    wxClipboardLocker lock;
    if (!lock) {
        if (m_fnShowMessage)
            m_fnShowMessage(Tr("无法打开剪贴板。"));
        return;
    }
    // Created only once the clipboard is open, so the early return leaves nothing to free; SetData
    // takes ownership of it and the parts added to it.
    auto* pData = new wxDataObjectComposite;
    if (bAsFiles) {
        // GNOME's file managers paste what this names; the others, the URI list.
        auto* pGnome = new wxCustomDataObject(wxDataFormat("x-special/gnome-copied-files"));
        pGnome->SetData(copiedFiles.size(), copiedFiles.data());
        pData->Add(pGnome, true);
        auto* pUris = new wxCustomDataObject(wxDataFormat("text/uri-list"));
        pUris->SetData(uriList.size(), uriList.data());
        pData->Add(pUris);
    }
    // The text is offered in both cases, so copied files can be pasted into an editor as paths.
    // The flag marks the preferred format: the text for copied paths, the file format above for
    // copied files.
    pData->Add(new wxTextDataObject(strPaths), !bAsFiles);
    wxTheClipboard->SetData(pData);
}
