// The option table and its parser.
#include "entry/options.h"

#include <cstring>
#include <string>

namespace ztk {
namespace {

using OptionHandler = void (*)(ConversionState &st, const char *argument);

// One option: the prefix that selects it, the bits it adds to optionFlags, and a handler for its
// further effect, null when the bits are all.
struct OptionEntry {
    const char *text;
    uint16_t flags;
    OptionHandler handler;
};

// A name that ends in a directory separator names a directory: the default name goes after it.
std::string nameOption(const char *rest, const char *defaultName) {
    std::string name(rest);
    // "/T=out/" gives "out/ZTK99INT.TMP", while a bare "/T=" gives an empty name, not the default.
    if (!name.empty() && (name.back() == '\\' || name.back() == '/')) name += defaultName;
    return name;
}

void exceptionListOption(ConversionState &st, const char *argument) {
    st.exceptionListName = nameOption(argument + 4, "EXCEPT.LST");
}
void targetOption(ConversionState &st, const char *argument) {
    st.outputName = nameOption(argument + 3, "ZTK99INT.TMP");
}
void definitionListOption(ConversionState &st, const char *argument) {
    st.definitionListName = nameOption(argument + 3, "ZTKDEF.LST");
}
// Runs after the row's own bits are added: 0x0001 becomes 0x0003, then 0x0002. A later "/B" sets
// the cleared bit again.
void importOption(ConversionState &st, const char *) { st.optionFlags &= static_cast<uint16_t>(~0x0001u); }
// The version and /R texts are only recorded, so they are cut to their fields.
void versionOption(ConversionState &st, const char *argument) {
    st.versionDigit = std::string(argument + 2).substr(0, 7);
}
void rTextOption(ConversionState &st, const char *argument) { st.optionRText = std::string(argument + 2).substr(0, 19); }

// text     flags   handler
constexpr OptionEntry optionTable[] = {
    {"/PE=", 0x0008, exceptionListOption},
    {"/PE", 0x0008, nullptr},
    {"/PC", 0x0028, nullptr},
    {"/T=", 0x0010, targetOption},
    {"/B", 0x0001, nullptr},
    {"/N", 0x0080, nullptr},
    {"/I", 0x0002, importOption},
    {"/D", 0x0004, nullptr},
    {"/P", 0x0040, nullptr},
    {"/V", 0x0100, versionOption},
    {"/R", 0x1000, rTextOption},
    {"/F=", 0x0200, definitionListOption},
};

}  // namespace

int parseOptions(ConversionState &st, int count, char **arguments) {
    st.optionFlags = 0x0001;
    for (int i = 0; i < count; ++i) {
        char *argument = arguments[i];
        // Upper-cases the caller's text in place, first three characters only, so names after
        // "/T=" keep their case; "/vabc" however records "Abc".
        for (int c = 0; c < 3 && argument[c] != '\0'; ++c)
            if (argument[c] >= 'a' && argument[c] <= 'z') argument[c] = static_cast<char>(argument[c] - 32);
        // The first matching prefix wins, so longer ones must stand earlier in the table: with
        // "/P" ahead of "/PE=", "/PE=x" would set 0x0040 and lose its name. An argument that
        // matches no row is ignored.
        for (const OptionEntry &row : optionTable) {
            if (std::strncmp(argument, row.text, std::strlen(row.text)) != 0) continue;
            st.optionFlags |= row.flags;
            if (row.handler != nullptr) row.handler(st, argument);
            break;
        }
    }
    return 0;
}

}  // namespace ztk
