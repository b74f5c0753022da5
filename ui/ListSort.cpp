/*
 * Turns a click on a list heading into an order of rows that lasts across restarts. The toolkit
 * moves the arrow first; the handler bound here reads column and direction back from it, passes
 * them to the caller's function and then stores them. The sorting itself works on row indexes and
 * leaves the data alone, asking the caller's functions which rows are folders and how two rows
 * compare.
 */
#include "ui/ListSort.h"

#include <wx/config.h>

#include <algorithm>
#include <numeric>

ListSortOrder ShownHeadingOrder(wxDataViewCtrl* pList) {
    const wxDataViewColumn* pColumn = pList->GetSortingColumn();
    if (!pColumn)
        return {};
    return {static_cast<int>(pColumn->GetModelColumn()), pColumn->IsSortOrderAscending()};
}

// Without settings, or with a stored column outside 0 to nColumns - 1, the result is the default
// order with column -1. For a list of 4 columns a stored 4 is refused.
ListSortOrder ReadListSortOrder(const char* pszKey, int nColumns) {
    ListSortOrder order;
    wxConfigBase* pConfig = wxConfigBase::Get();
    if (!pConfig)
        return order;
    const wxString key = wxString("/Setup/") + pszKey;
    long nColumn = -1;
    bool bAscending = true;
    pConfig->Read(key + "Column", &nColumn, -1L);
    pConfig->Read(key + "Ascending", &bAscending, true);
    // A hand-edited column past the list's is no order.
    if (nColumn >= 0 && nColumn < nColumns)
        order = {static_cast<int>(nColumn), bAscending};
    return order;
}

void WriteListSortOrder(const char* pszKey, const ListSortOrder& order) {
    if (wxConfigBase* pConfig = wxConfigBase::Get()) {
        const wxString key = wxString("/Setup/") + pszKey;
        pConfig->Write(key + "Column", static_cast<long>(order.nColumn));
        pConfig->Write(key + "Ascending", order.bAscending);
    }
}

void ShowSortIndicator(wxDataViewCtrl* pList, const ListSortOrder& order, int nColumns) {
    // Headings that can be clicked look so; the filler's cannot.
    for (unsigned i = 0; i < pList->GetColumnCount(); ++i) {
        wxDataViewColumn* pColumn = pList->GetColumn(i);
        pColumn->SetSortable(static_cast<int>(pColumn->GetModelColumn()) < nColumns);
    }
    for (unsigned i = 0; i < pList->GetColumnCount(); ++i) {
        wxDataViewColumn* pColumn = pList->GetColumn(i);
        if (static_cast<int>(pColumn->GetModelColumn()) == order.nColumn)
            pColumn->SetSortOrder(order.bAscending);
        else if (pColumn->IsSortKey())
            pColumn->UnsetAsSortKey();
    }
}

// The handler keeps the pszKey pointer, not a copy of the text, so the key must live as long as
// the binding; a string literal does.
void BindHeadingSort(wxDataViewCtrl* pList, const char* pszKey,
                     std::function<void(const ListSortOrder&)> fnSortBy) {
    pList->Bind(wxEVT_DATAVIEW_COLUMN_SORTED,
                [pList, pszKey, fnSortBy = std::move(fnSortBy)](wxDataViewEvent&) {
                    const ListSortOrder order = ShownHeadingOrder(pList);
                    fnSortBy(order);
                    WriteListSortOrder(pszKey, order);
                });
}

namespace {

// Folders are settled before the direction is looked at, so they lead in both. Equal rows give
// false either way, as the standard sort requires; negating the ascending result for descending
// would break that.
bool RowBefore(size_t a, size_t b, const ListSortOrder& order,
               const std::function<bool(size_t)>& isFolder,
               const std::function<int(size_t, size_t, int)>& compare) {
    const bool bFolderA = isFolder(a), bFolderB = isFolder(b);
    if (bFolderA != bFolderB)
        return bFolderA;
    const int nCompare = compare(a, b, order.nColumn);
    return order.bAscending ? nCompare < 0 : nCompare > 0;
}

} // namespace

std::vector<size_t> SortedRows(size_t nRows, const ListSortOrder& order,
                               const std::function<bool(size_t)>& isFolder,
                               const std::function<int(size_t, size_t, int)>& compare) {
    std::vector<size_t> arrOrder(nRows);
    std::iota(arrOrder.begin(), arrOrder.end(), size_t{0});
    if (order.nColumn < 0)
        return arrOrder;
    std::stable_sort(arrOrder.begin(), arrOrder.end(),
                     [&](size_t a, size_t b) { return RowBefore(a, b, order, isFolder, compare); });
    return arrOrder;
}

size_t SortedPosition(const std::vector<size_t>& arrOrder, size_t nRow, const ListSortOrder& order,
                      const std::function<bool(size_t)>& isFolder,
                      const std::function<int(size_t, size_t, int)>& compare) {
    if (order.nColumn < 0)
        return arrOrder.size();
    // upper_bound puts the row after those it ties with. With arrOrder {2, 0, 1} and a row 3 that
    // equals row 0 and comes before row 1, the result is 2.
    auto it = std::upper_bound(arrOrder.begin(), arrOrder.end(), nRow, [&](size_t a, size_t b) {
        return RowBefore(a, b, order, isFolder, compare);
    });
    return static_cast<size_t>(it - arrOrder.begin());
}

// Texts that collate as equal but differ are told apart by a plain comparison, so 0 means
// identical.
int CompareTexts(const wxString& a, const wxString& b) {
    const int nCompare = wxStrcoll(a, b);
    return nCompare != 0 ? nCompare : a.compare(b);
}
