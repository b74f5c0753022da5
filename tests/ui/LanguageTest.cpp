// Under an English locale no text of the main window or its dialogs is left in
// Chinese; the standard keys of the desktop stand beside the program's own.
#include "UiTestSupport.h"

#include "tests/support/TempFolder.h"

#include "ui/AboutDlg.h"
#include "ui/LocalFileList.h"
#include "ui/LocalFolderListing.h"
#include "ui/MessageLogPane.h"
#include "ui/ProgressCellRenderer.h"
#include "ui/RenameMoveDlg.h"
#include "ui/Resources.h"
#include "ui/SettingsDlg.h"
#include "ui/ShellTreeBar.h"
#include "ui/Translation.h"
#include "ui/UploadBar.h"
#include "ui/UploadFolderDlg.h"
#include "ui/UploadQueueView.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/ctrlsub.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/translation.h>

#include <clocale>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Gathers the texts of the live window, its menus and its dialogs and looks for Chinese code
// points in them. FrameTexts and DialogTexts each fill a list of strings: CollectTexts descends
// the window tree and CollectMenuTexts the menus. Chinese then filters such a list through
// HasChinese, so a failed comparison prints the strings at fault. The tests about a language call
// LoadTranslations before StartFrame, so that the window is built with that language in place, and
// TearDown takes it away again.
bool HasChinese(const wxString& text) {
    for (wxUniChar c : text) {
        // GetValue gives the whole code point: 刷 is 0x5237 and falls in the first range, the
        // full-width bracket （ is 0xFF08 and falls in the last, and Latin letters lie far below
        // all three.
        const auto n = c.GetValue();
        // Han characters, CJK punctuation and full-width forms.
        if ((n >= 0x4E00 && n <= 0x9FFF) || (n >= 0x3000 && n <= 0x303F) ||
            (n >= 0xFF00 && n <= 0xFFEF))
            return true;
    }
    return false;
}

// Every text a window shows: titles, labels, list headings and entries, tool
// and status texts, tips; its children's too.
void CollectTexts(wxWindow* pWindow, std::vector<wxString>& arrTexts) {
    // Empty texts are dropped here, so windows without a title or tip do not swell the count that
    // a test compares with 60.
    auto add = [&](const wxString& text) {
        if (!text.empty())
            arrTexts.push_back(text);
    };
    if (auto* pTop = dynamic_cast<wxTopLevelWindow*>(pWindow))
        add(pTop->GetTitle());
    if (dynamic_cast<wxStaticText*>(pWindow) || dynamic_cast<wxButton*>(pWindow) ||
        dynamic_cast<wxRadioButton*>(pWindow) || dynamic_cast<wxStaticBox*>(pWindow) ||
        dynamic_cast<wxCheckBox*>(pWindow))
        add(pWindow->GetLabel());
    // wxItemContainerImmutable is a mixin beside wxWindow, not derived from it, so this cast goes
    // across the class tree. It reaches choices, list boxes and combo boxes alike.
    if (auto* pItems = dynamic_cast<wxItemContainerImmutable*>(pWindow))
        for (unsigned i = 0; i < pItems->GetCount(); ++i)
            add(pItems->GetString(i));
    if (auto* pList = dynamic_cast<wxDataViewCtrl*>(pWindow))
        for (unsigned i = 0; i < pList->GetColumnCount(); ++i)
            add(pList->GetColumn(i)->GetTitle());
    if (auto* pList = dynamic_cast<wxListCtrl*>(pWindow)) {
        for (int i = 0; i < pList->GetColumnCount(); ++i) {
            // The mask has to be set before GetColumn, which reads it to know which fields to fill
            // in.
            wxListItem column;
            column.SetMask(wxLIST_MASK_TEXT);
            pList->GetColumn(i, column);
            add(column.GetText());
        }
    }
    if (auto* pTools = dynamic_cast<wxToolBar*>(pWindow)) {
        for (size_t i = 0; i < pTools->GetToolsCount(); ++i) {
            const wxToolBarToolBase* pTool = pTools->GetToolByPos(static_cast<int>(i));
            add(pTool->GetLabel());
            add(pTool->GetShortHelp());
            add(pTool->GetLongHelp());
        }
    }
    if (auto* pStatus = dynamic_cast<wxStatusBar*>(pWindow))
        for (int i = 0; i < pStatus->GetFieldsCount(); ++i)
            add(pStatus->GetStatusText(i));
    add(pWindow->GetToolTipText());
    // Depth first, so controls nested in panels are reached at any level.
    for (wxWindow* pChild : pWindow->GetChildren())
        CollectTexts(pChild, arrTexts);
}

