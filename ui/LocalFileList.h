#pragma once

#include "platform/Translation.h"
#include "ui/ListColumns.h"
#include "ui/ListSort.h"
#include "ui/LocalFolderListing.h"
#include "ui/LocalListModel.h"

#include <wx/dataview.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CLocalFolderChangeHandler;
class IQueueFileSink;
class wxDataObject;

// What the local list asks of the bar that holds it.
class ILocalListOwner {
public:
    virtual ~ILocalListOwner() = default;
    // An item was opened: its path goes into the location box.
    virtual void OnShowLocation(const std::string& strText) = 0;
    // Tab: the bar's other control.
    virtual void FocusLocation() = 0;
    // Where files go to be queued; none until it is set.
    virtual IQueueFileSink* GetQueueFileSink() const = 0;
};

// The local file list of the Shell Tree Bar: one folder in four columns with
// the desktop's icons, folders first. A virtual list: it holds the entries and
// the control only their count. A native list of the toolkit, so that a screen
// reader sees its rows and cells. It follows the folder shown on disk: every
// successful read moves the folder watch to the folder read.
class CLocalFileList : public wxDataViewCtrl, public ILocalRows {
public:
    static const ListColumnInfo kColumns[4];
    static constexpr const char* kLastVisitFolderKey = "/Setup/LastVisitFolder";
    // Where the shown folder is kept at the end: the shown site's key.
    wxString m_strLastFolderKey = kLastVisitFolderKey;
    static constexpr const char* kSortKey = "LocalSort";
    // What a screen reader calls the list.
    static constexpr const char* kAccessibleName = TR_NOOP("本地文件");

    CLocalFileList();
    ~CLocalFileList() override;
    bool Create(wxWindow* pParent, ILocalListOwner* pOwner, wxWindowID id);

    // Reads the folder and shows it. False when it cannot be
    // read; then nothing has changed. One trailing "/" is dropped.
    bool OnOpenFolder(const std::string& strPath);
    // The shown folder again.
    bool OnOpenFolder() { return OnOpenFolder(m_strFolder); }
    // The same for a change on disk, without the wait cursor. Reading the
    // shown folder again keeps the selection on the same names.
    bool ReadFolderForChange(const std::string& strPath);

    const std::string& GetFolder() const { return m_strFolder; }
    const std::vector<LocalEntry>& GetEntries() const { return m_entries; }
    long GetItemCount() const override { return static_cast<long>(m_entries.size()); }
    wxString GetItemText(long nItem, int nColumn) const override;
    int GetItemImage(long nItem) const override;
    // What follows the shown folder on disk.
    CLocalFolderChangeHandler* GetChangeHandler() const { return m_pChanges.get(); }
    // The full path of an item; for ".." the folder it leads to ("" from the root).
    std::string GetFullPath(long nItem) const;
    // Full paths of the selected items, in item order; ".." is never one.
    std::vector<std::string> GetSelectedPaths() const;
    // The selected files (not folders), as queued by "queue the selection".
    std::vector<std::string> GetSelectedFilePaths() const;

    // Rows by index, in item order.
    std::vector<long> GetSelectedRows() const;
    bool IsRowSelected(long nItem) const;
    void SelectRow(long nItem, bool bSelect = true);
    // The row with the keyboard focus, or -1.
    long GetFocusedRow() const;
    void SetFocusedRow(long nItem);
    // The row alone selected, with the focus, and scrolled into view.
    void SelectOnlyRow(long nItem);
    // The row of an item of the control, or -1.
    long RowOfItem(const wxDataViewItem& item) const { return RowOf(item); }
    // Where a row's name is drawn, in the client coordinates of the window
    // that draws the rows (GetMainWindow()).
    wxRect GetRowNameRect(long nItem) const;

    // Double-click on an item: shows its path in the location box, opens it
    // as a folder, else queues it as a file.
    void ActivateItem(long nItem);
    // The context menu of the selection at a screen position.
    void ShowContextMenu(const wxPoint& screenPoint);
    // What a drag out of the list offers: the selected items as file
    // addresses (text/uri-list; on Windows a list of paths). Null when nothing
    // but ".." is selected.
    wxDataObject* MakeDragData() const;

    // Told each time another folder than the one shown before is shown.
    std::function<void(const std::string&)> m_fnFolderEntered;

    // Reads of a folder so far (what the watcher's storms are measured by).
    int m_nReadCount = 0;
    // Cell texts made so far (what drawing the first screen is measured by).
    mutable long m_nCellTexts = 0;

    // The order shown: by name, folders first, unless the user chose another.
    ListSortOrder ShownSortOrder() const;

private:
    bool ReadFolder(const std::string& strPath);
    // Entries sorted by name put in the shown order.
    void SortByColumn(std::vector<LocalEntry>& entries, const std::string& strFolder) const;
    void OnColumnSorted(wxDataViewEvent& event);
    void ReadFolderInOrder();
    // Shows the entries of a folder; the same folder again keeps the
    // selection and the focus on the same names.
    void ShowEntries(std::vector<LocalEntry> entries, const std::string& strFolder);
    void SaveState();
    wxDataViewItem ItemOf(long nItem) const;
    long RowOf(const wxDataViewItem& item) const;
    void OnItemActivated(wxDataViewEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnItemContextMenu(wxDataViewEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnBeginDrag(wxDataViewEvent& event);
    void QueueFiles(const std::vector<std::string>& arrPaths);

    ILocalListOwner* m_pOwner = nullptr;
    std::unique_ptr<CLocalFolderChangeHandler> m_pChanges;
    std::string m_strFolder = ".";
    std::vector<LocalEntry> m_entries;
    wxObjectDataPtr<CLocalListModel> m_pModel;
    bool m_bStateSaved = false;
    ListSortOrder m_sortOrder;
};
