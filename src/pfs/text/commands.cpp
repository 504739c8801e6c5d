// Embedded commands between asterisks: the command table, the collector and the command handlers.
#include "pfs/text/commands.h"

#include <cstddef>
#include <cstring>

#include "io/input_reader.h"
#include "io/output_writer.h"
#include "io/progress_count.h"
#include "pfs/bytes.h"
#include "pfs/text/text_writes.h"
#include "stream/records.h"

namespace ztk {
namespace {

// commandText holds the opening asterisk, at most this many characters, the closing asterisk, NUL.
constexpr int MAX_COMMAND_CHARS = static_cast<int>(COMMAND_TEXT_SIZE) - 3;
constexpr std::size_t NAME_SIZE = 8;

struct CommandEntry {
    char name[NAME_SIZE];  // upper case, NUL-padded
    CodeId code;           // 0: the handler writes its own letters
    ControlHandler handler;
    int16_t family;
    int16_t minimumRelease;
};

// name       code          handler               family         minimumRelease
constexpr CommandEntry commandTable[] = {
    {"JUSTIFY", 0,           justifyHandler,       FAMILY_WRD,    0},
    {"JY",      0,           justifyHandler,       FAMILY_WRD,    0},
    {"JUSTIFY", 0,           justifyHandler,       FAMILY_TYPE3,  0},
    {"JY",      0,           justifyHandler,       FAMILY_TYPE3,  0},
    {"GRAPH",   code("IGR"), wholeArgumentHandler, FAMILY_WRD,    0},
    {"G",       code("IGR"), wholeArgumentHandler, FAMILY_WRD,    0},
    {"GRAPH",   code("IGR"), wholeArgumentHandler, FAMILY_TYPE3,  0},
    {"G",       code("IGR"), wholeArgumentHandler, FAMILY_TYPE3,  0},
    {"JOIN",    code("FIC"), wholeArgumentHandler, FAMILY_WRD,    0},
    {"J",       code("FIC"), wholeArgumentHandler, FAMILY_WRD,    0},
    {"JOIN",    code("FIC"), wholeArgumentHandler, FAMILY_TYPE3,  0},
    {"J",       code("FIC"), wholeArgumentHandler, FAMILY_TYPE3,  0},
    {"JOIN",    code("FIC"), wholeArgumentHandler, FAMILY_GERBIL, 0},
    {"J",       code("FIC"), wholeArgumentHandler, FAMILY_GERBIL, 0},
    {"PRINTER", code("PCD"), printerCodesHandler,  FAMILY_WRD,    0},
    {"P",       code("PCD"), printerCodesHandler,  FAMILY_WRD,    0},
    {"PRINTER", code("PCD"), printerCodesHandler,  FAMILY_TYPE3,  0},
    {"P",       code("PCD"), printerCodesHandler,  FAMILY_TYPE3,  0},
    {"PRINTER", code("PCD"), printerCodesHandler,  FAMILY_GERBIL, 0},
    {"P",       code("PCD"), printerCodesHandler,  FAMILY_GERBIL, 0},
    {"NEW",     code("HNP"), newPageHandler,       FAMILY_WRD,    0},
    {"N",       code("HNP"), newPageHandler,       FAMILY_WRD,    0},
    {"NEW",     code("HNP"), newPageHandler,       FAMILY_TYPE3,  0},
    {"N",       code("HNP"), newPageHandler,       FAMILY_TYPE3,  0},
    {"NEW",     code("HNP"), newPageHandler,       FAMILY_GERBIL, 0},
    {"N",       code("HNP"), newPageHandler,       FAMILY_GERBIL, 0},
    {"(T)",     code("ITR"), retainedTextHandler,  FAMILY_WRD,    0},
    {"(R)",     code("ITR"), retainedTextHandler,  FAMILY_WRD,    0},
    {"(T)",     code("ITR"), retainedTextHandler,  FAMILY_TYPE3,  0},
    {"(R)",     code("ITR"), retainedTextHandler,  FAMILY_TYPE3,  0},
};
static_assert(sizeof commandTable / sizeof commandTable[0] == 30);


// True when the length characters of text, upper-cased, are the whole of name.
bool sameName(const char (&name)[NAME_SIZE], const uint8_t *text, int length) {
    if (length >= static_cast<int>(NAME_SIZE)) return false;
    for (int i = 0; i < length; ++i)
        if (name[i] == '\0' || static_cast<uint8_t>(name[i]) != upperCase(text[i])) return false;
    return name[length] == '\0';
}

const CommandEntry *findCommandRow(const DocumentState &st, const uint8_t *name, int length) {
    for (const CommandEntry &row : commandTable)
        if (sameName(row.name, name, length) && row.family == st.family && row.minimumRelease <= st.laterRelease)
            return &row;
    return nullptr;
}

// Inside an attribute run the whole text of a command is compared, so the two-word form that
// the collector knows by its first word is a name of its own there.
struct RunAlias {
    const char *alias;
    const char *name;
};
// alias       name
constexpr RunAlias runAliases[] = {
    {"NEW PAGE", "NEW"},
};

using text::put;
using text::putByte;
using text::putLetters;

// The argument of a handler's text: after the first blank, up to the closing asterisk (the first
// asterisk after the first byte, which is the opening asterisk or the first letter of the name).
// Without a blank the argument is empty.
struct Argument {
    int begin;
    int end;  // the place of the closing asterisk
};
Argument argumentOf(const uint8_t *text) {
    int end = 1;
    while (end < static_cast<int>(COMMAND_TEXT_SIZE) - 1 && text[end] != ASTERISK) ++end;
    int blank = 1;
    while (blank < end && text[blank] != BLANK) ++blank;
    return {blank < end ? blank + 1 : end, end};
}

// Gives back every byte collected after the opening asterisk and writes that asterisk as text.
StatusCode giveBack(DocumentState &st, int collected) {
    for (int i = collected; i >= 1; --i) pushBack(st, st.commandText[static_cast<std::size_t>(i)]);
    putByte(st, ASTERISK);
    ++st.lineColumn;
    return writeStatus(st);
}

}  // namespace

bool findRunCommand(const uint8_t *text, std::size_t length, RunCommand &found) {
    const uint8_t *name = text;
    std::size_t nameLength = length;
    for (const RunAlias &a : runAliases)
        if (std::strlen(a.alias) == length && std::memcmp(a.alias, text, length) == 0) {
            name = reinterpret_cast<const uint8_t *>(a.name);
            nameLength = std::strlen(a.name);
        }
    // Every family's rows count: a name stands for the same command in each.
    for (const CommandEntry &row : commandTable)
        if (sameName(row.name, name, static_cast<int>(nameLength))) {
            found = {row.code, row.handler};
            return true;
        }
    return false;
}

StatusCode collectCommand(DocumentState &st, uint8_t *buffer) {
    uint8_t *text = st.commandText.data();
    text[0] = ASTERISK;
    int last = 0;  // place of the last byte collected
    for (;;) {
        const int n = readInput(st, text + last + 1, 1);
        if (n < 0) return ZTKF_READ_FAILED;
        advanceProgress(st, 1);
        if (n == 0) return giveBack(st, last);  // the input ended before the closing asterisk
        const uint8_t byte = text[++last];
        if (byte < BLANK || byte > LAST_PLAIN_BYTE) return giveBack(st, last);
        if (byte == ASTERISK) break;
        if (last > MAX_COMMAND_CHARS) return giveBack(st, last);  // no room for a closing asterisk
    }
    text[last + 1] = 0;
    if (text[1] == ASTERISK || text[1] == BLANK) return giveBack(st, last);

    int nameLength = 0;
    while (1 + nameLength < last && text[1 + nameLength] != BLANK) ++nameLength;
    const CommandEntry *row = findCommandRow(st, text + 1, nameLength);

    static constexpr uint8_t recordStart[2] = {ESC, GS};
    put(st, recordStart, 2);
    if (row == nullptr) {
        // An unlisted command keeps its text whole, asterisks included.
        putLetters(st, code("ITR"));
        put(st, text, last + 1);
        putByte(st, US);
        putByte(st, RS);
        return writeStatus(st);
    }
    if (row->code != 0) putLetters(st, row->code);
    st.dispatchedCode = row->code;
    if (StatusCode s = row->handler(st, text, buffer); s != ZTKF_OK) return s;
    if (st.recordClosed == 0) putByte(st, RS);
    st.recordClosed = 0;
    return writeStatus(st);
}

StatusCode justifyHandler(DocumentState &st, uint8_t *commandText, uint8_t *) {
    // Up to three characters of the argument, the closing asterisk included: "Y*", "Y", "YES".
    const Argument arg = argumentOf(commandText);
    char word[4] = {};
    int length = 0;
    if (arg.begin < arg.end)
        for (int i = arg.begin; length < 3 && i <= arg.end; ++i) word[length++] = static_cast<char>(upperCase(commandText[i]));
    const bool yes = (length == 2 && word[0] == 'Y' && word[1] == '*') || (length == 1 && word[0] == 'Y') ||
                     (length == 3 && word[0] == 'Y' && word[1] == 'E' && word[2] == 'S');
    putLetters(st, yes ? code("BRJ") : code("ERJ"));
    return ZTKF_OK;
}

StatusCode wholeArgumentHandler(DocumentState &st, uint8_t *commandText, uint8_t *) {
    const Argument arg = argumentOf(commandText);
    static constexpr uint8_t softLineEnd[2] = {ESC, GS};
    put(st, commandText + arg.begin, arg.end - arg.begin);
    putByte(st, US);
    putByte(st, RS);
    put(st, softLineEnd, 2);
    putLetters(st, code("SNL"));
    return ZTKF_OK;
}

StatusCode printerCodesHandler(DocumentState &st, uint8_t *commandText, uint8_t *) {
    const Argument arg = argumentOf(commandText);
    for (int i = arg.begin; i < arg.end; ++i) {
        const uint8_t c = commandText[i];
        if (c == BLANK) continue;
        putByte(st, c == COMMA ? US : c);
    }
    putByte(st, US);
    return ZTKF_OK;
}

StatusCode newPageHandler(DocumentState &st, uint8_t *, uint8_t *) {
    st.pageLine = 0;
    return ZTKF_OK;
}

StatusCode retainedTextHandler(DocumentState &st, uint8_t *commandText, uint8_t *) {
    // The first byte, then everything up to and including the next asterisk.
    const Argument arg = argumentOf(commandText);
    put(st, commandText, arg.end + 1);
    putByte(st, US);
    return ZTKF_OK;
}

}  // namespace ztk
