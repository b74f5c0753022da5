#pragma once

#include <wx/dataview.h>

// The rows the model shows, as the list holds them.
class ILocalRows {
public:
    virtual ~ILocalRows() = default;
    virtual long GetItemCount() const = 0;
    // A cell's text (UTF-8 in a wxString) and a row's icon in the shared list.
    virtual wxString GetItemText(long nItem, int nColumn) const = 0;
    virtual int GetItemImage(long nItem) const = 0;
};

// Shows the local list's entries; it holds no rows of its own. Every text and
// icon is made when the control asks for it, so a big folder costs only its count.
class CLocalListModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColName, ColSize, ColType, ColDate, ColCount };

    explicit CLocalListModel(const ILocalRows& rows)
        : wxDataViewVirtualListModel(0), m_pRows(&rows) {}

    // The rows go before the control lets go of the model: from then on none.
    void Detach() { m_pRows = nullptr; }

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    const ILocalRows* m_pRows;
};
