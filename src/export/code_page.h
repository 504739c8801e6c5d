// Decodes the document's DOS code page into UTF-8 through the C library's iconv.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ztkf {

// A code page by the name iconv knows it by: one of the DOS code pages PFS documents were
// written in, or any other single-byte, ASCII-based one of the C library's.
class CodePage {
public:
    static const CodePage CP437, CP850, CP852, CP860, CP863, CP865, CP1252;

    const std::string &name() const { return name_; }
    bool operator==(const CodePage &other) const = default;

private:
    explicit CodePage(std::string name) : name_(std::move(name)) {}
    friend std::optional<CodePage> parseCodePage(std::string_view name);
    std::string name_;
};

// "CP437", "cp850", "437", "1252" for the common ones; any other name of a single-byte code page
// that iconv converts and that keeps the printable ASCII bytes as they are ("CP1251",
// "ISO-8859-2"). None for an unknown name or a multi-byte encoding.
std::optional<CodePage> parseCodePage(std::string_view name);
// The common code pages, in order: the ones help and messages name.
const std::vector<CodePage> &commonCodePages();

// The upper half of a code page, looked up once through iconv when the decoder is made.
class CodePageDecoder {
public:
    explicit CodePageDecoder(CodePage page);

    const CodePage &page() const { return page_; }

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
