/*
 * Converts the login name and password before touching the site client, so a value that cannot be
 * converted returns its error text with the client still on its earlier settings.
 */
#include "ops/SiteSettings.h"
#include "platform/Translation.h"

#include "net/ProxySettings.h"
#include "platform/ServiceAddresses.h"
#include "platform/TextCodec.h"
#include "platform/settings/StoredSettings.h"
#include "site/SiteManager.h"

std::string ApplyStoredSettings(CSiteManager& site, const StoredSettings& settings) {
    std::string name, password;
    if (!Utf8ToService(settings.strLoginName, name))
        return Translate(
            "登录名不是有效的 UTF-8 文本，无法转换成服务使用的编码。请在“参数设置”中重新输入。");
    if (!Utf8ToService(settings.strLoginPassword, password))
        return Translate("登录密码不是有效的 UTF-8 "
                         "文本，无法转换成服务使用的编码。请在“参数设置”中重新输入。");
    // The proxy's user and password go over as stored; just the account is put into the service's
    // code page.
    site.m_socket.SetProxy(ProxyTypeFromNumber(settings.nProxyType), settings.strProxyAddress,
                           int(settings.nProxyPort), settings.strProxyUser,
                           settings.strProxyPassword);
    site.m_socket.SetAccount(name, password);
    // A stored 0 or less gives the default, while 45 is passed on as 45.
    site.m_socket.m_nTimeout = settings.nTimeoutSeconds > 0
                                   ? int(settings.nTimeoutSeconds)
                                   : int(StoredSettings::kDefaultTimeoutSeconds);
    site.SetMemberHost(settings.strMemberHost.empty() ? std::string(kDefaultMemberHost)
                                                      : settings.strMemberHost);
    return {};
}
