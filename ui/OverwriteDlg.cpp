/*
 * Builds the question that comes up when a file to be queued has the name of a listed one. The
 * constructor lays out the whole dialog and ties both buttons to EndModal with their own ids, so
 * the caller compares ShowModal's result with IDC_REPLACE. The check box is read separately, after
 * ShowModal has returned, so the dialog object has to live until then.
 */
#include "ui/OverwriteDlg.h"
#include "ui/Translation.h"

#include "platform/FileAccess.h"
#include "site/ByteSizeFormat.h"
#include "ui/DisplayText.h"

#include <wx/button.h>
#include <wx/datetime.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// Returns UTF-8, which the constructor turns back into a wxString. If the file's data cannot be
// read, a short text takes the place of size and date, and the question is still asked.
std::string LocalDescription(const std::string& localPath) {
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    if (!StatRegularFile(localPath, size, modifiedNs))
        return Tr("无法读取").utf8_string();
    // Integer division drops the part of a second: 1500000000 ns becomes 1 s.
    const wxDateTime when(static_cast<time_t>(modifiedNs / 1000000000));
    return FormatByteSize(size) + "，" + when.Format("%Y-%m-%d %H:%M:%S").utf8_string();
}

} // namespace

COverwriteDlg::COverwriteDlg(wxWindow* pParent, const std::string& localPath,
                             const std::string& folder, const std::string& name,
                             const std::string& listedSize) {
    CreateDialog(pParent, wxID_ANY, TR_NOOP("替换网站上的文件？"));
    const int nGap = ConvertDialogToPixels(wxSize(7, 7)).x;
    auto* pTop = new wxBoxSizer(wxVERTICAL);
    const wxString question = TrWith("文件夹 %1 中已有 %2。上传会替换它。",
                                     {wxString::FromUTF8(folder), wxString::FromUTF8(name)});
    // Names and paths are label text: a '&' in them is no mnemonic.
    pTop->Add(new wxStaticText(this, wxID_ANY, wxControl::EscapeMnemonics(question)), 0, wxALL,
              nGap);

    auto* pGrid = new wxFlexGridSizer(2, nGap / 2, nGap);
    pGrid->Add(new wxStaticText(this, wxID_ANY, Tr("本地文件：")));
    pGrid->Add(new wxStaticText(
        this, wxID_ANY,
        wxControl::EscapeMnemonics(LocalTextToDisplay(localPath) + "\n" +
                                   wxString::FromUTF8(LocalDescription(localPath)))));
    pGrid->Add(new wxStaticText(this, wxID_ANY, Tr("网站上的文件：")));
    // The listed size is shown as the text that came in, not calculated anew; an empty one gets a
    // note, so the cell does not look forgotten.
    pGrid->Add(new wxStaticText(this, wxID_ANY,
                                listedSize.empty() ? Tr("列表没有给出大小")
                                                   : wxString::FromUTF8(listedSize)));
    pTop->Add(pGrid, 0, wxLEFT | wxRIGHT | wxBOTTOM, nGap);

    m_wndForTheRest =
        new wxCheckBox(this, IDC_FOR_THE_REST, Tr("对这次排入队列的其余文件也这样做"));
    pTop->Add(m_wndForTheRest, 0, wxLEFT | wxRIGHT | wxBOTTOM, nGap);

    auto* pButtons = new wxBoxSizer(wxHORIZONTAL);
    auto* pReplace = new wxButton(this, IDC_REPLACE, Tr("替换"));
    auto* pSkip = new wxButton(this, IDC_SKIP, Tr("跳过"));
    pSkip->SetDefault(); // nothing is replaced by a stray Return
    pButtons->Add(pReplace, 0, wxRIGHT, nGap);
    pButtons->Add(pSkip);
    pTop->Add(pButtons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, nGap);
    // These ids are not among the stock ones on which a wxDialog closes by itself, so without the
    // two handlers the buttons would do nothing.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDC_REPLACE); }, IDC_REPLACE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDC_SKIP); }, IDC_SKIP);
    FinishLayout(pTop, wxSize(200, 80));
}
