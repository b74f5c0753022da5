#pragma once

#include <wx/dataview.h>

#include <string>
#include <vector>

// One queued upload, a row of the upload queue list.
struct UploadItem {
    std::string strLocalPath;    // the file system's encoding
    std::string strFileName;     // the part of the path after its last separator
    std::string strTargetFolder; // a folder box entry, service bytes ("Root" for the root)
    std::string strStatus;       // UTF-8: empty while waiting, "已完成" once done
    int nPercent = -1;           // the progress bar, or -1 before the upload started
    int nImage = 0;              // index in the shared small image list
};

// The rows of the upload queue; the list control only shows them.
class CUploadQueueModel : public wxDataViewVirtualListModel {
public:
    enum Column { ColFileName, ColTargetFolder, ColProgress, ColCount };

    CUploadQueueModel() : wxDataViewVirtualListModel(0) {}

    const std::vector<UploadItem>& Rows() const { return m_arrRows; }
    void AppendRow(UploadItem item);
    void RemoveRows(const std::vector<int>& arrRows);
    void ClearRows();
    // Changes one row and repaints only it; a row outside the list is ignored.
    void SetProgress(int nRow, int nPercent);
    void SetStatus(int nRow, const std::string& strStatus);

    unsigned int GetColumnCount() const override { return ColCount; }
    wxString GetColumnType(unsigned int col) const override;
    void GetValueByRow(wxVariant& variant, unsigned int row, unsigned int col) const override;
    bool SetValueByRow(const wxVariant&, unsigned int, unsigned int) override { return false; }

private:
    std::vector<UploadItem> m_arrRows;
};
