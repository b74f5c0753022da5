#include "ui/ListColumns.h"

#include <wx/config.h>

wxDataViewRenderer* MakeIconTextRenderer() {
    return new wxDataViewIconTextRenderer();
}
wxDataViewRenderer* MakeTextRenderer() {
    return new wxDataViewTextRenderer();
}

namespace {

wxString SetupKey(const char* pszKey) {
    return wxString("/Setup/") + pszKey;
}

} // namespace

void AppendListColumns(wxDataViewCtrl* pList, const ListColumnInfo* pColumns, int nColumns) {
    wxConfigBase* pConfig = wxConfigBase::Get();
    for (int i = 0; i < nColumns; ++i) {
        const ListColumnInfo& column = pColumns[i];
        long nWidth = column.nDefaultWidth;
        if (pConfig)
            pConfig->Read(SetupKey(column.pszWidthKey), &nWidth, column.nDefaultWidth);
        if (nWidth < 0)
            nWidth = column.nDefaultWidth;
        pList->AppendColumn(
            new wxDataViewColumn(wxString::FromUTF8(column.pszHeading), column.pfnMakeRenderer(), i,
                                 static_cast<int>(nWidth), wxALIGN_LEFT, wxDATAVIEW_COL_RESIZABLE));
    }
    pList->AppendColumn(new wxDataViewColumn(wxString(), new wxDataViewTextRenderer(), nColumns, 0,
                                             wxALIGN_LEFT, 0));
}

void SaveListColumnWidths(wxDataViewCtrl* pList, const ListColumnInfo* pColumns, int nColumns) {
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig)
        return;
    for (int i = 0; i < nColumns && i < static_cast<int>(pList->GetColumnCount()); ++i)
        pConfig->Write(SetupKey(pColumns[i].pszWidthKey), pList->GetColumn(i)->GetWidth());
}
