#include "site/UploadName.h"

#include "platform/TextCodec.h"
#include "platform/Translation.h"

#include <cstdio>

std::string UploadNameProblem(const std::string& utf8Name) {
    std::string bytes;
    if (!Utf8ToService(utf8Name, bytes))
        return Translate("名称不是有效的 UTF-8，无法转换成服务使用的编码（GB18030）");
    if (utf8Name.find('"') != std::string::npos)
        return Translate("名称中有双引号（\"），上传表单无法原样传送它：请改名后再发布");
    if (utf8Name.find_first_of("\r\n") != std::string::npos)
        return Translate("名称中有换行符，上传表单无法原样传送它：请改名后再发布");
    // TAB, ESC and the like: the service keeps such a name under another one,
    // or none at all.
    for (unsigned char c : utf8Name)
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            return TranslateWith("名称中有控制字符（%1），上传表单无法原样传送它：请改名后再发布",
                                 {code});
        }
    if (utf8Name.find('\\') != std::string::npos)
        return Translate("名称中有反斜杠（\\），服务会把它之前的部分当作文件夹：请改名后再发布");
    return {};
}

std::string UploadNameProblemOfPath(const std::string& utf8Path) {
#ifdef _WIN32
    const size_t slash = utf8Path.find_last_of("\\/");
#else
    const size_t slash = utf8Path.rfind('/');
#endif
    return UploadNameProblem(slash == std::string::npos ? utf8Path : utf8Path.substr(slash + 1));
}
