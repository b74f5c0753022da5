/*
 * Holds passwords in a map that lives as long as the process. Each is filed under its settings
 * file and key, together with the id written in its marker, and is given back only for a marker
 * with that same id. One mutex guards the map in the three functions that touch it.
 */
#include "platform/settings/SessionPasswords.h"

#include <map>
#include <mutex>
#include <random>

namespace {

struct SessionPassword {
    std::string strId;
    std::string strPassword;
};
std::mutex g_sessionLock;
std::map<std::string, SessionPassword> g_sessionPasswords; // owner + '\n' + key

} // namespace

bool StartsWithMarker(const std::string& value, const char* marker) {
    return value.compare(0, std::char_traits<char>::length(marker), marker) == 0;
}

std::string NewMarkerId() {
    std::random_device random;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string id;
    for (int i = 0; i < 16; ++i)
        id += "0123456789abcdef"[digit(random)];
    return id;
}

void ForgetSessionPassword(const std::string& owner, const std::string& key) {
    std::lock_guard<std::mutex> hold(g_sessionLock);
    g_sessionPasswords.erase(owner + '\n' + key);
}

std::string KeepSessionPassword(const std::string& owner, const std::string& key,
                                const std::string& id, const std::string& password) {
    std::lock_guard<std::mutex> hold(g_sessionLock);
    // Replaces any earlier password of this key, so a marker with the old id then reads as
    // SessionEnded.
    g_sessionPasswords[owner + '\n' + key] = {id, password};
    return kSessionMarker + id;
}

RevealedPassword RevealSessionPassword(const std::string& owner, const std::string& key,
                                       const std::string& storedValue) {
    // The caller must have checked the marker: substr throws on a value shorter than its 8
    // characters.
    const std::string id = storedValue.substr(sizeof kSessionMarker - 1);
    std::lock_guard<std::mutex> hold(g_sessionLock);
    auto found = g_sessionPasswords.find(owner + '\n' + key);
    if (found == g_sessionPasswords.end() || found->second.strId != id)
        return {PasswordState::SessionEnded, {}, {}};
    return {PasswordState::Read, found->second.strPassword, {}};
}
