// A catalog file comes from disk and may be anything: the reader takes it
// whole or not at all, and every text it hands out ends inside the file.
#include "platform/MessageCatalog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    CMessageCatalog catalog;
    const bool bParsed = catalog.Parse(std::vector<char>(bytes, bytes + size));
    if (bParsed == catalog.IsEmpty())
        std::abort();
    // The texts of the seed catalogs, and the tail of the input itself.
    const std::string tail(bytes + size / 2, bytes + size);
    for (const std::string& text : {std::string("就绪"), std::string("上传 %1 失败"),
                                    std::string("一个文件"), std::string(), tail}) {
        const char* found = catalog.Find(text);
        if (found && (!bParsed || std::strlen(found) == 0))
            std::abort();
    }
    return 0;
}
