#pragma once

#include <string>

// What a run needs of the window. The window's implementation carries every
// call out on the UI thread and waits for it there, so a worker never touches
// a list itself; tests give a host of their own.
class IRunHost {
public:
    virtual ~IRunHost() = default;

    struct QueueRow {
        bool bExists = false; // false past the end of the queue
        std::string strLocalPath;
        std::string strTargetFolder; // "Root" or a folder path, the service's bytes
        bool bDone = false;          // column 2 reads "已完成"
    };
    struct RemoteRow {
        bool bExists = false;
        std::string strName; // the service's bytes
        std::string strMark; // "", "删除" or a target path
    };

    virtual QueueRow GetQueueRow(int row) = 0;
    // Column 2 of the row becomes a progress bar at 0.
    virtual void StartRowProgress(int row) = 0;
    virtual void SetRowDone(int row) = 0;
    // The remote folder box's selection: "Root" or a folder path.
    virtual std::string GetSelectedFolder() = 0;
    virtual RemoteRow GetRemoteRow(int row) = 0;
    // The run's last act (WM_APP_LISTREADY): posted, not waited for.
    virtual void PostListReady() = 0;
};
