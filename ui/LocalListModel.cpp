/*
 * Answers the data view's cell queries on demand, fetching text and icon from the attached row
 * source each time.
 */
#include "ui/LocalListModel.h"

#include "ui/SystemImageLists.h"

wxString CLocalListModel::GetColumnType(unsigned int col) const {
    return col == ColName ? "wxDataViewIconText" : "string";
}

void CLocalListModel::GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const {
    long nItem = static_cast<long>(row);
    // A detached source or a row past its current count still yields a value of the column's
    // declared type.
    if (!m_pRows || nItem >= m_pRows->GetItemCount()) {
        if (col == ColName)
            variant << wxDataViewIconText();
        else
            variant = wxString();
        return;
    }
    if (col == ColName)
        variant << wxDataViewIconText(m_pRows->GetItemText(nItem, ColName),
                                      GetSystemIconBitmap(m_pRows->GetItemImage(nItem)));
    else
        variant = m_pRows->GetItemText(nItem, static_cast<int>(col)); // "" for the filler
}
