/*
 * Remembers, in one SQLite table, what was last sent to each remote file. Open brings the schema
 * up to date and prepares three statements, which Find, Store and Forget then reuse by resetting
 * and rebinding them. A failing step goes to GiveUp, which closes the database and leaves a
 * message; from then on a null m_pDb turns these calls into quiet refusals. ForgetAhead is meant
 * to run before bytes are sent, and while the database cannot be opened it appends the key to a
 * side file that the next successful Open replays.
 */
#include "ops/sync/UploadRecord.h"

#include "ops/sync/RecordFile.h"
#include "platform/FileAccess.h"
#include "platform/SiteFiles.h"
#include "platform/Translation.h"

#include <sqlite3.h>

#include <cerrno>
#include <iterator>
#include <system_error>
#include <vector>

namespace {

// Step n brings a record of schema version n up to n + 1.
const char* const kMigrations[] = {
    "CREATE TABLE uploads ("
    " member_host TEXT NOT NULL, account BLOB NOT NULL, remote_path BLOB NOT NULL,"
    " size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, sha256 TEXT NOT NULL,"
    " PRIMARY KEY (member_host, account, remote_path)) WITHOUT ROWID;",
    "ALTER TABLE uploads ADD COLUMN changed_ns INTEGER NOT NULL DEFAULT 0;",
};
// Adding a migration without raising kSchemaVersion, or the reverse, stops the build here; both
// stand at 2.
static_assert(sizeof kMigrations / sizeof kMigrations[0] == CUploadRecord::kSchemaVersion);

// Keys to forget, noted while the record could not be opened: one per line,
// "F" and the host, account and path in hexadecimal, each line begun with a
// line end too, so that a line cut by a kill never runs into the next one.
// A cut line may still read as some key: forgetting too much only makes a
// file unknown.
std::string NotedKeysPath(const std::string& recordPath) {
    return recordPath + ".forget";
}

// The output holds only 0-9 and a-f, so a tab or line end inside a key can't be mistaken for the
// separators of a noted line.
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

bool FromHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2)
        return false;
    bytes.clear();
    // Two digits make one byte: "2f" gives 2, then 2 * 16 + 15 = 47, which is '/'. Capital digits
    // are refused, since Hex writes none.
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (char c : {hex[i], hex[i + 1]}) {
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        bytes += char(value);
    }
    return true;
}

std::string NotedKeyLine(const RecordKey& key) {
    return "\nF\t" + Hex(key.strHost) + "\t" + Hex(key.strAccount) + "\t" + Hex(key.strPath) + "\n";
}

// The line end that opens each note yields an empty line here; it splits into one field and the
// count of four drops it. A malformed line is skipped without ending the scan.
std::vector<RecordKey> ReadNotedKeys(const std::string& text) {
    std::vector<RecordKey> keys;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // cut before its end: that key's bytes never went
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? tab : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        RecordKey key;
        if (fields.size() == 4 && fields[0] == "F" && FromHex(fields[1], key.strHost) &&
            FromHex(fields[2], key.strAccount) && FromHex(fields[3], key.strPath))
            keys.push_back(std::move(key));
    }
    return keys;
}

// SQLITE_STATIC makes SQLite keep the pointers without copying, so the key must outlive the step
// that follows. Account and path are bound as blobs, which compare byte by byte whatever their
// encoding.
void BindKey(sqlite3_stmt* statement, const RecordKey& key) {
    sqlite3_bind_text(statement, 1, key.strHost.data(), int(key.strHost.size()), SQLITE_STATIC);
    sqlite3_bind_blob(statement, 2, key.strAccount.data(), int(key.strAccount.size()),
                      SQLITE_STATIC);
    sqlite3_bind_blob(statement, 3, key.strPath.data(), int(key.strPath.size()), SQLITE_STATIC);
}

} // namespace

CUploadRecord::~CUploadRecord() {
    Close();
}

std::string CUploadRecord::DefaultPath(const std::string& siteId) {
    return StateFilePath(SiteStateFileName(siteId, "upload-record.sqlite3"));
}

