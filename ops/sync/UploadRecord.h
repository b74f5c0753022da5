#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// What Sitedock last sent to one remote path: the local file's size and
// modification time at the time, and the hash of the bytes sent.
struct RecordedUpload {
    uint64_t nSize = 0;
    int64_t nModifiedNs = 0;
    std::string strHash;
    // When the local file's entry last changed when it was hashed; 0 unknown.
    // An edit in place that puts the old time back still changes this one.
    int64_t nChangedNs = 0;
};

// Which remote file a record is about: the member host, the account and the
// path from the site root ("/" + folder part + name, the service's bytes).
struct RecordKey {
    std::string strHost, strAccount, strPath;
};

// The upload record, an SQLite file. A record that cannot be used (damaged,
// locked, made by a newer version) never stops a run: it then knows nothing and
// stores nothing, and Message() says why, once.
class CUploadRecord {
public:
    CUploadRecord() = default;
    ~CUploadRecord();
    CUploadRecord(const CUploadRecord&) = delete;
    CUploadRecord& operator=(const CUploadRecord&) = delete;

    // $XDG_STATE_HOME/Sitedock/upload-record.sqlite3, ~/.local/state without it.
    // A site other than the first (`siteId` not empty) has a file of its own.
    static std::string DefaultPath(const std::string& siteId = {});
    static constexpr int kSchemaVersion = 2;

    // Opens or creates the file, bringing an older schema up to date. False
    // when the record is unusable; the run then goes on without it.
    bool Open(const std::string& path);
    bool IsUsable() const { return m_pDb != nullptr; }
    // Why the record is unusable (UTF-8), empty while it works.
    const std::string& Message() const { return m_strMessage; }
    // It worked once opened and has failed since: the rows it could not
    // forget may no longer be true, so nothing more may be sent this run.
    bool Broke() const { return m_bBroke; }

    std::optional<RecordedUpload> Find(const RecordKey& key);
    bool Store(const RecordKey& key, const RecordedUpload& upload);
    // The service may hold other bytes than those recorded: nothing is known.
    bool Forget(const RecordKey& key);
    // Before bytes go to `key`: its row is forgotten, or, while the record
    // cannot be opened but its file is there, noted beside it so that the
    // next open forgets it (another run holding the lock must not leave a row
    // that claims the old bytes). False, with Message(), when neither held.
    bool ForgetAhead(const RecordKey& key);

    // Stores in one transaction; false if it could not begin (nothing is lost:
    // the stores then go one by one).
    bool BeginBatch();
    void EndBatch();

private:
    void GiveUp(const std::string& what);
    void Close();
    // The keys noted while the file could not be opened are forgotten.
    void ForgetNotedKeys();

    std::string m_strPath;
    sqlite3* m_pDb = nullptr;
    sqlite3_stmt* m_pFind = nullptr;
    sqlite3_stmt* m_pStore = nullptr;
    sqlite3_stmt* m_pForget = nullptr;
    bool m_bInBatch = false;
    bool m_bOpened = false, m_bBroke = false;
    std::string m_strMessage;
};
