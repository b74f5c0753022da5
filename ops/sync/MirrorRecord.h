#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// What the mirror last wrote into one local file: its size and the hash of its bytes.
struct MirroredFile {
    uint64_t nSize = 0;
    std::string strHash;
};

// The files the mirror wrote, by their full local path, in an SQLite file
// beside the upload record. A local file may be replaced only while it still
// holds what was written: anything else is the user's. A record that cannot be
// used knows nothing and stores nothing, and Message() says why.
class CMirrorRecord {
public:
    CMirrorRecord() = default;
    ~CMirrorRecord();
    CMirrorRecord(const CMirrorRecord&) = delete;
    CMirrorRecord& operator=(const CMirrorRecord&) = delete;

    // $XDG_STATE_HOME/Sitedock/mirror-record.sqlite3, ~/.local/state without it.
    // A site other than the first (`siteId` not empty) has a file of its own.
    static std::string DefaultPath(const std::string& siteId = {});

    bool Open(const std::string& path);
    bool IsUsable() const { return m_pDb != nullptr; }
    const std::string& Message() const { return m_strMessage; }

    std::optional<MirroredFile> Find(const std::string& localPath);
    bool Store(const std::string& localPath, const MirroredFile& file);

private:
    void GiveUp(const std::string& what);
    void Close();

    std::string m_strPath, m_strMessage;
    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pFind = nullptr;
    sqlite3_stmt* m_pStore = nullptr;
};
