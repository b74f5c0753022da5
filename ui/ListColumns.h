#pragma once

#include <wx/dataview.h>

#include <string>

// One column of a list: heading, the "Setup" key of its width and the width
// used when the key is absent.
struct ListColumnInfo {
    const char* pszHeading; // UTF-8
    const char* pszWidthKey;
    int nDefaultWidth;
    wxDataViewRenderer* (*pfnMakeRenderer)();
};

wxDataViewRenderer* MakeIconTextRenderer();
wxDataViewRenderer* MakeTextRenderer();

// Appends the columns, left-aligned and resizable, each with its stored width,
// then a filler column: the toolkit stretches the last column to the list's
// edge, and the filler takes that so the real columns keep their own widths.
// The model's column indexes are the columns' positions; the filler's is nColumns.
void AppendListColumns(wxDataViewCtrl* pList, const ListColumnInfo* pColumns, int nColumns);

// The widths of the first nColumns columns, written to their "Setup" keys.
void SaveListColumnWidths(wxDataViewCtrl* pList, const ListColumnInfo* pColumns, int nColumns);
