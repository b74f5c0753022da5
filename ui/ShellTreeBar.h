#pragma once

#include "platform/Translation.h"
#include "ui/LocalFileList.h"

#include <wx/combobox.h>
#include <wx/font.h>
#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

// The docking bar of the local side: the location box above the local file
// list.
class CShellTreeBar : public wxPanel, public ILocalListOwner {
public:
    static constexpr int kListId = 1000;
    static constexpr int kLocationId = 1001;
    // The location box's two special entries, after the mounted file systems.
    static constexpr const char* kDocumentsEntry = TR_NOOP("我的文档");
    static constexpr const char* kNetworkEntry = TR_NOOP("网上邻居");
    static constexpr const char* kNotReadyMessage = TR_NOOP("该盘尚未准备好！");
    static constexpr const char* kBadPathMessage = TR_NOOP("该盘尚未准备好！或者你输入的路径有误");
    static constexpr const char* kNoNetworkMessage =
        TR_NOOP("这台电脑上没有可打开的网上邻居：桌面没有挂载任何网络位置，"
                "也没有能浏览网络的文件管理器。");
    static constexpr const char* kNetworkFailedMessage = TR_NOOP("无法打开桌面的网上邻居：");

    CShellTreeBar();
    ~CShellTreeBar() override;
    bool Create(wxWindow* pParent, wxWindowID id);

    // Where files go to be queued (the main frame); none until it is set.
    void SetQueueFileSink(IQueueFileSink* pSink) { m_pQueueSink = pSink; }
    IQueueFileSink* GetQueueFileSink() const override { return m_pQueueSink; }

    void OnShowLocation(const std::string& strText) override;
    void FocusLocation() override;

    // The folders the entries before the two special ones stand for.
    const std::vector<std::string>& GetMountEntries() const { return m_arrMounts; }

    CLocalFileList* m_wndList = nullptr;
    wxComboBox* m_wndLocation = nullptr;
    wxFont m_font;
    // How the bar tells the user something; a message box unless a test puts
    // its own here.
    std::function<void(const wxString&)> m_fnShowMessage;

private:
    void OnSize(wxSizeEvent& event);
    void OnLocationChosen(wxCommandEvent& event);
    void OnLocationEnter(wxCommandEvent& event);
    void LayoutControls();
    void OpenOrSay(const std::string& strPath, const char* pszMessage);
    void OpenNetworkNeighbourhood();
    void SelectByName(const std::string& strName);

    std::vector<std::string> m_arrMounts;
    IQueueFileSink* m_pQueueSink = nullptr;
};
