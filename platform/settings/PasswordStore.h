#pragma once

#include <string>

// What reading a stored password came to. A password that cannot be read is not
// an empty one: logging in with "" would only be blamed on the service.
enum class PasswordState {
    Read,         // the password is in strPassword (a legacy clear value counts too)
    NotStored,    // none was ever saved
    Unreadable,   // the secret service is gone, locked or lost the entry; strWhy says which
    SessionEnded, // it was kept for the session that saved it, which has ended
};

struct RevealedPassword {
    PasswordState state = PasswordState::NotStored;
    std::string strPassword;
    std::string strWhy; // for Unreadable: what the secret service said, in Chinese
};

// Keeps passwords out of the settings file. A password is stored in the desktop's
// secret service and the config holds only a marker for it ("secret:" + an id).
// Without a secret service the password is kept in this process only (the config
// then holds a "session:" marker) and the caller is told so. A stored value that
// carries no marker is a password written in clear by an older version; it is read
// as the password itself and replaced by a marker at the next save.
//
// Every call to the secret service is bounded (a locked keyring can wait on an
// unlock prompt forever): one that does not answer in time counts as no secret
// service, for the rest of the process.
class CPasswordStore {
public:
    // `strConfigPath` tells the passwords of one settings file from another's.
    explicit CPasswordStore(std::string strConfigPath, int nTimeoutMs = 2000);

    // The value to store under `key` in place of `password`; never the password.
    // `bSessionOnly` is set when the password could be kept for this process only.
    std::string Protect(const std::string& key, const std::string& password, bool& bSessionOnly);

    // The password that the value stored under `key` stands for, or why there is none.
    RevealedPassword Reveal(const std::string& key, const std::string& storedValue);

    // True for a value that Protect produced (as opposed to a legacy clear value).
    static bool IsMarker(const std::string& storedValue);
    // True for a value saved when there was no secret service: the password
    // lived only in the process that saved it.
    static bool IsSessionMarker(const std::string& storedValue);

private:
    std::string m_strConfigPath;
    int m_nTimeoutMs;
};
