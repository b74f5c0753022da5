#pragma once

// The sync fixture with a folder to mirror into and a mirror record of its own.
#include "ops/sync/MirrorRecord.h"
#include "ops/sync/SiteMirror.h"
#include "tests/ops/sync/SyncFixture.h"

// Every regular file below `root`, relative path -> bytes.
inline std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] = ReadFile(entry.path());
    return files;
}

class MirrorTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        ASSERT_TRUE(m_mirrored.Open((m_base / "state" / "mirror.sqlite3").string()))
            << m_mirrored.Message();
    }
    PublicSite Public() const { return {"http://" + m_service->HostPort(), kEmulatedUser}; }
    fs::path Dest() const { return m_base / "backup"; }
    MirrorOutcome Mirror(const MirrorOptions& options = {}, IMirrorObserver* observer = nullptr) {
        return MirrorSite(m_site, Public(), Dest().string(), m_mirrored, options, observer);
    }

    CMirrorRecord m_mirrored;
};

// What the mirror said it did with each file.
struct CStepLog : IMirrorObserver {
    std::map<std::string, MirrorStep> steps;
    std::map<std::string, std::string> failures;
    void FileMirrored(const std::string& relative, MirrorStep step) override {
        steps[relative] = step;
    }
    void FileFailed(const std::string& relative, const std::string& why) override {
        failures[relative] = why;
    }
};
