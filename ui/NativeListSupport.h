#pragma once

#include <functional>

class wxDataViewCtrl;
class wxDataViewCustomRenderer;
class wxString;

// What the lists need from the desktop's own list control (a GTK tree view
// under wxDataViewCtrl) beyond what wx offers. Each does nothing on other
// platforms, where the native control behaves so already.

// The name a screen reader gives the list.
void SetAccessibleName(wxDataViewCtrl& list, const wxString& name);

// A press on a row that is part of the selection keeps the selection, so that
// a drag takes all of it; a click that ends without a drag then selects that
// row alone. (The tree view otherwise drops the rest of the selection on the
// press, and a drag takes only the row pressed.)
void KeepSelectionOnPress(wxDataViewCtrl& list);

// Gives the cells a custom renderer draws an accessible name, for a screen
// reader: fnText is asked for the text of the value last handed to the
// renderer. (A toolkit-drawn cell has no text of its own on the accessibility bus.)
void SetAccessibleCellText(wxDataViewCustomRenderer& renderer, std::function<wxString()> fnText);
