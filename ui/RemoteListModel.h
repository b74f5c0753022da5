#pragma once

#include "site/RemoteEntry.h"

#include <wx/dataview.h>

#include <string>
#include <vector>

// The mark on a remote entry: nothing, delete, or a new path from the site's root.
struct PendingOperation {
    enum class Kind { None, Delete, Move };
    Kind kind = Kind::None;
    std::string strTargetPath; // service bytes, starts with "/"; for Move only
    // The cell keeps the delete mark's red on white once it was so marked.
    bool bDeleteColours = false;
};

struct RemoteRow {
    RemoteEntry entry; // name and size text as the listing gave them
    PendingOperation operation;
    int nImage = 0;
};

// The rows of the remote list; the list control only shows them.
class CRemoteListModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColName, ColSize, ColOperation, ColCount };

    CRemoteListModel() : wxDataViewVirtualListModel(0) {}

    const std::vector<RemoteRow>& Rows() const { return m_arrRows; }
    void SetRows(std::vector<RemoteRow> arrRows);
    void SetOperation(int nRow, const PendingOperation& operation);

    // The text of the operation column: "", "删除" or the target path (UTF-8).
    static wxString OperationText(const PendingOperation& operation);

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool GetAttrByRow(unsigned int row, unsigned int col, wxDataViewItemAttr& attr) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    std::vector<RemoteRow> m_arrRows;
};
