#pragma once

#include <wx/dataview.h>

// The value of a progress cell: no bar (nPercent < 0), or a bar at nPercent
// with strText over it ("N%" when strText is empty).
class CProgressCellData : public wxVariantData {
public:
    CProgressCellData(int nPercent, const wxString& strText)
        : m_nPercent(nPercent), m_strText(strText) {}

    static constexpr const char* kType = "sitedockprogress";
    static wxVariant MakeVariant(int nPercent, const wxString& strText);

    bool Eq(wxVariantData& other) const override;
    wxString GetType() const override { return kType; }
    wxVariantData* Clone() const override { return new CProgressCellData(m_nPercent, m_strText); }

    int m_nPercent;
    wxString m_strText;
};

// Draws a progress cell: a gauge with its percentage, or only a text.
class CProgressCellRenderer : public wxDataViewCustomRenderer {
public:
    CProgressCellRenderer();

    bool SetValue(const wxVariant& value) override;
    bool GetValue(wxVariant& value) const override;
    bool Render(wxRect cell, wxDC* dc, int state) override;
    wxSize GetSize() const override;
    // What the cell says: its text, else "N%" over a bar, else nothing. Drawn
    // over the bar, and read out by a screen reader.
    wxString CellText() const;

private:
    int m_nPercent = -1;
    wxString m_strText;
};
