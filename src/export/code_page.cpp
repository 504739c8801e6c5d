// Decodes the document's DOS code page into UTF-8 through the C library's iconv.
#include "export/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "export/letters.h"

namespace ztkf {

namespace {

struct CodePageName {
    CodePage page;
    const char *name;     // as iconv knows it
    const char *number;   // the short form a user may type
};

constexpr CodePageName codePageNames[] = {
    {CodePage::CP437, "CP437", "437"},
    {CodePage::CP850, "CP850", "850"},
    {CodePage::CP852, "CP852", "852"},
    {CodePage::CP860, "CP860", "860"},
    {CodePage::CP863, "CP863", "863"},
    {CodePage::CP865, "CP865", "865"},
    {CodePage::CP1252, "CP1252", "1252"},
};

// Closes the conversion descriptor on every path.
class IconvHandle {
public:
    explicit IconvHandle(const char *from) : cd_(iconv_open("UTF-8", from)) {}
    ~IconvHandle() {
        if (ok()) iconv_close(cd_);
    }
    IconvHandle(const IconvHandle &) = delete;
    IconvHandle &operator=(const IconvHandle &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

std::optional<CodePage> parseCodePage(std::string_view name) {
    for (const CodePageName &row : codePageNames)
        if (sameLetters(name, row.name) || name == row.number) return row.page;
    return std::nullopt;
}

const char *codePageName(CodePage page) {
    for (const CodePageName &row : codePageNames)
        if (row.page == page) return row.name;
    return "CP437";
}

CodePageDecoder::CodePageDecoder(CodePage page) : page_(page) {
    IconvHandle cd(codePageName(page));
    if (!cd.ok()) {
        problem_ = std::string("the code page ") + codePageName(page) + " is not available: " + std::strerror(errno);
        return;
    }
    for (int b = 0x80; b <= 0xFF; ++b) {
        char in = static_cast<char>(b);
        char utf8[8];
        char *inPtr = &in, *outPtr = utf8;
        std::size_t inLeft = 1, outLeft = sizeof utf8;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd.get(), &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0)
            upper_[b - 0x80].assign(utf8, outPtr);
    }
    usable_ = true;
}

bool CodePageDecoder::decodeByte(unsigned char byte, std::string &out) const {
    if (byte < 0x80) {
        out += static_cast<char>(byte);
        return true;
    }
    const std::string &utf8 = upper_[byte - 0x80];
    if (!usable_ || utf8.empty()) {
        out += REPLACEMENT_CHARACTER;
        return false;
    }
    out += utf8;
    return true;
}

}  // namespace ztkf