// Menus are not windows, so the walk over child windows cannot see their entries; this one goes
// down into submenus after taking the submenu's own label.
void CollectMenuTexts(wxMenu* pMenu, std::vector<wxString>& arrTexts) {
    for (wxMenuItem* pItem : pMenu->GetMenuItems()) {
        if (pItem->IsSeparator())
            continue;
        // The label text comes without mnemonic and accelerator: "Refresh\tF5" gives "Refresh".
        arrTexts.push_back(pItem->GetItemLabelText());
        if (!pItem->GetHelp().empty())
            arrTexts.push_back(pItem->GetHelp());
        if (pItem->GetSubMenu())
            CollectMenuTexts(pItem->GetSubMenu(), arrTexts);
    }
}

std::vector<wxString> FrameTexts(CMainFrame* pFrame) {
    std::vector<wxString> arrTexts;
    CollectTexts(pFrame, arrTexts);
    wxMenuBar* pMenuBar = pFrame->GetMenuBar();
    for (size_t i = 0; i < pMenuBar->GetMenuCount(); ++i) {
        arrTexts.push_back(pMenuBar->GetMenuLabelText(i));
        CollectMenuTexts(pMenuBar->GetMenu(i), arrTexts);
    }
    // Captions of docked panes are drawn by the AUI manager from its pane records and belong to no
    // child window.
    wxAuiPaneInfoArray& arrPanes = pFrame->m_mgr.GetAllPanes();
    for (size_t i = 0; i < arrPanes.GetCount(); ++i)
        arrTexts.push_back(arrPanes[i].caption);
    return arrTexts;
}

std::vector<wxString> DialogTexts(CMainFrame* pFrame) {
    std::vector<wxString> arrTexts;
    // Made as their commands make them; none needs to be shown for its texts.
    CSettingsDlg settings(pFrame, true);
    // Showing a dialog would normally trigger this transfer; as the dialog stays hidden, its
    // fields would otherwise lack their values.
    settings.TransferDataToWindow();
    CollectTexts(&settings, arrTexts);
    CRenameMoveDlg rename(pFrame);
    CollectTexts(&rename, arrTexts);
    CUploadFolderDlg folder(pFrame);
    CollectTexts(&folder, arrTexts);
    CAboutDlg about(pFrame);
    CollectTexts(&about, arrTexts);
    return arrTexts;
}

std::vector<std::string> Chinese(const std::vector<wxString>& arrTexts) {
    std::vector<std::string> arrFound;
    for (const wxString& text : arrTexts)
        if (HasChinese(text))
            arrFound.push_back(text.utf8_string());
    return arrFound;
}

// The translations are one object for the whole process, so a language loaded in one test would
// outlast it without this fixture.
class LanguageTest : public CUiTest {
protected:
    void TearDown() override {
        // Back to the message ids for the tests that follow.
        wxTranslations::Set(nullptr);
        CUiTest::TearDown();
    }
};

TEST_F(LanguageTest, UnderEnglishNoTextOfTheWindowOrItsDialogsIsChinese) {
    LoadTranslations("en");
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    // The lock-key panes show their texts only while the keys are on.
    pFrame->m_wndStatusBar->SetStatusText(Tr(kStatusCaps), 2);
    std::vector<wxString> arrTexts = FrameTexts(pFrame);
    std::vector<wxString> arrDialogs = DialogTexts(pFrame);
    arrTexts.insert(arrTexts.end(), arrDialogs.begin(), arrDialogs.end());
    // An empty list would pass the next check too; the count proves that the walk found the
    // window's texts.
    EXPECT_GT(arrTexts.size(), 60u);
    EXPECT_EQ(Chinese(arrTexts), std::vector<std::string>{});
    // Unlike the gathered label texts, GetLabel keeps the tab and the accelerator.
    EXPECT_EQ(pFrame->GetMenuBar()->GetLabel(ID_REFRESH_DIR), "Refresh\tF5");
    CloseFrame(pFrame);
}

