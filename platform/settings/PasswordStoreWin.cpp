// The Windows side of the password store: the system's per-user data
// protection. The registry holds "dpapi:" and the protected bytes in hex,
// which only the same user on the same machine can turn back.
#include "platform/settings/PasswordStore.h"
#include "platform/settings/SessionPasswords.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dpapi.h>

namespace {

constexpr const char kProtectedMarker[] = "dpapi:";

// Writes each byte as two lower-case digits, high half first, so 0xAF becomes "af". Unhex takes no
// upper-case digits, so the two must keep to the same alphabet.
std::string Hex(const BYTE* data, DWORD size) {
    std::string text;
    text.reserve(size * 2);
    for (DWORD i = 0; i < size; ++i) {
        text += "0123456789abcdef"[data[i] >> 4];
        text += "0123456789abcdef"[data[i] & 15];
    }
    return text;
}

// Undoes Hex. An odd length or a character outside 0-9 and a-f gives false, and `bytes` may then
// hold the part decoded so far; empty text gives true with no bytes.
bool Unhex(const std::string& text, std::string& bytes) {
    if (text.size() % 2 != 0)
        return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The key's name goes in as extra entropy: a value copied to the other key
// does not open.
DATA_BLOB Blob(const std::string& bytes) {
    // The blob points into the string and copies nothing, so the string must outlive it and stay
    // unchanged. DATA_BLOB has no const form, hence the const_cast; the calls below pass these
    // blobs as input only.
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

} // namespace

CPasswordStore::CPasswordStore(std::string strConfigPath, int nTimeoutMs)
    : m_strConfigPath(std::move(strConfigPath)), m_nTimeoutMs(nTimeoutMs) {}

bool CPasswordStore::IsSessionMarker(const std::string& storedValue) {
    return StartsWithMarker(storedValue, kSessionMarker);
}

bool CPasswordStore::IsMarker(const std::string& storedValue) {
    return StartsWithMarker(storedValue, kProtectedMarker) ||
           StartsWithMarker(storedValue, kSecretMarker) ||
           StartsWithMarker(storedValue, kSessionMarker);
}

std::string CPasswordStore::Protect(const std::string& key, const std::string& password,
                                    bool& bSessionOnly) {
    bSessionOnly = false;
    // Dropped before anything else, so that no earlier session password stays behind under this
    // key, whether the new one is sealed, empty or kept for the session.
    ForgetSessionPassword(m_strConfigPath, key);
    if (password.empty())
        return {};

    DATA_BLOB plain = Blob(password);
    DATA_BLOB entropy = Blob(key);
    DATA_BLOB sealed{};
    // With prompts forbidden the call fails where it would have to ask the user, and the session
    // fallback below takes over. Reveal must pass the same key as entropy.
    if (::CryptProtectData(&plain, L"Sitedock", &entropy, nullptr, nullptr,
                           CRYPTPROTECT_UI_FORBIDDEN, &sealed)) {
        std::string value = kProtectedMarker + Hex(sealed.pbData, sealed.cbData);
        ::LocalFree(sealed.pbData);
        return value;
    }

    const std::string id = NewMarkerId();
    bSessionOnly = true;
    return KeepSessionPassword(m_strConfigPath, key, id, password);
}

RevealedPassword CPasswordStore::Reveal(const std::string& key, const std::string& storedValue) {
    if (storedValue.empty())
        return {};
    if (StartsWithMarker(storedValue, kSessionMarker))
        return RevealSessionPassword(m_strConfigPath, key, storedValue);
    if (StartsWithMarker(storedValue, kSecretMarker))
        return {PasswordState::Unreadable, {}, "这个密码保存在另一台电脑（Linux）的密钥环中"};
    if (!StartsWithMarker(storedValue, kProtectedMarker))
        return {PasswordState::Read, storedValue, {}};

    std::string bytes;
    DATA_BLOB plain{};
    // sizeof counts the closing null, so minus 1 leaves the marker's 6 characters: "dpapi:0aff"
    // gives "0aff". Damaged hex skips the call and ends as Unreadable.
    if (Unhex(storedValue.substr(sizeof kProtectedMarker - 1), bytes)) {
        DATA_BLOB sealed = Blob(bytes);
        DATA_BLOB entropy = Blob(key);
        if (::CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr,
                                 CRYPTPROTECT_UI_FORBIDDEN, &plain)) {
            // Copied out first, because the system's buffer is wiped and freed right after.
            std::string password(reinterpret_cast<const char*>(plain.pbData), plain.cbData);
            ::SecureZeroMemory(plain.pbData, plain.cbData);
            ::LocalFree(plain.pbData);
            return {PasswordState::Read, password, {}};
        }
    }
    // Protected by another user or on another machine, or damaged.
    return {PasswordState::Unreadable, {}, "Windows 无法为当前用户解开这个受保护的密码"};
}
