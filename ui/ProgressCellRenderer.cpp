/*
 * Carries a percentage and a text through the data view as one variant value, and draws them as a
 * gauge with centred text. SetValue copies a cell's value into the renderer; CellText, Render and
 * GetSize then work from that copy, so it holds one cell at a time.
 */
#include "ui/ProgressCellRenderer.h"

#include "ui/NativeListSupport.h"

#include <wx/dc.h>
#include <wx/renderer.h>

#include <algorithm>

wxVariant CProgressCellData::MakeVariant(int nPercent, const wxString& strText) {
    return wxVariant(new CProgressCellData(nPercent, strText));
}

// The type is compared first, because the static_cast below is valid only for the same class.
bool CProgressCellData::Eq(wxVariantData& other) const {
    if (other.GetType() != GetType())
        return false;
    const auto& data = static_cast<const CProgressCellData&>(other);
    return data.m_nPercent == m_nPercent && data.m_strText == m_strText;
}

CProgressCellRenderer::CProgressCellRenderer()
    : wxDataViewCustomRenderer(CProgressCellData::kType) {
    SetAccessibleCellText(*this, [this] { return CellText(); });
}

bool CProgressCellRenderer::SetValue(const wxVariant& value) {
    // Cleared before the checks: one renderer serves many cells, and a null or foreign value would
    // otherwise show the cell before it.
    m_nPercent = -1;
    m_strText.clear();
    if (value.IsNull() || value.GetType() != CProgressCellData::kType)
        return false;
    const auto* data = static_cast<const CProgressCellData*>(value.GetData());
    m_nPercent = data->m_nPercent;
    m_strText = data->m_strText;
    return true;
}

bool CProgressCellRenderer::GetValue(wxVariant& value) const {
    value = CProgressCellData::MakeVariant(m_nPercent, m_strText);
    return true;
}

// Without a text, 42 gives "42%", 130 gives "100%" and -1 gives nothing.
wxString CProgressCellRenderer::CellText() const {
    if (!m_strText.empty() || m_nPercent < 0)
        return m_strText;
    return wxString::Format("%d%%", std::clamp(m_nPercent, 0, 100));
}

bool CProgressCellRenderer::Render(wxRect cell, wxDC* dc, int state) {
    if (m_nPercent >= 0) {
        wxRect bar = cell;
        bar.Deflate(1, 1);
        // The native gauge needs a window to draw for; without a view only the text is drawn.
        wxWindow* pWindow = GetView() ? static_cast<wxWindow*>(GetView()) : nullptr;
        if (pWindow)
            wxRendererNative::Get().DrawGauge(pWindow, *dc, bar, std::clamp(m_nPercent, 0, 100),
                                              100);
    }
    wxString text = CellText();
    if (!text.empty()) {
        wxSize extent = dc->GetTextExtent(text);
        // A text 40 wide in a cell 100 wide starts at 30. One wider than the cell starts at 0, so
        // its beginning stays visible.
        int nOffset = std::max(0, (cell.width - extent.x) / 2);
        RenderText(text, nOffset, cell, dc, state);
    }
    return true;
}

wxSize CProgressCellRenderer::GetSize() const {
    // The toolkit gives the cell no more than this: as wide as its text
    // ("Outcome unknown" is wider than the bar's usual room).
    return wxSize(std::max(80, GetTextExtent(CellText()).x + 8), GetTextExtent("100%").y + 4);
}
