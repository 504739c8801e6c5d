// Decodes the document's DOS code page into UTF-8 through the C library's iconv.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ztkf {

enum class CodePage { CP437, CP850, CP852, CP860, CP863, CP865, CP1252 };

// "CP437", "cp850", "437", "1252": the names --codepage accepts.
std::optional<CodePage> parseCodePage(std::string_view name);
const char *codePageName(CodePage page);

// The upper half of a code page, looked up once through iconv when the decoder is made.
class CodePageDecoder {
public:
    explicit CodePageDecoder(CodePage page);

    CodePage page() const { return page_; }

    // False when iconv does not know the code page; problem says why.
    bool usable() const { return usable_; }
    const std::string &problem() const { return problem_; }

    // The character of one byte; false, with U+FFFD in out, when the code page has none.
    bool decodeByte(unsigned char byte, std::string &out) const;

private:
    CodePage page_;
    std::array<std::string, 128> upper_;  // UTF-8 of 0x80 to 0xFF; empty where undefined
    bool usable_ = false;
    std::string problem_;
};

// U+FFFD, the character that stands for a byte that cannot be decoded.
inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

}  // namespace ztkf
