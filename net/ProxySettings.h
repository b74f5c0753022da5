#pragma once

#include <string>

// Positions of the four proxy choices of the settings dialog.
enum ProxyType { ProxyDirect = 0, ProxyHttp = 1, ProxySocks4 = 2, ProxySocks5 = 3 };

struct ProxySettings {
    std::string strAddress; // dotted-decimal IPv4 text, never resolved
    int nPort = 0;
    std::string strUser; // empty: no authentication
    std::string strPassword;
    int nType = ProxyDirect; // any value but 0, 1 and 2 means SOCKS5
};
