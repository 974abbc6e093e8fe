#pragma once
// A thin hold on SQLite for the library's index: one connection, prepared
// statements with bound values (never text spliced into SQL), and savepoints.
// Failures are thrown as IndexError with SQLite's own words; the library turns
// them into its error texts at its edges.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace library {

struct IndexError : std::runtime_error {
    IndexError(const std::string& what, int code) : std::runtime_error(what), code(code) {}
    int code;  // SQLite's result code
    // The file is not a database, or a damaged one.
    bool damaged() const;
};

class Statement;

class Database {
public:
    // Opens (creating when missing) the database file.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs statements without values (schema, pragmas).
    void exec(const char* sql);
    int64_t last_insert_id() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(const Database& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Values by position, from 1.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);
    // Ready for another run with new values.
    Statement& reset();

    // True while there is a row to read.
    bool step();
    // Runs to the end (a statement that returns no rows).
    void run();
    int64_t int64(int column) const;
    std::string text(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A savepoint: released when committed, rolled back unless it was.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& db_;
    bool done_ = false;
};

}  // namespace library
