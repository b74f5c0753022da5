#pragma once

#include <wx/dataview.h>

#include <cstddef>
#include <functional>
#include <vector>

// The order a list shows its rows in: by one column, up or down. No column
// is the list's own order (the page's, the queue's).
struct ListSortOrder {
    int nColumn = -1;
    bool bAscending = true;
    bool operator==(const ListSortOrder&) const = default;
};

// The order the headings show, after the toolkit took a click on one (it
// turns a heading's arrow round, or moves it to the heading clicked).
ListSortOrder ShownHeadingOrder(wxDataViewCtrl* pList);

// Kept across restarts in "Setup", under `pszKey` + "Column" and + "Ascending".
ListSortOrder ReadListSortOrder(const char* pszKey, int nColumns);
void WriteListSortOrder(const char* pszKey, const ListSortOrder& order);

// The heading's arrow on the sorted column, none on the others; the first
// nColumns headings are the ones a click sorts by.
void ShowSortIndicator(wxDataViewCtrl* pList, const ListSortOrder& order, int nColumns);

// Shows the rows of a list in `order`, the rows of `arrSelected` (the model's
// own row numbers) still selected; the headings show the order too unless
// they do already. `Model` is a virtual list model with SetSortOrder and
// ShownRow (a row's place in the shown order).
template <class Model>
void SortListKeepingSelection(wxDataViewCtrl* pList, Model& model,
                              const std::vector<int>& arrSelected, const ListSortOrder& order,
                              bool bShowOrder, int nColumns) {
    model.SetSortOrder(order);
    if (bShowOrder)
        ShowSortIndicator(pList, order, nColumns);
    wxDataViewItemArray arrItems;
    for (int nRow : arrSelected)
        arrItems.Add(model.GetItem(model.ShownRow(static_cast<size_t>(nRow))));
    pList->SetSelections(arrItems);
}

// A click on a heading: the toolkit has turned its arrow, `fnSortBy` puts the
// rows in the order shown, and the order is kept under `pszKey`.
void BindHeadingSort(wxDataViewCtrl* pList, const char* pszKey,
                     std::function<void(const ListSortOrder&)> fnSortBy);

// Row indexes 0..n-1 in the order: folders first whichever the direction,
// then by `compare` (<0, 0, >0) on the order's column; ties keep their own order.
std::vector<size_t> SortedRows(size_t nRows, const ListSortOrder& order,
                               const std::function<bool(size_t)>& isFolder,
                               const std::function<int(size_t, size_t, int)>& compare);

// Where row `nRow` goes into `arrOrder` (already sorted by the same rules).
size_t SortedPosition(const std::vector<size_t>& arrOrder, size_t nRow, const ListSortOrder& order,
                      const std::function<bool(size_t)>& isFolder,
                      const std::function<int(size_t, size_t, int)>& compare);

// The user's collation order of two UTF-8 texts.
int CompareTexts(const wxString& a, const wxString& b);
