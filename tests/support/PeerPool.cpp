// The peers a test program shares, on either system.
#include "tests/support/Peers.h"

#include <stdexcept>

// Tries each kind once: a skip or a failed start is remembered like a success, so later callers
// get the same answer without another wait.
const CPeerPool::Entry& CPeerPool::Get(PeerKind kind) {
    auto found = m_entries.find(kind);
    if (found != m_entries.end())
        return found->second;
    Entry entry;
    entry.strSkip = CPeer::Unavailable(kind);
    if (entry.strSkip.empty()) {
        try {
            m_peers[kind] = std::make_unique<CPeer>(kind);
            entry.pPeer = m_peers[kind].get();
        } catch (const std::exception& e) {
            entry.strFailure = e.what();
        }
    }
    return m_entries[kind] = entry;
}

// Signals every peer before destroying any, so that they shut down side by side and not one after
// another.
void CPeerPool::Clear() {
    for (auto& [kind, peer] : m_peers)
        peer->BeginStop();
    m_entries.clear();
    m_peers.clear();
}
