#pragma once

#include "ops/RemoteFolder.h"

#include <wx/dnd.h>

#include <functional>
#include <string>
#include <vector>

class IQueueFileSink;
class wxEvtHandler;

// Files dropped on a list (text/uri-list from a file manager or the local
// list) are queued like a double-click. On the queue one folder is asked for
// the whole drop; on the remote list the place of the drop names the folder.
// The questions come once the drop has ended.
class CUploadDropTarget : public wxFileDropTarget {
public:
    using FolderAt = std::function<CRemoteFolder(const wxPoint&)>;
    using QueueTo = std::function<void(const std::vector<std::string>&, const CRemoteFolder&)>;

    CUploadDropTarget(wxEvtHandler& owner, IQueueFileSink& sink) : m_owner(owner), m_pSink(&sink) {}
    CUploadDropTarget(wxEvtHandler& owner, FolderAt fnFolderAt, QueueTo fnQueueTo)
        : m_owner(owner), m_fnFolderAt(std::move(fnFolderAt)), m_fnQueueTo(std::move(fnQueueTo)) {}
    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) override;

private:
    wxEvtHandler& m_owner;
    IQueueFileSink* m_pSink = nullptr;
    FolderAt m_fnFolderAt;
    QueueTo m_fnQueueTo;
};
