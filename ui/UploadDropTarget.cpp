#include "ui/UploadDropTarget.h"

#include "ui/QueueFileSink.h"

#include <wx/event.h>
#include <wx/filename.h>

#include <string>
#include <vector>

bool CUploadDropTarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& filenames) {
    std::vector<std::string> paths;
    for (const wxString& name : filenames) {
        // Folders are not uploaded; only files go into the queue.
        if (wxFileName::FileExists(name))
#ifdef _WIN32
            // The program keeps local paths in UTF-8; fn_str() is UTF-16 here.
            paths.push_back(name.utf8_string());
#else
            paths.push_back(std::string(name.fn_str()));
#endif
    }
    if (paths.empty())
        return false;
    if (m_pSink) {
        m_owner.CallAfter([this, paths] { m_pSink->QueueFiles(paths); });
        return true;
    }
    // Where it was dropped, before the listing can change.
    const CRemoteFolder folder = m_fnFolderAt(wxPoint(x, y));
    m_owner.CallAfter([this, paths, folder] { m_fnQueueTo(paths, folder); });
    return true;
}
