/*
 * Wraps one SQLite connection, its prepared statements and its savepoints so that failing calls
 * surface as IndexError. A Database must outlive the Statements and Transactions made from it,
 * because they use its handle. A Statement is bound, stepped through its rows and reset before it
 * takes new values. A Transaction opens a savepoint and undoes it on destruction unless commit()
 * was reached.
 */
#include "library/index_db.hpp"

#include <sqlite3.h>

#include "util/files.hpp"

namespace library {

namespace {
[[noreturn]] void fail(sqlite3* db, int code) {
    throw IndexError(db ? sqlite3_errmsg(db) : sqlite3_errstr(code), code);
}
}  // namespace

bool IndexError::damaged() const {
    // Extended codes carry the primary code in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267
    // & 0xFF is 11, SQLITE_CORRUPT.
    const int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

Database::Database(const std::filesystem::path& file) {
    const int code = sqlite3_open_v2(util::path_utf8(file).c_str(), &db_,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // SQLite can hand out a handle even when opening fails. The message belongs to that
        // handle, so it is copied before the close.
        std::string what = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw IndexError(what, code);
    }
    sqlite3_extended_result_codes(db_, 1);
    // Another window on the same library may hold the file for a moment.
    sqlite3_busy_timeout(db_, 2000);
}

Database::~Database() { sqlite3_close(db_); }

void Database::exec(const char* sql) {
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) fail(db_, code);
}

int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

Statement::Statement(const Database& db, std::string_view sql) : db_(db.handle()) {
    const int code = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt_, nullptr);
    if (code != SQLITE_OK) fail(db_, code);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, int64_t value) {
    const int code = sqlite3_bind_int64(stmt_, index, value);
    if (code != SQLITE_OK) fail(db_, code);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view may end before step().
    const int code = sqlite3_bind_text(stmt_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    if (code != SQLITE_OK) fail(db_, code);
    return *this;
}

Statement& Statement::reset() {
    sqlite3_reset(stmt_);
    // A reset alone keeps the old values bound.
    sqlite3_clear_bindings(stmt_);
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // The statement's own code, not the connection's last one.
    sqlite3_reset(stmt_);
    fail(db_, code);
}

void Statement::run() {
    while (step()) {
    }
    sqlite3_reset(stmt_);
}

int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    // The text is fetched before its byte count, so that the count is that of the UTF-8 form. NULL
    // becomes an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
}

Transaction::Transaction(Database& db) : db_(db) { db_.exec("SAVEPOINT library"); }

Transaction::~Transaction() {
    // ROLLBACK TO undoes the changes but keeps the savepoint open, hence the RELEASE after it.
    if (done_) return;
    // Rolling back what the savepoint holds cannot be reported from here; a
    // failure leaves the index as SQLite left it, and the next check rebuilds it.
    sqlite3_exec(db_.handle(), "ROLLBACK TO library; RELEASE library", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.exec("RELEASE library");
    // Set only after the release worked; if it throws, the destructor still rolls back.
    done_ = true;
}

}  // namespace library
