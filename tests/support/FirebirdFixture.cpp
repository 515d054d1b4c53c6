/*
 * Creates or opens Firebird databases for tests and runs SQL on them. RunFirebirdStatements
 * attaches with a UTF8 parameter block and runs each statement in its own committed transaction.
 * It turns a Firebird error into a std::runtime_error once its objects are released.
 * FirebirdFixture creates its database in a new temp folder and runs further statements on it, and
 * FindFirebirdTestServer reads a test server's port and password from the folder in
 * VELMORA_FB_ROOT.
 */
#include "FirebirdFixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <firebird/Interface.h>
#include <ibase.h>

#include "TestEnvironment.h"

using namespace Firebird;

void RunFirebirdStatements(const std::string& name, const std::vector<std::string>& statements, bool create,
                           const std::string& user, const std::string& password) {
    IMaster* master = fb_get_master_interface();
    // ThrowStatusWrapper makes each failing call throw FbException, so every call below can end in
    // the single catch.
    ThrowStatusWrapper status(master->getStatus());
    IProvider* provider = master->getDispatcher();
    IXpbBuilder* dpb = nullptr;
    IAttachment* attachment = nullptr;
    std::string error;
    try {
        dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_user_name, user.c_str());
        dpb->insertString(&status, isc_dpb_password, password.c_str());
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        if (create) {
            // Dialect 3 and the UTF8 database charset are set only when creating.
            dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
            dpb->insertString(&status, isc_dpb_set_db_charset, "UTF8");
        }
        attachment = create ? provider->createDatabase(&status, name.c_str(), dpb->getBufferLength(&status),
                                                       dpb->getBuffer(&status))
                            : provider->attachDatabase(&status, name.c_str(), dpb->getBufferLength(&status),
                                                       dpb->getBuffer(&status));
        for (const std::string& sql : statements) {
            // A failing statement leaves its transaction uncommitted; it is released before the
            // error is passed on.
            ITransaction* transaction = attachment->startTransaction(&status, 0, nullptr);
            try {
                attachment->execute(&status, transaction, 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr,
                                    nullptr);
                transaction->commit(&status);
            } catch (...) {
                transaction->release();
                throw;
            }
        }
        attachment->detach(&status);
        // Cleared after a detach so the release below runs only for an attachment left open by an
        // error.
        attachment = nullptr;
    } catch (const FbException& e) {
        char text[1024];
        // The status is formatted into 1024 bytes; a longer message is cut.
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        error = text;
    }
    if (attachment)
        attachment->release();
    if (dpb)
        dpb->dispose();
    provider->release();
    status.dispose();
    // The error is thrown only after the provider and status are released.
    if (!error.empty())
        throw std::runtime_error(error);
}

FirebirdFixture::FirebirdFixture(const std::vector<std::string>& statements, const std::string& fileName)
    : folder_(MakeTempFolder("fdb") + "/"), fileName_(fileName) {
    RunFirebirdStatements(Path(), statements, true);
}

void FirebirdFixture::Run(const std::vector<std::string>& statements) const {
    RunFirebirdStatements(Path(), statements, false);
}

std::optional<FirebirdTestServer> FindFirebirdTestServer() {
    const char* root = std::getenv("VELMORA_FB_ROOT");
    if (!root || !*root)
        return std::nullopt;
    std::string folder = root;
    std::ifstream portFile(folder + "/port"), passwordFile(folder + "/sysdba.password");
    std::string port, password;
    // The port file's first line must be non-empty; the server address is the loopback host and
    // that port.
    if (!std::getline(portFile, port) || !std::getline(passwordFile, password) || port.empty())
        return std::nullopt;
    return FirebirdTestServer{"127.0.0.1/" + port, password, folder + "/data/"};
}
