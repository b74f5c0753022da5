#pragma once

#include <wx/dnd.h>

class IQueueFileSink;
class wxEvtHandler;

// Files dropped on the upload queue (text/uri-list from a file manager or the
// local list) are queued like a double-click, with one folder choice for the
// whole drop. The question comes once the drop has ended.
class CUploadDropTarget : public wxFileDropTarget {
public:
    CUploadDropTarget(wxEvtHandler& owner, IQueueFileSink& sink) : m_owner(owner), m_sink(sink) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    wxEvtHandler& m_owner;
    IQueueFileSink& m_sink;
};
