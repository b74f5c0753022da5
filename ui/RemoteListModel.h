#pragma once

#include "ops/SiteSession.h"
#include "ui/ListSort.h"

#include <wx/dataview.h>

#include <vector>

// Shows the rows of the session's listing and their marks.
class CRemoteListModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColName, ColSize, ColOperation, ColCount };

    explicit CRemoteListModel(const CSiteSession& session);

    const std::vector<RemoteRow>& Rows() const;
    // The session goes before the list control does: from then on no rows.
    void Detach() { m_pSession = nullptr; }
    // The listing was replaced: every row anew.
    void ListingChanged();
    // A row of the listing (its index in the session's rows) changed.
    void RowChanged(size_t nRow);

    // The order the rows are shown in; the page's own order by default.
    void SetSortOrder(const ListSortOrder& order);
    const ListSortOrder& GetSortOrder() const { return m_sortOrder; }
    // The listing's row a shown row stands for, and the other way round.
    size_t ListingRow(unsigned int nShownRow) const;
    unsigned int ShownRow(size_t nListingRow) const;
    // The listing's row of a control item; -1 for none and for the ".." row.
    int ListingRowOfItem(const wxDataViewItem& item) const;
    // Below the root the first row is "..", the folder above; it stays first
    // in every order and stands for no entry of the listing.
    bool HasParentRow() const { return m_nParentRows > 0; }
    bool IsParentItem(const wxDataViewItem& item) const;
    static constexpr const char* kParentRowName = "..";

    // The text of the operation column: "", "删除" or the target path (UTF-8).
    static wxString OperationText(const PendingOperation& operation);
    // A row the page also links to as a folder of the site: shown with the
    // folder icon and no size.
    static bool IsFolderRow(const RemoteListing& listing, const RemoteRow& row);

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool GetAttrByRow(unsigned int row, unsigned int col, wxDataViewItemAttr& attr) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    void SortRows();
    int CompareRows(size_t a, size_t b, int nColumn) const;

    const CSiteSession* m_pSession;
    ListSortOrder m_sortOrder;
    // Shown row -> listing row, and back.
    std::vector<size_t> m_arrOrder;
    std::vector<unsigned int> m_arrShownOf;
    std::vector<int> m_arrImages;
    std::vector<bool> m_arrFolderRows;
    unsigned int m_nParentRows = 0;
    int m_nParentImage = 0;
};