// The counterpart to the English test: it shows that the same walk and filter do report Chinese
// where there is some.
TEST_F(LanguageTest, WithoutACatalogTheTextsAreTheChineseOnes) {
    // German has no catalog: the texts stay as written.
    LoadTranslations("de");
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    EXPECT_EQ(pFrame->GetMenuBar()->GetLabel(ID_REFRESH_DIR).utf8_string(), "刷新目录\tF5");
    EXPECT_EQ(pFrame->m_wndStatusBar->GetStatusText(0).utf8_string(), "就绪");
    std::vector<std::string> arrChinese = Chinese(FrameTexts(pFrame));
    EXPECT_GT(arrChinese.size(), 30u) << "the walk sees the window's texts";
    CloseFrame(pFrame);
}

// The toolkit's own texts (the plan dialog's and message boxes' buttons) come
// from its Chinese catalog, which the package depends on (wx3.2-i18n).
TEST_F(LanguageTest, UnderChineseTheToolkitsStockButtonsAreChinese) {
    LoadTranslations("zh_CN");
    EXPECT_EQ(wxGetTranslation("OK").utf8_string(), "确认");
    EXPECT_EQ(wxGetTranslation("Cancel").utf8_string(), "取消");
    wxDialog dialog(nullptr, wxID_ANY, "plan");
    wxButton ok(&dialog, wxID_OK), cancel(&dialog, wxID_CANCEL);
    // With the key in the catalog's own form: "确认(&O)".
    EXPECT_EQ(ok.GetLabel().utf8_string().rfind("确认", 0), 0u) << ok.GetLabel();
    EXPECT_EQ(cancel.GetLabel().utf8_string().rfind("取消", 0), 0u) << cancel.GetLabel();
}

// The toolkit gives a progress cell no more room than it asks for: it asks
// for its whole text, in any language.
TEST_F(LanguageTest, AProgressCellAsksRoomForItsWholeText) {
    LoadTranslations("en");
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    auto* pList = new wxDataViewCtrl(pFrame, wxID_ANY);
    auto* pRenderer = new CProgressCellRenderer();
    pList->AppendColumn(new wxDataViewColumn("", pRenderer, 0));
    for (const char* pszText : {"上传失败", "结果未知", "已完成"}) {
        const wxString text = Tr(pszText);
        ASSERT_FALSE(HasChinese(text)) << pszText;
        pRenderer->SetValue(CProgressCellData::MakeVariant(40, text));
        EXPECT_GT(pRenderer->GetSize().x, pList->GetTextExtent(text).x) << text.utf8_string();
    }
    pList->Destroy();
    CloseFrame(pFrame);
}

