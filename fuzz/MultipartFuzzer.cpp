// An upload body as the site client builds it (a plain field, then the file as
// the last part) from fuzzed names, type and content: every byte must sit where
// the layout puts it, no name may break out of its header line, and a reader
// that splits on the boundary must get the file back whole.
// Input: three lengths (one byte each) for the field value, the field name and
// the file name, then those bytes, then the file's content type up to a zero
// byte, then the file's bytes.
#include "net/HttpBlockingSocket.h"
#include "net/Multipart.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Take(const uint8_t*& at, const uint8_t* end, size_t count) {
    count = std::min<size_t>(count, static_cast<size_t>(end - at));
    std::string bytes(reinterpret_cast<const char*>(at), count);
    at += count;
    return bytes;
}

void Require(bool condition) {
    if (!condition)
        std::abort();
}

// The header lines of a part: no line end inside a quoted name.
void CheckHeader(const std::string& header, const std::string& boundary) {
    Require(header.compare(0, 2 + boundary.size() + 2, "--" + boundary + "\r\n") == 0);
    Require(header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0);
    const std::string lines = header.substr(boundary.size() + 4, header.size() - boundary.size() - 8);
    size_t first = lines.find("\r\n");
    std::string disposition = lines.substr(0, first);
    Require(disposition.find_first_of("\r\n") == std::string::npos);
    // name="…" and filename="…": exactly the quotes the layout puts there.
    size_t quotes = 0;
    for (char c : disposition)
        quotes += c == '"';
    Require(quotes == 2 || quotes == 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 64 * 1024)
        return 0;
    const uint8_t* at = data + 3;
    const uint8_t* end = data + size;
    std::string value = Take(at, end, data[0]) + "\r\n";
    std::string fieldName = Take(at, end, data[1]);
    std::string fileName = Take(at, end, data[2]);
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    std::string contentType = Take(at, end, zero == nullptr ? 0 : static_cast<size_t>(zero - at));
    // A content type comes from the program's own table; it holds no line break.
    if (contentType.find_first_of("\r\n") != std::string::npos)
        return 0;
    if (zero != nullptr)
        ++at;
    std::string file = Take(at, end, static_cast<size_t>(end - at));
    if (fileName.empty())
        fileName = "f";

    const std::string line = CHttpBlockingSocket::MakeMultipartContentType();
    Require(line.size() == 85 && line.compare(0, 44, "Content-Type: multipart/form-data; boundary=") == 0);
    const std::string boundary = line.substr(44, 39);
    Require(boundary.compare(0, 27, std::string(27, '-')) == 0);
    Require(boundary.find_first_not_of("abcdef0123456789", 27) == std::string::npos);

    int64_t length = 0;
    char* block = AppendMultipartPart(nullptr, length, fieldName, "", line, value.data(),
                                      static_cast<int64_t>(value.size()), "", false);
    Require(block != nullptr);
    block = AppendMultipartPart(block, length, "filecontent", fileName, line, file.data(),
                                static_cast<int64_t>(file.size()), contentType, true);
    Require(block != nullptr);
    const std::string body(block, static_cast<size_t>(length));
    std::free(block);

    const std::string fieldHeader = MultipartPartHeader(line, fieldName, "", "");
    const std::string fileHeader = MultipartPartHeader(line, "filecontent", fileName, contentType);
    const std::string closing = MultipartClosing(line);
    CheckHeader(fieldHeader, boundary);
    CheckHeader(fileHeader, boundary);
    Require(closing == "\r\n--" + boundary + "--\r\n");
    Require(body == fieldHeader + value + fileHeader + file + closing);

    // A reader that splits on the delimiter finds exactly two parts and the file whole
    // (the boundary is random: planted delimiters cannot be guessed).
    const std::string delimiter = "\r\n--" + boundary;
    size_t fileStart = fieldHeader.size() + value.size() + fileHeader.size();
    if (file.find(delimiter) == std::string::npos && value.find(delimiter) == std::string::npos) {
        size_t closeAt = body.find(delimiter + "--", fileStart);
        Require(closeAt == fileStart + file.size());
    }
    return 0;
}
