// Decodes the document's DOS code page into UTF-8 through the C library's iconv.
#include "export/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "export/letters.h"

namespace ztkf {

const CodePage CodePage::CP437{"CP437"};
const CodePage CodePage::CP850{"CP850"};
const CodePage CodePage::CP852{"CP852"};
const CodePage CodePage::CP860{"CP860"};
const CodePage CodePage::CP863{"CP863"};
const CodePage CodePage::CP865{"CP865"};
const CodePage CodePage::CP1252{"CP1252"};

namespace {

struct CodePageName {
    const CodePage *page;
    const char *number;  // the short form a user may type
};

// page              number
const CodePageName codePageNames[] = {
    {&CodePage::CP437, "437"},
    {&CodePage::CP850, "850"},
    {&CodePage::CP852, "852"},
    {&CodePage::CP860, "860"},
    {&CodePage::CP863, "863"},
    {&CodePage::CP865, "865"},
    {&CodePage::CP1252, "1252"},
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

enum class Decoded { Character, Undefined, Incomplete };

// One byte through iconv: its character, none (undefined in the code page), or the start of a
// longer sequence (the encoding is no single-byte one).
Decoded decodeOne(iconv_t cd, unsigned char byte, std::string &utf8) {
    char in = static_cast<char>(byte);
    char out[8];
    char *inPtr = &in, *outPtr = out;
    std::size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return errno == EINVAL ? Decoded::Incomplete : Decoded::Undefined;
    // A stateful encoding may keep the byte back until it is flushed.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    utf8.assign(out, outPtr);
    return Decoded::Character;
}

// A name iconv may be asked for: letters, digits and a few marks, not too long.
bool plausibleName(std::string_view name) {
    if (name.empty() || name.size() > 40) return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.' || c == ':'))
            return false;
    return true;
}

// The text's bytes 0x20 to 0x7E stand for themselves, and no byte opens a longer sequence.
bool singleByteAsciiBased(const std::string &name) {
    IconvHandle cd(name.c_str());
    if (!cd.ok()) return false;
    std::string utf8;
    for (int b = 0x20; b <= 0x7E; ++b)
        if (decodeOne(cd.get(), static_cast<unsigned char>(b), utf8) != Decoded::Character ||
            utf8 != std::string(1, static_cast<char>(b)))
            return false;
    for (int b = 0x80; b <= 0xFF; ++b)
        if (decodeOne(cd.get(), static_cast<unsigned char>(b), utf8) == Decoded::Incomplete) return false;
    return true;
}

}  // namespace

std::optional<CodePage> parseCodePage(std::string_view name) {
    for (const CodePageName &row : codePageNames)
        if (sameLetters(name, row.page->name()) || name == row.number) return *row.page;
    if (!plausibleName(name)) return std::nullopt;
    std::string upper(name);
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!singleByteAsciiBased(upper)) return std::nullopt;
    return CodePage(upper);
}

const std::vector<CodePage> &commonCodePages() {
    static const std::vector<CodePage> pages = [] {
        std::vector<CodePage> all;
        for (const CodePageName &row : codePageNames) all.push_back(*row.page);
        return all;
    }();
    return pages;
}

CodePageDecoder::CodePageDecoder(CodePage page) : page_(std::move(page)) {
    IconvHandle cd(page_.name().c_str());
    if (!cd.ok()) {
        problem_ = "the code page " + page_.name() + " is not available: " + std::strerror(errno);
        return;
    }
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string utf8;
        if (decodeOne(cd.get(), static_cast<unsigned char>(b), utf8) == Decoded::Character) upper_[b - 0x80] = utf8;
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
