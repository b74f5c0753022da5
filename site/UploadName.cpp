#include "site/UploadName.h"

#include "platform/TextCodec.h"
#include "platform/Translation.h"

std::string UploadNameProblem(const std::string& utf8Name) {
    std::string bytes;
    if (!Utf8ToService(utf8Name, bytes))
        return Translate("名称不是有效的 UTF-8，无法转换成服务使用的编码（GB18030）");
    if (utf8Name.find('"') != std::string::npos)
        return Translate("名称中有双引号（\"），上传表单无法原样传送它：请改名后再发布");
    if (utf8Name.find_first_of("\r\n") != std::string::npos)
        return Translate("名称中有换行符，上传表单无法原样传送它：请改名后再发布");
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
