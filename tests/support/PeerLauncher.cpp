// Starts the real peers for test programs that cannot start them, such as the
// Windows ones under Wine: prints one line per peer that came up,
// "SITEDOCK_PEER_...=PORT USER PASSWORD", then "ready", and keeps them until
// its standard input closes.
#include "tests/support/Peers.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

int main() {
    std::vector<std::unique_ptr<CPeer>> peers;
    for (PeerKind kind : kAllPeerKinds) {
        if (std::string why = CPeer::Unavailable(kind); !why.empty()) {
            std::cerr << "peers: " << CPeer::Name(kind) << " skipped: " << why << "\n";
            continue;
        }
        try {
            auto peer = std::make_unique<CPeer>(kind);
            std::cout << PeerEnvironmentName(kind) << "=" << peer->Port() << " " << peer->User()
                      << " " << peer->Password() << "\n";
            peers.push_back(std::move(peer));
        } catch (const std::exception& e) {
            std::cerr << "peers: " << CPeer::Name(kind) << " did not start: " << e.what() << "\n";
        }
    }
    std::cout << "ready" << std::endl;
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    for (auto& peer : peers)
        peer->BeginStop();
    return 0;
}