// The statements go first because sqlite3_close refuses while any is left; finalizing a null one
// does nothing. A transaction still open is rolled back. m_strMessage and m_bBroke stay, so the
// outcome GiveUp set survives the close.
void CUploadRecord::Close() {
    m_bOpened = false;
    sqlite3_finalize(m_pFind);
    sqlite3_finalize(m_pStore);
    sqlite3_finalize(m_pForget);
    m_pFind = m_pStore = m_pForget = nullptr;
    if (m_pDb)
        sqlite3_close(m_pDb);
    m_pDb = nullptr;
    m_bInBatch = false;
}

void CUploadRecord::GiveUp(const std::string& what) {
    // Both the error text and m_bOpened have to be read before Close, which drops the connection
    // and clears the flag.
    std::string reason = m_pDb ? sqlite3_errmsg(m_pDb) : "";
    m_bBroke = m_bOpened;
    m_strMessage =
        m_bBroke ? TranslateWith(
                       "上传记录 %1 写入失败（%2）：它可能留有与网站不符的内容，"
                       "这次运行不再发送。请检查磁盘空间和权限后再运行一次；"
                       "若文件已损坏，把它移走后会重新建立。",
                       {m_strPath, reason.empty() ? what : TranslateWith("%1：%2", {what, reason})})
                 : TranslateWith("上传记录 %1 无法使用（%2），这次所有大小相同的文件都算作未知，"
                                 "上传照常进行。若文件已损坏，把它移走后会重新建立。",
                                 {m_strPath,
                                  reason.empty() ? what : TranslateWith("%1：%2", {what, reason})});
    Close();
}

