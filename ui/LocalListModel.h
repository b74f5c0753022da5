#pragma once

#include <wx/dataview.h>

class CLocalFileList;

// Shows the local list's entries; it holds no rows of its own. Every text and
// icon is made when the control asks for it, so a big folder costs only its count.
class CLocalListModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColName, ColSize, ColType, ColDate, ColCount };

    explicit CLocalListModel(const CLocalFileList& list)
        : wxDataViewVirtualListModel(0), m_pList(&list) {}

    // The list goes before the control lets go of the model: from then on no rows.
    void Detach() { m_pList = nullptr; }

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    const CLocalFileList* m_pList;
};
