/*
 * Opens a SQLite file and, inside one write transaction, reads its schema version, runs the
 * migrations it lacks and commits. A failure after BEGIN returns with the transaction still open,
 * so the caller's close rolls back whatever steps had run.
 */
#include "ops/sync/RecordFile.h"

#include "platform/FileAccess.h"
#include "platform/Translation.h"

#include <sqlite3.h>

namespace {

// A lock held by another run is waited for this long, then the file is left out.
constexpr int kBusyTimeoutMs = 1000;

} // namespace

std::string OpenRecordFile(const std::string& path, const char* const* migrations,
                           size_t nMigrations, sqlite3*& db) {
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return Translate("打开失败");
    KeepToOwner(path);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Translate("读取失败");
    // Stays -1 when the version cannot be read; a new file reports 0 and gets every step.
    int version = -1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (version < 0)
        return Translate("读取失败");
    if (size_t(version) > nMigrations)
        return TranslateWith("它由更新版本的 Sitedock 写成（格式 %1）", {std::to_string(version)});
    // With three migrations, a file at version 1 runs entries 1 and 2 and is stamped 2, then 3.
    // The stamp is appended directly to the step's text, so each migration must end with a
    // semicolon.
    for (size_t step = size_t(version); step < nMigrations; ++step) {
        const std::string sql =
            std::string(migrations[step]) + "PRAGMA user_version = " + std::to_string(step + 1);
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return Translate("更新格式失败");
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Translate("写入失败");
    return std::string();
}
