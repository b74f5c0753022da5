/*
 * Keeps passwords in the desktop's keyring through libsecret and gives the config a marker to
 * store in their place. Protect clears the old entry, stores the new password under a fresh id and
 * returns the marker with that id; Reveal takes the id out of the marker and looks the password up
 * again. When the keyring fails, Protect falls back to the session store. Each keyring call goes
 * through RunBounded, and one timeout there makes later calls in the process fail at once.
 */
#include "platform/settings/PasswordStore.h"
#include "platform/Translation.h"
#include "platform/settings/SessionPasswords.h"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Once the secret service has let a call run out of time, later calls would only
// wait as long again: the rest of the process keeps passwords for the session.
std::atomic<bool> g_bServiceTimedOut{false};

// Built once and kept in a static, so the pointer stays good for workers that outlive their
// caller. The zeroed attribute slots after the third end the list.
const SecretSchema* Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.sitedock.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"config", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[2] = {"id", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// An answer without an error and without a password means, for a lookup, that the keyring has no
// such entry. Only RunBounded sets bTimedOut.
struct CallResult {
    bool bOk = false; // the service answered without an error
    std::optional<std::string> password;
    std::string strError; // the service's own text when it answered with an error
    bool bTimedOut = false;
};

// One call to the secret service on a worker of its own, so that the caller waits
// at most `timeoutMs`. A call that runs late is cancelled and left to finish alone;
// everything it touches belongs to its job.
CallResult RunBounded(std::function<CallResult(GCancellable*)> call, int timeoutMs) {
    if (g_bServiceTimedOut)
        return CallResult{false, std::nullopt, {}, true};
    struct Job {
        std::mutex lock;
        std::condition_variable done;
        std::optional<CallResult> result;
        GCancellable* pCancellable = g_cancellable_new();
        ~Job() { g_object_unref(pCancellable); }
    };
    // Worker and caller share the job, so the last one to finish frees it. The call must capture
    // its data by value, since it may still run after the caller has returned.
    auto job = std::make_shared<Job>();
    std::thread([job, call = std::move(call)] {
        CallResult result = call(job->pCancellable);
        std::lock_guard<std::mutex> hold(job->lock);
        job->result = std::move(result);
        job->done.notify_all();
    }).detach();

    std::unique_lock<std::mutex> hold(job->lock);
    // The predicate covers a worker that finished before the wait began, as well as spurious
    // wake-ups.
    if (job->done.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                           [&] { return job->result.has_value(); }))
        return *job->result;
    g_cancellable_cancel(job->pCancellable);
    g_bServiceTimedOut = true;
    return CallResult{false, std::nullopt, {}, true};
}

// Takes ownership of the error: the text is copied out first, then the error is freed, so the
// caller must not use it afterwards.
bool Answered(GError* error, std::string* pstrError = nullptr) {
    if (!error)
        return true;
    if (pstrError)
        *pstrError = error->message ? error->message : "";
    g_error_free(error);
    return false;
}

} // namespace

CPasswordStore::CPasswordStore(std::string strConfigPath, int nTimeoutMs)
    : m_strConfigPath(std::move(strConfigPath)), m_nTimeoutMs(nTimeoutMs) {}

bool CPasswordStore::IsSessionMarker(const std::string& storedValue) {
    return StartsWithMarker(storedValue, kSessionMarker);
}

// True when the stored value only refers to a password. Reveal takes any other non-empty value as
// the password itself.
bool CPasswordStore::IsMarker(const std::string& storedValue) {
    return StartsWithMarker(storedValue, kSecretMarker) ||
           StartsWithMarker(storedValue, kSessionMarker);
}

std::string CPasswordStore::Protect(const std::string& key, const std::string& password,
                                    bool& bSessionOnly) {
    bSessionOnly = false;
    ForgetSessionPassword(m_strConfigPath, key);

    // Whatever an earlier save left in the keyring for this key goes first, so that
    // the keyring never holds a password the config no longer points at.
    const std::string config = m_strConfigPath;
    const CallResult cleared = RunBounded(
        [key, config](GCancellable* cancellable) {
            GError* error = nullptr;
            // The id is left out here, so an entry matches whichever save made it.
            secret_password_clear_sync(Schema(), cancellable, &error, "key", key.c_str(), "config",
                                       config.c_str(), nullptr);
            return CallResult{Answered(error), std::nullopt, {}, false};
        },
        m_nTimeoutMs);
    // Tested after the clear, so that saving an empty password also removes the old entry.
    if (password.empty())
        return {};

    const std::string id = NewMarkerId();
    // Storing after a failed clear could leave an old entry beside the new one, so the store is
    // skipped then.
    if (cleared.bOk) {
        const std::string label = "Sitedock " + key;
        const CallResult stored = RunBounded(
            [key, config, id, label, password](GCancellable* cancellable) {
                GError* error = nullptr;
                secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           password.c_str(), cancellable, &error, "key",
                                           key.c_str(), "config", config.c_str(), "id", id.c_str(),
                                           nullptr);
                return CallResult{Answered(error), std::nullopt, {}, false};
            },
            m_nTimeoutMs);
        if (stored.bOk)
            return kSecretMarker + id;
    }

    // Reached when either the clear or the store did not succeed; the flag lets the caller know
    // that the keyring did not confirm the password.
    bSessionOnly = true;
    return KeepSessionPassword(m_strConfigPath, key, id, password);
}

RevealedPassword CPasswordStore::Reveal(const std::string& key, const std::string& storedValue) {
    if (storedValue.empty())
        return {};
    if (StartsWithMarker(storedValue, kSessionMarker))
        return RevealSessionPassword(m_strConfigPath, key, storedValue);
    // Without a marker the value is the password in plain text and is handed back as it is.
    if (!StartsWithMarker(storedValue, kSecretMarker))
        return {PasswordState::Read, storedValue, {}};

    // sizeof counts the closing null, hence the 1 taken off: for a marker of 7 characters it gives
    // 8, and the id starts at index 7.
    const std::string id = storedValue.substr(sizeof kSecretMarker - 1);
    const std::string config = m_strConfigPath;
    CallResult found = RunBounded(
        [key, config, id](GCancellable* cancellable) {
            GError* error = nullptr;
            gchar* secret =
                secret_password_lookup_sync(Schema(), cancellable, &error, "key", key.c_str(),
                                            "config", config.c_str(), "id", id.c_str(), nullptr);
            CallResult result;
            result.bOk = Answered(error, &result.strError);
            if (secret) {
                result.password = secret;
                // libsecret's own free function wipes the text before releasing it, so the copy is
                // made first.
                secret_password_free(secret);
            }
            return result;
        },
        m_nTimeoutMs);
    if (found.password)
        return {PasswordState::Read, *found.password, {}};
    // The timeout is tested first, because bOk is false then too but there is no error text to
    // show.
    std::string why;
    if (found.bTimedOut)
        why = Translate("密钥服务没有应答（密钥环可能已锁定）");
    else if (!found.bOk)
        why = TranslateWith("密钥服务不可用：%1", {found.strError});
    else
        why = Translate("密钥环中已没有这个密码");
    return {PasswordState::Unreadable, {}, why};
}
