#pragma once

#include <wx/dnd.h>

#include <string>

class CMainFrame;
class CLocalFileList;

// Remote rows dropped on the local list are downloaded, as the menu's
// Download does: onto a folder's row into that folder, elsewhere into the
// folder the list shows.
class CDownloadDropTarget : public wxDropTarget {
public:
    CDownloadDropTarget(CMainFrame& frame, CLocalFileList& list);

    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult def) override;
    // Rows of this window dropped at (x, y) of the list's rows' window: the
    // download starts once the drop has ended, into FolderAt that point.
    void Dropped(wxCoord x, wxCoord y);
    // The folder a drop at (x, y) goes into (UTF-8).
    std::string FolderAt(wxCoord x, wxCoord y) const;

private:
    CMainFrame& m_frame;
    CLocalFileList& m_list;
};