// The window speaks the language the command-line client speaks in the same
// environment: "C" and "C.UTF-8" keep the texts as written.
TEST_F(LanguageTest, TheWindowTakesTheLanguageTheCommandLineTakes) {
    struct Case {
        const char* pszLang;
        const char* pszLanguage; // null: unset
        const char* pszRefresh;
    };
    const Case kCases[] = {
        {"C.UTF-8", nullptr, "刷新目录\tF5"}, {"C", nullptr, "刷新目录\tF5"},
        {"C", "en", "刷新目录\tF5"},          {"en_US.UTF-8", nullptr, "Refresh\tF5"},
        {"C.UTF-8", "en", "Refresh\tF5"},
    };
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const char* const kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::vector<std::pair<wxString, bool>> arrSaved;
    for (const char* name : kNames) {
        wxString value;
        arrSaved.emplace_back(value, wxGetEnv(name, &value));
        arrSaved.back().first = value;
        wxUnsetEnv(name);
    }
    for (const Case& c : kCases) {
        wxSetEnv("LANG", c.pszLang);
        if (c.pszLanguage)
            wxSetEnv("LANGUAGE", c.pszLanguage);
        else
            wxUnsetEnv("LANGUAGE");
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << c.pszLang;
        LoadTranslations();
        CMainFrame* pFrame = StartFrame();
        ASSERT_NE(pFrame, nullptr);
        EXPECT_EQ(pFrame->GetMenuBar()->GetLabel(ID_REFRESH_DIR).utf8_string(), c.pszRefresh)
            << "LANG=" << c.pszLang << " LANGUAGE=" << (c.pszLanguage ? c.pszLanguage : "");
        CloseFrame(pFrame);
        wxTranslations::Set(nullptr);
    }
    for (size_t i = 0; i < arrSaved.size(); ++i) {
        if (arrSaved[i].second)
            wxSetEnv(kNames[i], arrSaved[i].first);
        else
            wxUnsetEnv(kNames[i]);
    }
    std::setlocale(LC_ALL, before.c_str());
}

// A layout and widths saved in one language are taken up in the other: the
// captions are the catalog's, and every heading and date fits its column.
TEST_F(LanguageTest, WhatWasSavedInOneLanguageLaysOutInTheOther) {
    const std::string before = std::setlocale(LC_TIME, nullptr);
    for (const char* pszLanguage : {"zh_CN", "en", "zh_CN"}) {
        LoadTranslations(pszLanguage);
        // Dates as the language's locale writes them, where it is installed.
        std::setlocale(LC_TIME, pszLanguage == std::string("en") ? "en_US.UTF-8" : "zh_CN.UTF-8");
        CMainFrame* pFrame = StartFrame();
        ASSERT_NE(pFrame, nullptr);
        EXPECT_EQ(pFrame->m_mgr.GetPane(CMainFrame::kMessageLogPane).caption, Tr("消息日志"))
            << pszLanguage;
        CLocalFileList* pLocal = pFrame->m_wndShellTreeBar->m_wndList;
        for (wxDataViewCtrl* pList :
             {pFrame->m_wndUploadBar->m_wndRemoteList, pFrame->m_wndView->m_wndQueue,
              static_cast<wxDataViewCtrl*>(pLocal), pFrame->m_wndMessageLog->m_wndList}) {
            const wxFont bold = pList->GetFont().Bold();
            for (unsigned i = 0; i + 1 < pList->GetColumnCount(); ++i) {
                wxDataViewColumn* pColumn = pList->GetColumn(i);
                int nHeading = 0;
                pList->GetTextExtent(pColumn->GetTitle(), &nHeading, nullptr, nullptr, nullptr,
                                     &bold);
                EXPECT_GT(pColumn->GetWidth(), nHeading + pList->FromDIP(16))
                    << pszLanguage << ": " << pColumn->GetTitle();
            }
        }
        const wxString date = wxString(FormatLocalTime(SampleWideTime()).c_str(), wxConvLibc);
        EXPECT_GT(pLocal->GetColumn(CLocalListModel::ColDate)->GetWidth(),
                  pLocal->GetTextExtent(date).x)
            << pszLanguage << ": " << date;
        // A late time of the log, and every column of the Upload Bar, whole.
        wxDataViewCtrl* pLog = pFrame->m_wndMessageLog->m_wndList;
        EXPECT_GT(pLog->GetColumn(CMessageLogModel::ColTime)->GetWidth(),
                  pLog->GetTextExtent(LogTimeText(SampleWideTime())).x + pLog->FromDIP(8))
            << pszLanguage;
        wxDataViewCtrl* pRemote = pFrame->m_wndUploadBar->m_wndRemoteList;
        int nColumns = 0;
        for (unsigned i = 0; i + 1 < pRemote->GetColumnCount(); ++i)
            nColumns += pRemote->GetColumn(i)->GetWidth();
        EXPECT_GE(pRemote->GetClientSize().x, nColumns) << pszLanguage;
        // Narrower than its heading, as a user may leave it: the next
        // language still gets the room its heading needs.
        pFrame->m_wndUploadBar->m_wndRemoteList->GetColumn(0)->SetWidth(pFrame->FromDIP(40));
        CloseFrame(pFrame);
        ReopenConfig();
        wxTranslations::Set(nullptr);
    }
    std::setlocale(LC_TIME, before.c_str());
}

