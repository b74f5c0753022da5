#pragma once

#include <cstddef>
#include <string>

struct sqlite3;

// Opens or makes one of Sitedock's own SQLite files (owner-only on Linux) and
// brings its schema up to date: step n of `migrations` turns version n into
// n + 1. The check and the steps run under one write lock, so two runs never
// migrate at once. Empty on success with `db` open; else what failed, for the
// caller's message, with `db` left as it is for sqlite3_errmsg (the caller
// closes it).
std::string OpenRecordFile(const std::string& path, const char* const* migrations,
                           size_t nMigrations, sqlite3*& db);
