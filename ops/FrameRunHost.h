#pragma once

#include "ops/RunHost.h"

class CMainFrame;

// The window's side of a run: every call is carried out on the UI thread, on
// the frame's lists, while the worker waits (the lists' sent messages).
class CFrameRunHost : public IRunHost {
public:
    explicit CFrameRunHost(CMainFrame& frame) : m_frame(frame) {}

    QueueRow GetQueueRow(int row) override;
    void StartRowProgress(int row) override;
    void SetRowDone(int row) override;
    std::string GetSelectedFolder() override;
    RemoteRow GetRemoteRow(int row) override;
    void PostListReady() override;

private:
    CMainFrame& m_frame;
};
