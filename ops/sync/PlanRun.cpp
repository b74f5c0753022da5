/*
 * Turns the chosen actions of a plan into one batch of uploads and one of deletions, hands them to
 * the publisher in that order and counts the results. Each batch has a parallel list of action
 * pointers, so the index the publisher reports leads back to the action it belongs to.
 * CPlanObserver makes that step: it adds to the shared outcome and tells the caller's observer,
 * which may be null.
 */
#include "ops/sync/PlanRun.h"

#include "ops/sync/RunProgress.h"
#include "platform/Translation.h"

#include <algorithm>

namespace {

// Passes the engine's word on to the plan's observer, action by action.
class CPlanObserver : public IPublishObserver {
public:
    CPlanObserver(const std::vector<const SyncAction*>& actions, ISyncObserver* observer,
                  SyncOutcome& outcome)
        : m_actions(actions), m_pObserver(observer), m_outcome(outcome) {}
    void UploadStarting(size_t index, int64_t) override { Started(index); }
    void UploadEnded(size_t index, const PublishResult& result) override { End(index, result); }
    void DeletionEnded(size_t index, const PublishResult& result) override { End(index, result); }
    // Without an observer nothing here asks for a stop.
    bool Stopping() override { return m_pObserver && m_pObserver->Stopping(); }
    void Started(size_t index) {
        if (m_pObserver)
            m_pObserver->ActionStarted(*m_actions[index]);
    }

private:
    void End(size_t index, const PublishResult& result) {
        const SyncAction& action = *m_actions[index];
        switch (result.outcome) {
        case PublishOutcome::Done:
            // Only uploads and deletions get into the lists, so what is not an upload is a
            // deletion.
            ++(action.kind == SyncActionKind::Upload ? m_outcome.nUploaded : m_outcome.nDeleted);
            break;
        case PublishOutcome::Failed:
            ++m_outcome.nFailed;
            break;
        case PublishOutcome::Unknown:
            ++m_outcome.nUnknown;
            break;
        }
        if (!result.strCause.empty())
            m_outcome.arrMessages.push_back(
                TranslateWith("%1：%2", {action.item.strRelative, result.strCause}));
        if (m_pObserver)
            m_pObserver->ActionEnded(action, result);
    }

    // Held by reference, and its pointers lead into the plan, so the list and the plan must both
    // outlive the publisher's call.
    const std::vector<const SyncAction*>& m_actions;
    ISyncObserver* m_pObserver;
    SyncOutcome& m_outcome;
};

} // namespace

SyncOutcome ExecuteSyncPlan(CPublisher& publisher, const SyncPlan& plan, CRunProgress* progress,
                            ISyncObserver* observer) {
    SyncOutcome outcome;
    std::vector<const SyncAction*> uploadActions, deleteActions;
    std::vector<PublishUpload> uploads;
    std::vector<PublishDeletion> deletions;
    for (const SyncAction& action : plan.arrActions) {
        // The mark alone is not enough: an action that cannot be selected is left out even when it
        // is marked.
        if (!action.bSelected || !action.CanBeSelected())
            continue;
        const CompareItem& item = action.item;
        const CRemoteFolder folder = CRemoteFolder::FromText(item.strFolder);
        if (action.kind == SyncActionKind::Upload) {
            // Each push here needs its partner in uploads below, or every later index would name
            // the wrong action.
            uploadActions.push_back(&action);
            // The comparison listed the folder just now: what it showed is the state before.
            // Its bytes come from the file the comparison judged, and only
            // while the name still holds it.
            JudgedLocalFile judged{
                plan.strLocalRoot,
                item.strReal.empty() ? item.strRelative : item.strReal,
                {item.nDevice, item.nFileId, item.nSize, item.nModifiedNs, item.nChangedNs}};
            uploads.push_back({item.strLocalPath, folder, item.strName,
                               ListedBefore{!item.strListedSize.empty(), item.strListedSize},
                               std::move(judged)});
        } else if (action.kind == SyncActionKind::Delete) {
            deleteActions.push_back(&action);
            deletions.push_back({folder, item.strName, true});
        }
    }
    // The total is set before the first upload starts and counts upload bytes only.
    if (progress)
        progress->Begin(int64_t(plan.Selected().nUploadBytes));
    CPlanObserver uploadObserver(uploadActions, observer, outcome);
    publisher.Upload(uploads, &uploadObserver, progress);
    if (!deletions.empty()) {
        CPlanObserver deleteObserver(deleteActions, observer, outcome);
        // CPlanObserver passes on no start of a single deletion, so all of them are announced as
        // started before the batch goes out.
        for (size_t i = 0; i < deletions.size(); ++i)
            deleteObserver.Started(i);
        // Held is what held them before they went: a listing that fails after
        // a deletion was sent holds nothing back that had not gone already.
        const std::string held = publisher.DeletionsHeldBecause();
        const std::vector<PublishResult> results = publisher.Delete(deletions, &deleteObserver);
        // The reason is reported only if at least one deletion was not sent: with three results,
        // all sent, it stays out even when held has text.
        if (!held.empty() && std::any_of(results.begin(), results.end(),
                                         [](const PublishResult& r) { return !r.bSent; }))
            outcome.strDeletionsHeld = held;
    }
    return outcome;
}