bool CUploadRecord::Open(const std::string& path) {
    Close();
    m_strPath = path;
    m_strMessage.clear();
    m_bBroke = false;
    std::string error;
    const size_t slash = path.find_last_of("/\\");
    // A bare file name, or one directly under the root (slash at 0), has no folder to make.
    if (slash != std::string::npos && slash > 0 &&
        !MakeFolderPath(path.substr(0, slash), true, error)) {
        m_strMessage = TranslateWith(
            "无法建立上传记录的文件夹 %1，这次所有大小相同的文件都算作未知。", {error});
        return false;
    }
    if (std::string what = OpenRecordFile(path, kMigrations, std::size(kMigrations), m_pDb);
        !what.empty()) {
        GiveUp(what);
        return false;
    }
    if (sqlite3_prepare_v2(
            m_pDb,
            "SELECT size, modified_ns, sha256, changed_ns FROM uploads WHERE member_host = ?1"
            " AND account = ?2 AND remote_path = ?3",
            -1, &m_pFind, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(
            m_pDb,
            "INSERT OR REPLACE INTO uploads (member_host, account, remote_path, size,"
            " modified_ns, sha256, changed_ns) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            -1, &m_pStore, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(m_pDb,
                           "DELETE FROM uploads WHERE member_host = ?1 AND account = ?2"
                           " AND remote_path = ?3",
                           -1, &m_pForget, nullptr) != SQLITE_OK) {
        GiveUp(Translate("读取失败"));
        return false;
    }
    // Set only once all three statements are ready: a failure before this point means an unusable
    // record, one after it a broken record.
    m_bOpened = true;
    ForgetNotedKeys();
    // Replaying the notes may itself have ended in GiveUp, so the handle is asked again.
    return m_pDb != nullptr;
}

void CUploadRecord::ForgetNotedKeys() {
    const std::string notedPath = NotedKeysPath(m_strPath);
    std::string text;
    if (!ReadWholeFile(notedPath, text))
        return;
    // One transaction covers all the deletions; if it can't begin, each deletion commits by
    // itself.
    const bool bBatch = BeginBatch();
    // A failed Forget has already closed the record, and returning here leaves the note file for
    // the next open.
    for (const RecordKey& key : ReadNotedKeys(text))
        if (!Forget(key))
            return;
    if (bBatch)
        EndBatch();
    // Only once they are committed; a kill before the removal forgets them again.
    if (m_pDb)
        RemoveFile(notedPath);
}

bool CUploadRecord::ForgetAhead(const RecordKey& key) {
    if (m_pDb)
        return Forget(key);
    // The record failed after working, and GiveUp has already set the message; a note is no
    // substitute then.
    if (m_bBroke)
        return false;
    // No file: no row can claim anything.
    if (m_strPath.empty() || LookAtPath(m_strPath) == PathKind::Missing)
        return true;
    if (AppendToFile(NotedKeysPath(m_strPath), NotedKeyLine(key)))
        return true;
    // Kept at once, because building the message may change errno.
    const int error = errno;
    m_strMessage = TranslateWith("上传记录 %1 无法打开，也无法在 %2 记下要忘掉的文件（%3），"
                                 "这个文件不发送。请检查磁盘空间和权限后再运行一次。",
                                 {m_strPath, NotedKeysPath(m_strPath), ErrnoText(error)});
    return false;
}

// An empty result means either no such row or a failed read; IsUsable tells them apart afterwards.
std::optional<RecordedUpload> CUploadRecord::Find(const RecordKey& key) {
    if (!m_pDb)
        return std::nullopt;
    // The exits without a row leave the statement unreset, so each use starts by resetting it.
    sqlite3_reset(m_pFind);
    BindKey(m_pFind, key);
    const int rc = sqlite3_step(m_pFind);
    if (rc == SQLITE_DONE)
        return std::nullopt;
    if (rc != SQLITE_ROW) {
        GiveUp(Translate("读取失败"));
        return std::nullopt;
    }
    RecordedUpload found;
    found.nSize = uint64_t(sqlite3_column_int64(m_pFind, 0));
    found.nModifiedNs = sqlite3_column_int64(m_pFind, 1);
    // The text belongs to SQLite and is valid only until the reset below, hence the copy first.
    if (const unsigned char* hash = sqlite3_column_text(m_pFind, 2))
        found.strHash = reinterpret_cast<const char*>(hash);
    found.nChangedNs = sqlite3_column_int64(m_pFind, 3);
    sqlite3_reset(m_pFind);
    return found;
}

// A second store for the same key replaces the row, as the three key columns are the primary key.
bool CUploadRecord::Store(const RecordKey& key, const RecordedUpload& upload) {
    if (!m_pDb)
        return false;
    sqlite3_reset(m_pStore);
    BindKey(m_pStore, key);
    sqlite3_bind_int64(m_pStore, 4, sqlite3_int64(upload.nSize));
    sqlite3_bind_int64(m_pStore, 5, upload.nModifiedNs);
    sqlite3_bind_text(m_pStore, 6, upload.strHash.data(), int(upload.strHash.size()),
                      SQLITE_STATIC);
    sqlite3_bind_int64(m_pStore, 7, upload.nChangedNs);
    const int rc = sqlite3_step(m_pStore);
    sqlite3_reset(m_pStore);
    if (rc != SQLITE_DONE) {
        GiveUp(Translate("写入失败"));
        return false;
    }
    return true;
}

// Deleting a row that isn't there also ends in SQLITE_DONE, so forgetting an unknown key succeeds.
bool CUploadRecord::Forget(const RecordKey& key) {
    if (!m_pDb)
        return false;
    sqlite3_reset(m_pForget);
    BindKey(m_pForget, key);
    const int rc = sqlite3_step(m_pForget);
    sqlite3_reset(m_pForget);
    if (rc != SQLITE_DONE) {
        GiveUp(Translate("写入失败"));
        return false;
    }
    return true;
}

// False also when a batch is already running: whoever gets false must not call EndBatch, or it
// would commit the outer batch early.
bool CUploadRecord::BeginBatch() {
    if (!m_pDb || m_bInBatch)
        return false;
    // IMMEDIATE takes the write lock now, so another writer shows up here and not at the first
    // store.
    m_bInBatch = sqlite3_exec(m_pDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    return m_bInBatch;
}

void CUploadRecord::EndBatch() {
    if (!m_pDb || !m_bInBatch)
        return;
    // If the commit fails, GiveUp closes the connection and the whole batch is rolled back.
    m_bInBatch = false;
    if (sqlite3_exec(m_pDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        GiveUp(Translate("写入失败"));
}
