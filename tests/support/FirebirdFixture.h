#pragma once
// Real Firebird databases for tests, made straight on the client library (not through the
// program's own database layer, which is what the tests check).
#include <optional>
#include <string>
#include <vector>

// An embedded database file made for one test in a folder of its own. The embedded engine lets
// one process at a time open a file, so every test makes its own.
class FirebirdFixture {
public:
    // Creates the file (dialect 3, UTF8) and runs the statements in order, each committed.
    explicit FirebirdFixture(const std::vector<std::string>& statements = {}, const std::string& fileName = "test.fdb");
    // The folder with a trailing '/', the file name, and both together.
    const std::string& Folder() const { return folder_; }
    const std::string& FileName() const { return fileName_; }
    std::string Path() const { return folder_ + fileName_; }
    // Runs more statements, each committed; throws std::runtime_error with the engine's text.
    void Run(const std::vector<std::string>& statements) const;

private:
    std::string folder_;
    std::string fileName_;
};

// Runs statements on any database name (a file, or "host/port:path" with a login).
void RunFirebirdStatements(const std::string& name, const std::vector<std::string>& statements, bool create,
                           const std::string& user = "SYSDBA", const std::string& password = "");

// The Firebird server that the test set-up started on 127.0.0.1 ($VELMORA_FB_ROOT).
struct FirebirdTestServer {
    std::string host;       // "127.0.0.1/<port>"
    std::string password;   // SYSDBA's password of this server only
    std::string dataFolder; // a folder the server may write, with a trailing '/'
};
std::optional<FirebirdTestServer> FindFirebirdTestServer();
