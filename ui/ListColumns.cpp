#include "ui/ListColumns.h"
#include "ui/Translation.h"

#include <wx/config.h>

#include <algorithm>
#include <clocale>

wxDataViewRenderer* MakeIconTextRenderer() {
    return new wxDataViewIconTextRenderer();
}
wxDataViewRenderer* MakeTextRenderer() {
    return new wxDataViewTextRenderer();
}

namespace {

// Wider than a header button's padding and borders in the usual themes.
constexpr int kFillerColumnWidth = 16;

wxString SetupKey(const char* pszKey) {
    return wxString("/Setup/") + pszKey;
}

// What column widths are measured in: the window's language and the form of
// dates and times.
constexpr const char* kColumnsLocaleKey = "/Setup/ColumnsLocale";

wxString ColumnsLocale() {
    const char* pszTime = std::setlocale(LC_TIME, nullptr);
    return WindowLanguage() + "|" + wxString::FromUTF8(pszTime ? pszTime : "");
}

} // namespace

int FittedColumnWidth(wxWindow* pList, const wxString& heading, const wxString& sample,
                      int nDefaultWidth, bool bIcon) {
    // The cell's and the heading's own margins, and the sort arrow's room; the
    // desktop may draw headings in bold.
    const int nMargin = pList->FromDIP(24);
    const wxFont bold = pList->GetFont().Bold();
    int nHeading = 0;
    pList->GetTextExtent(heading, &nHeading, nullptr, nullptr, nullptr, &bold);
    int nWidth = std::max(nDefaultWidth, nHeading + nMargin + pList->FromDIP(8));
    if (!sample.empty())
        nWidth = std::max(nWidth, pList->GetTextExtent(sample).x + nMargin +
                                      (bIcon ? pList->FromDIP(20) : 0));
    return nWidth;
}

bool ListColumnsFitTheirTexts() {
    wxConfigBase* pConfig = wxConfigBase::Get();
    return pConfig && pConfig->Read(kColumnsLocaleKey, wxString()) == ColumnsLocale();
}

int AppendListColumns(wxDataViewCtrl* pList, const ListColumnInfo* pColumns, int nColumns,
                      const wxString* pSamples) {
    int nTotal = 0;
    wxConfigBase* pConfig = wxConfigBase::Get();
    // Widths the user set are kept as set, in the texts they were set for;
    // texts of another language or date form get at least the room they need.
    const bool bSameTexts = ListColumnsFitTheirTexts();
    for (int i = 0; i < nColumns; ++i) {
        const ListColumnInfo& column = pColumns[i];
        const wxString sample = pSamples && !pSamples[i].empty() ? pSamples[i]
                                : column.pszSample               ? Tr(column.pszSample)
                                                                 : wxString();
        const int nFitted =
            FittedColumnWidth(pList, Tr(column.pszHeading), sample, column.nDefaultWidth,
                              column.pfnMakeRenderer == MakeIconTextRenderer);
        long nWidth = nFitted;
        if (pConfig)
            pConfig->Read(SetupKey(column.pszWidthKey), &nWidth, nFitted);
        if (nWidth < 0 || (!bSameTexts && nWidth < nFitted))
            nWidth = nFitted;
        nTotal += static_cast<int>(nWidth);
        pList->AppendColumn(new wxDataViewColumn(Tr(column.pszHeading), column.pfnMakeRenderer(), i,
                                                 static_cast<int>(nWidth), wxALIGN_LEFT,
                                                 wxDATAVIEW_COL_RESIZABLE));
    }
    // The filler takes the room past the last column, so that the last column
    // keeps its width. It never gets less than its header button needs: GTK
    // warns on every layout where a header is squeezed below that.
    pList->AppendColumn(new wxDataViewColumn(wxString(), new wxDataViewTextRenderer(), nColumns,
                                             kFillerColumnWidth, wxALIGN_LEFT, 0));
    return nTotal;
}

void SaveListColumnWidths(wxDataViewCtrl* pList, const ListColumnInfo* pColumns, int nColumns) {
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig)
        return;
    for (int i = 0; i < nColumns && i < static_cast<int>(pList->GetColumnCount()); ++i)
        pConfig->Write(SetupKey(pColumns[i].pszWidthKey), pList->GetColumn(i)->GetWidth());
    pConfig->Write(kColumnsLocaleKey, ColumnsLocale());
}
