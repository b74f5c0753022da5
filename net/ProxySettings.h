#pragma once

#include <string>

// Positions of the four proxy choices of the settings dialog.
enum ProxyType : int { ProxyDirect = 0, ProxyHttp = 1, ProxySocks4 = 2, ProxySocks5 = 3 };

// A stored number as the transport takes it: every value but 0, 1 and 2 is SOCKS5.
constexpr ProxyType ProxyTypeFromNumber(long number) {
    return number == ProxyDirect ? ProxyDirect
           : number == ProxyHttp ? ProxyHttp
           : number == ProxySocks4 ? ProxySocks4
                                   : ProxySocks5;
}

struct ProxySettings {
    std::string strAddress; // dotted-decimal IPv4 text, never resolved
    int nPort = 0;
    std::string strUser; // empty: no authentication
    std::string strPassword;
    ProxyType nType = ProxyDirect;
};
