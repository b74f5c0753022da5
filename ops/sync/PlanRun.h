#pragma once

#include "ops/sync/Publisher.h"
#include "ops/sync/SyncPlan.h"

#include <string>
#include <vector>

class CRunProgress;

// Told about each action as it goes, on the thread that carries the plan out.
class ISyncObserver {
public:
    virtual ~ISyncObserver() = default;
    virtual void ActionStarted(const SyncAction& /*action*/) {}
    virtual void ActionEnded(const SyncAction& /*action*/, const PublishResult& /*result*/) {}
    // True once the run is to end: nothing more is sent or listed.
    virtual bool Stopping() { return false; }
};

struct SyncOutcome {
    int nUploaded = 0, nDeleted = 0, nFailed = 0, nUnknown = 0;
    // Why no planned deletion was sent (UTF-8), empty when they went.
    std::string strDeletionsHeld;
    std::vector<std::string> arrMessages; // UTF-8
};

// Carries out the selected uploads through the engine, then, unless the run
// met an error by then, the selected deletions. Each is proven by a listing
// of its folder taken after it; only proven uploads go into the record.
SyncOutcome ExecuteSyncPlan(CPublisher& publisher, const SyncPlan& plan,
                            CRunProgress* progress = nullptr, ISyncObserver* observer = nullptr);
