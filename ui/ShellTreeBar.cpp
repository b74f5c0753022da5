#include "ui/ShellTreeBar.h"
#include "ui/Translation.h"

#include "platform/FileAccess.h"
#include "platform/desktop/MountedFileSystems.h"
#include "platform/desktop/SpecialFolders.h"
#include "ui/DisplayText.h"
#include "ui/Resources.h"

#include <wx/config.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstdlib>

namespace {

wxString U(const char* pszText) {
    return wxString::FromUTF8(pszText);
}

// The gap between the location box and the list, below the box's own height.
constexpr int kListGap = 8;

std::string StartFolder() {
    const std::string path = CurrentFolder();
    return path.empty() ? std::string(".") : path;
}

// "~" and "~/..." mean the home folder, as they do everywhere else on the desktop.
std::string ExpandHome(const std::string& path) {
#ifdef _WIN32
    return path; // the shell knows no "~"
#else
    if (path != "~" && !path.starts_with("~/"))
        return path;
    const char* pszHome = std::getenv("HOME");
    if (!pszHome || !*pszHome)
        return path;
    return std::string(pszHome) + path.substr(1);
#endif
}

} // namespace

CShellTreeBar::CShellTreeBar()
    : m_font(wxFontInfo(kDialogFontPoints).FaceName(U(kDialogFontFace))) {}

CShellTreeBar::~CShellTreeBar() = default;

bool CShellTreeBar::Create(wxWindow* pParent, wxWindowID id) {
    if (!wxPanel::Create(pParent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL))
        return false;
    m_fnShowMessage = [this](const wxString& text) {
        wxMessageBox(text, kAppTitle, wxOK | wxICON_NONE, this);
    };
    m_wndList = new CLocalFileList;
    if (!m_wndList->Create(this, this, kListId))
        return false;

    std::string strStart;
    if (wxConfigBase* pConfig = wxConfigBase::Get()) {
        wxString strStored;
        if (pConfig->Read(CLocalFileList::kLastVisitFolderKey, &strStored))
            strStart = strStored.utf8_string();
    }
    if (strStart.empty())
        strStart = StartFolder();
    m_wndList->OnOpenFolder(strStart);

    m_wndLocation = new wxComboBox(this, kLocationId, wxString(), wxDefaultPosition, wxDefaultSize,
                                   0, nullptr, wxCB_DROPDOWN | wxTE_PROCESS_ENTER);
    m_wndLocation->SetFont(m_font);
    m_arrMounts = ListMountedFileSystems();
    for (const std::string& mount : m_arrMounts)
        m_wndLocation->Append(LocalTextToDisplay(mount));
    m_wndLocation->Append(Tr(kDocumentsEntry));
    m_wndLocation->Append(Tr(kNetworkEntry));
    // The box shows the folder itself. (A GTK combo box has no selected entry
    // whose text differs from its own, so the entry of the file system that
    // holds the folder cannot stay selected beside it.)
#ifdef _WIN32
    // The drive of the start folder stays selected beneath the folder's text.
    for (size_t i = 0; i < m_arrMounts.size(); ++i) {
        if (strStart.size() >= 3 && wxString::FromUTF8(strStart.substr(0, 3))
                                        .IsSameAs(wxString::FromUTF8(m_arrMounts[i]), false)) {
            m_wndLocation->SetSelection(static_cast<int>(i));
            break;
        }
    }
#endif
    m_wndLocation->ChangeValue(LocalTextToDisplay(m_wndList->GetFolder()));
    m_wndLocation->MoveBeforeInTabOrder(m_wndList);

    Bind(wxEVT_SIZE, &CShellTreeBar::OnSize, this);
    m_wndLocation->Bind(wxEVT_COMBOBOX, &CShellTreeBar::OnLocationChosen, this);
    m_wndLocation->Bind(wxEVT_TEXT_ENTER, &CShellTreeBar::OnLocationEnter, this);
    return true;
}

