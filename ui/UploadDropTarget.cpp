#include "ui/UploadDropTarget.h"

#include "ui/QueueFileSink.h"

#include <wx/event.h>
#include <wx/filename.h>

#include <string>
#include <vector>

bool CUploadDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& filenames) {
    std::vector<std::string> paths;
    for (const wxString& name : filenames) {
        // Folders are not uploaded; only files go into the queue.
        if (wxFileName::FileExists(name))
            paths.push_back(std::string(name.fn_str()));
    }
    if (paths.empty())
        return false;
    m_owner.CallAfter([this, paths] { m_sink.QueueFiles(paths); });
    return true;
}
