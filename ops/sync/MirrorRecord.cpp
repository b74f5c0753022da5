/*
 * Keeps one SQLite row per local path with the size and hash last stored for it, through two
 * statements prepared once in Open. Find and Store have nothing to work on until Open has
 * succeeded, and a null m_pDb is the sign of that state. A failure to open, prepare or step goes
 * through GiveUp, which words the message and closes everything, so one failed call turns the
 * record off until the next Open.
 */
#include "ops/sync/MirrorRecord.h"

#include "ops/sync/RecordFile.h"
#include "platform/FileAccess.h"
#include "platform/SiteFiles.h"
#include "platform/Translation.h"

#include <sqlite3.h>

#include <iterator>
#include <system_error>

namespace {

// Step n brings a record of schema version n up to n + 1.
const char* const kMigrations[] = {
    "CREATE TABLE mirrored (local_path BLOB PRIMARY KEY NOT NULL,"
    " size INTEGER NOT NULL, sha256 TEXT NOT NULL) WITHOUT ROWID;",
};

} // namespace

CMirrorRecord::~CMirrorRecord() {
    Close();
}

std::string CMirrorRecord::DefaultPath(const std::string& siteId) {
    return StateFilePath(SiteStateFileName(siteId, "mirror-record.sqlite3"));
}

// The statements go first, because sqlite3_close refuses a connection that still has unfinalized
// ones. Finalizing null does nothing, so this may be called in any state.
void CMirrorRecord::Close() {
    sqlite3_finalize(m_pFind);
    sqlite3_finalize(m_pStore);
    m_pFind = m_pStore = nullptr;
    if (m_pDb)
        sqlite3_close(m_pDb);
    m_pDb = nullptr;
}

void CMirrorRecord::GiveUp(const std::string& what) {
    // Read before Close, which frees the connection that holds the text.
    const std::string reason = m_pDb ? sqlite3_errmsg(m_pDb) : "";
    m_strMessage =
        TranslateWith("镜像记录 %1 无法使用（%2）：本地已有而与网站不同的文件都算作冲突，"
                      "保留不动。若文件已损坏，把它移走后会重新建立。",
                      {m_strPath, reason.empty() ? what : TranslateWith("%1：%2", {what, reason})});
    Close();
}

bool CMirrorRecord::Open(const std::string& path) {
    Close();
    m_strPath = path;
    m_strMessage.clear();
    std::string error;
    const size_t slash = path.find_last_of("/\\");
    // A bare file name, or one directly under "/", has no folder to make.
    if (slash != std::string::npos && slash > 0 &&
        !MakeFolderPath(path.substr(0, slash), true, error)) {
        m_strMessage = TranslateWith(
            "无法建立镜像记录的文件夹 %1：本地已有而与网站不同的文件都算作冲突，保留不动。",
            {error});
        return false;
    }
    if (std::string what = OpenRecordFile(path, kMigrations, std::size(kMigrations), m_pDb);
        !what.empty()) {
        GiveUp(what);
        return false;
    }
    if (sqlite3_prepare_v2(m_pDb, "SELECT size, sha256 FROM mirrored WHERE local_path = ?1", -1,
                           &m_pFind, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_pDb, "INSERT OR REPLACE INTO mirrored VALUES (?1, ?2, ?3)", -1,
                           &m_pStore, nullptr) != SQLITE_OK) {
        GiveUp(Translate("读取失败"));
        return false;
    }
    return true;
}

std::optional<MirroredFile> CMirrorRecord::Find(const std::string& localPath) {
    if (!m_pDb)
        return std::nullopt;
    // A statement that was stepped must be reset before it takes new bindings, and the early
    // returns below leave it without a reset.
    sqlite3_reset(m_pFind);
    sqlite3_bind_blob(m_pFind, 1, localPath.data(), int(localPath.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(m_pFind);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW) {
        GiveUp(Translate("读取失败"));
        return std::nullopt;
    }
    MirroredFile found;
    found.nSize = uint64_t(sqlite3_column_int64(m_pFind, 0));
    // The text belongs to the statement and is gone after the reset, so it is copied first.
    if (const unsigned char* hash = sqlite3_column_text(m_pFind, 1))
        found.strHash = reinterpret_cast<const char*>(hash);
    sqlite3_reset(m_pFind);
    return found;
}

bool CMirrorRecord::Store(const std::string& localPath, const MirroredFile& file) {
    if (!m_pDb)
        return false;
    sqlite3_reset(m_pStore);
    // SQLITE_STATIC makes SQLite keep the pointers without copying, which holds here because the
    // step ends before the caller's strings can go.
    sqlite3_bind_blob(m_pStore, 1, localPath.data(), int(localPath.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_pStore, 2, sqlite3_int64(file.nSize));
    sqlite3_bind_text(m_pStore, 3, file.strHash.data(), int(file.strHash.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(m_pStore);
    sqlite3_reset(m_pStore);
    if (rc != SQLITE_DONE) {
        GiveUp(Translate("写入失败"));
        return false;
    }
    return true;
}