void CShellTreeBar::OnShowLocation(const std::string& strText) {
    if (m_wndLocation)
        m_wndLocation->ChangeValue(LocalTextToDisplay(strText));
}

void CShellTreeBar::FocusLocation() {
    if (m_wndLocation)
        m_wndLocation->SetFocus();
}

void CShellTreeBar::LayoutControls() {
    if (!m_wndLocation || !m_wndList)
        return;
    wxSize size = GetClientSize();
    int nBoxHeight = m_wndLocation->GetBestSize().y;
    m_wndLocation->SetSize(0, 0, size.x, nBoxHeight);
    int nListTop = nBoxHeight + kListGap;
    m_wndList->SetSize(0, nListTop, size.x, std::max(0, size.y - nListTop));
}

void CShellTreeBar::OnSize(wxSizeEvent& event) {
    event.Skip();
    LayoutControls();
}

void CShellTreeBar::OnLocationChosen(wxCommandEvent& event) {
    int nChosen = event.GetSelection();
    std::string strPath;
    if (nChosen >= 0 && nChosen < static_cast<int>(m_arrMounts.size()))
        strPath = m_arrMounts[nChosen];
    else if (event.GetString() == Tr(kDocumentsEntry))
        strPath = GetDocumentsFolder();
    else if (event.GetString() == Tr(kNetworkEntry))
        return OpenNetworkNeighbourhood();
    else
        strPath = event.GetString().utf8_string();
    OpenOrSay(strPath, kNotReadyMessage);
}

void CShellTreeBar::OnLocationEnter(wxCommandEvent&) {
    // As the system writes it, so that every path shown and queued has one form.
    std::string strPath = NativeLocalPath(
        ExpandHome(LocalPathFromPastedText(m_wndLocation->GetValue().utf8_string())));
    // The path of a file: its folder, with the file selected.
    if (RegularFileProblem(strPath).empty()) {
        std::string strFolder = FolderOfPath(strPath);
        if (strFolder.empty())
            strFolder = ".";
        if (m_wndList->OnOpenFolder(strFolder))
            SelectByName(LocalFileName(strPath));
        else if (m_fnShowMessage)
            m_fnShowMessage(Tr(kBadPathMessage));
        return;
    }
    OpenOrSay(strPath, kBadPathMessage);
}

void CShellTreeBar::OpenNetworkNeighbourhood() {
#ifdef _WIN32
    // The shell's folder of network shortcuts, shown in the list itself.
    OpenOrSay(GetNetworkFolder(), kNotReadyMessage);
#else
    // Network locations the desktop has mounted can be queued from the list
    // itself; with none, the desktop's own network view is the next best.
    std::string strMounts = GetNetworkFolder();
    std::string strResolved, strReason;
    if (!strMounts.empty() &&
        ResolveFolder(strMounts, strResolved, strReason) == FolderCheck::Folder &&
        m_wndList->OnOpenFolder(strMounts))
        return;
    wxString strMessage;
    if (!HasNetworkView())
        strMessage = Tr(kNoNetworkMessage);
    else if (std::string strReason = OpenNetworkView(); !strReason.empty())
        strMessage = Tr(kNetworkFailedMessage) + wxString::FromUTF8(strReason);
    if (!strMessage.empty() && m_fnShowMessage)
        m_fnShowMessage(strMessage);
#endif
}

void CShellTreeBar::SelectByName(const std::string& strName) {
    const std::vector<LocalEntry>& entries = m_wndList->GetEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name != strName)
            continue;
        m_wndList->SelectOnlyRow(static_cast<long>(i));
        m_wndList->SetFocus();
        return;
    }
}

void CShellTreeBar::OpenOrSay(const std::string& strPath, const char* pszMessage) {
    if (!m_wndList->OnOpenFolder(strPath) && m_fnShowMessage)
        m_fnShowMessage(Tr(pszMessage));
}