// Lines written while the window was Chinese: an action is worded in the
// language shown now, a line of an older log stays as it was written, and the
// pane opens at its newest line.
TEST_F(LanguageTest, TheLogWordsItsActionsInTheLanguageShownAndOpensAtItsNewestLine) {
    CTempFolder temp;
    const std::string path = temp.Path() + "/消息 日志.txt";
    {
        std::ofstream file(path, std::ios::binary);
        for (int i = 0; i < 60; ++i)
            file << 1700000000 + i << "\t0\tRoot\t旧 " << i << ".htm\t已上传\t\n";
        LogEntry entry;
        entry.nTime = 1700000100;
        entry.kind = LogKind::Upload;
        entry.outcome = LogOutcome::Done;
        entry.strFolder = "文档/";
        entry.strFile = "新 页.htm";
        file << CMessageLog::ToLine(entry) << "\n";
        entry.kind = LogKind::Withheld;
        entry.outcome = LogOutcome::Withheld;
        entry.strFile = "旧 图.gif";
        entry.strCause = "有上传失败了";
        entry.bCauseIsText = true;
        file << CMessageLog::ToLine(entry) << "\n";
        entry.kind = LogKind::Rename;
        entry.outcome = LogOutcome::Done;
        entry.strFile = "a.htm";
        entry.strTarget = "b 页.htm";
        entry.strCause.clear();
        entry.bCauseIsText = false;
        file << CMessageLog::ToLine(entry) << "\n";
    }
    LoadTranslations("en");
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    pFrame->OpenMessageLog(path);
    CMessageLogModel* pModel = pFrame->m_wndMessageLog->GetModel();
    ASSERT_EQ(pModel->GetCount(), 63u);
    auto what = [&](unsigned row) {
        wxVariant value;
        pModel->GetValueByRow(value, row, CMessageLogModel::ColWhat);
        return value.GetString().utf8_string();
    };
    EXPECT_EQ(what(0), "已上传") << "an older line stays as it was written";
    EXPECT_EQ(what(60), "Uploaded");
    EXPECT_EQ(what(61), "Deletion held back, still queued");
    wxVariant cause;
    pModel->GetValueByRow(cause, 61, CMessageLogModel::ColCause);
    EXPECT_EQ(cause.GetString().utf8_string(), "An upload failed");
    EXPECT_EQ(what(62), "Renamed to b 页.htm");
    wxDataViewCtrl* pList = pFrame->m_wndMessageLog->m_wndList;
    EXPECT_TRUE(PumpUntil([&] {
        const wxDataViewItem top = pList->GetTopItem();
        return top.IsOk() && pModel->GetRow(top) > 0;
    })) << "the pane opens at its newest line, not its oldest";
    pFrame->SetSize(pFrame->FromDIP(wxSize(1200, 800)));
    PumpUntil([] { return false; }, 300);
    SaveShot(pFrame, "msgs-log-english.png");
    CloseFrame(pFrame);
}

TEST_F(LanguageTest, TheDesktopsKeysRefreshAndQuit) {
    CMainFrame* pFrame = StartFrame();
    ASSERT_NE(pFrame, nullptr);
    auto accel = [&](int nId) {
        std::unique_ptr<wxAcceleratorEntry> pEntry(pFrame->GetMenuBar()->FindItem(nId)->GetAccel());
        return pEntry ? pEntry->ToRawString() : wxString();
    };
    EXPECT_EQ(accel(ID_REFRESH_DIR), "F5");
    EXPECT_EQ(accel(ID_APP_EXIT), "Ctrl+Q");
    CloseFrame(pFrame);
}

} // namespace
