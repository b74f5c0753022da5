#pragma once

#include "ops/SiteSession.h"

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
    void RowChanged(size_t nRow);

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
    const CSiteSession* m_pSession;
    std::vector<int> m_arrImages;
    std::vector<bool> m_arrFolderRows;
};
