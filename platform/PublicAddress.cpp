/*
 * Builds the web address of a hosted file as one string: the base gets a scheme if it has none and
 * loses its trailing slashes, then the encoded login name, folder part and file name follow.
 */
#include "platform/PublicAddress.h"

#include "platform/PercentEncoding.h"
#include "platform/TextCodec.h"

std::string PercentEncodeSegment(const std::string& text) {
    return PercentEncode(text, "-._~");
}

namespace {

// Encodes each "/"-separated segment, keeping the separators.
std::string EncodePath(const std::string& path) {
    std::string encoded;
    std::string::size_type start = 0;
    while (true) {
        // For the last segment find gives npos, and the overlong count makes substr take the rest.
        // "a/b/" yields "a", "b" and an empty segment, so the final slash is kept.
        std::string::size_type slash = path.find('/', start);
        encoded += PercentEncodeSegment(path.substr(start, slash - start));
        if (slash == std::string::npos)
            break;
        encoded += '/';
        start = slash + 1;
    }
    return encoded;
}

} // namespace

std::string MakePublicAddress(const std::string& strBase, const std::string& strLoginName,
                              const std::string& strFolderPart, const std::string& strFileName) {
    std::string base = strBase;
    if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0)
        base = "http://" + base;
    std::string::size_type nHostStart = base.find("://") + 3;
    while (base.size() > nHostStart && base.back() == '/')
        base.pop_back();
    return base + "/" + PercentEncodeSegment(strLoginName) + "/" +
           EncodePath(ServiceToUtf8(strFolderPart)) +
           PercentEncodeSegment(ServiceToUtf8(strFileName));
}
