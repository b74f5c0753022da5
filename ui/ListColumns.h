#pragma once

#include <wx/dataview.h>

#include <string>

// One column of a list: heading, the "Setup" key of its width, the least width
// used when the key is absent, and a text as wide as its usual content.
struct ListColumnInfo {
    const char* pszHeading; // UTF-8
    const char* pszWidthKey;
    int nDefaultWidth;
    wxDataViewRenderer* (*pfnMakeRenderer)();
    const char* pszSample = nullptr; // UTF-8, or null: the heading is the widest
};

// The width of a column with no stored width: the classic default, or more where
// the heading or the sample content needs it at the list's font.
int FittedColumnWidth(wxWindow* pList, const wxString& heading, const wxString& sample,
                      int nDefaultWidth, bool bIcon);

wxDataViewRenderer* MakeIconTextRenderer();
wxDataViewRenderer* MakeTextRenderer();

// Appends the columns, left-aligned and resizable, each with its stored width
// (or, with none stored or one stored under another language or date form, at
// least its fitted one; `pSamples`, when given, overrides the columns' samples),
// then a filler column: the toolkit stretches the last column to the list's
// edge, and the filler takes that so the real columns keep their own widths.
// The model's column indexes are the columns' positions; the filler's is nColumns.
// Returns the widths given to the columns, added up.
int AppendListColumns(wxDataViewCtrl* pList, const ListColumnInfo* pColumns, int nColumns,
                      const wxString* pSamples = nullptr);

// Whether the stored widths were set for the texts shown now (the window's
// language and the form of dates and times).
bool ListColumnsFitTheirTexts();

// The widths of the first nColumns columns, written to their "Setup" keys,
// with the language and date form they fit.
void SaveListColumnWidths(wxDataViewCtrl* pList, const ListColumnInfo* pColumns, int nColumns);
