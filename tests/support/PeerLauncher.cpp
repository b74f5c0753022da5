// Starts the real peers for test programs that cannot start them, such as the
// Windows ones under Wine: prints one line per peer that came up,
// "SITEDOCK_PEER_...=PORT USER PASSWORD", then "ready", and keeps them until
// it is sent SIGTERM or SIGINT.
#include "tests/support/Peers.h"

#include <signal.h>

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
    // Blocked only now: the peers must not inherit a mask that keeps out their stop.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::cout << "ready" << std::endl;
    int signal = 0;
    ::sigwait(&stop, &signal);
    for (auto& peer : peers)
        peer->BeginStop();
    return 0;
}
