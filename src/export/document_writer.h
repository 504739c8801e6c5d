// The interface of the writers of each format, and the losses they count.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "export/document.h"
#include "export/output_sink.h"

namespace ztkf {

// What an export cannot carry, counted where it happens so that nothing is dropped silently.
enum class Loss : uint8_t {
    PrinterCodes,       // printer codes, shown as a placeholder
    Graph,              // a graph the document pulls in, shown as a placeholder
    Join,               // a file the document joins, shown as a placeholder
    ControlByte,        // a control byte of the document's text, left out
    UnmappedCharacter,  // a byte the code page has no character for, shown as U+FFFD
    Underline,          // runs of text whose attribute the format lacks
    Bold,
    Italic,
    Superscript,
    Subscript,
    TabStop,            // tab steps the format cannot set on a stop, given as blanks or one blank
    Alignment,          // centred, flush-right or justified paragraphs set flush left
    Indent,             // paragraphs whose margins or indentation the format cannot hold
    LineSpacing,        // paragraphs of more than single spacing set single
    RunningBlock,       // running headers and footers the format cannot hold
    PageBreak,          // page breaks the format cannot hold
};
inline constexpr std::size_t LOSS_KINDS = 16;

// The name of a kind in messages and JSON: "printer_codes", "unmapped_character", ...
const char *lossName(Loss kind);

class LossCounts {
public:
    void add(Loss kind, uint64_t n = 1) { counts_[static_cast<std::size_t>(kind)] += n; }
    uint64_t of(Loss kind) const { return counts_[static_cast<std::size_t>(kind)]; }
    bool any() const {
        for (uint64_t c : counts_)
            if (c != 0) return true;
        return false;
    }
    // Each attribute bit of attributes that is not in kept counts once.
    void addAttributes(uint8_t attributes, uint8_t kept);

private:
    std::array<uint64_t, LOSS_KINDS> counts_{};
};

// A writer is handed the document in order: begin once, then each page as its start, its
// paragraphs and its end, then end once. A page holds at least one paragraph, except a
// document's only page. A paragraph is valid only during the call; the layout stays as it is
// from begin to end.
class DocumentWriter {
public:
    DocumentWriter(OutputSink &out, LossCounts &losses) : out_(out), losses_(losses) {}
    virtual ~DocumentWriter() = default;
    DocumentWriter(const DocumentWriter &) = delete;
    DocumentWriter &operator=(const DocumentWriter &) = delete;

    virtual void begin(const DocumentLayout &layout) = 0;
    virtual void pageStart(int number) = 0;
    virtual void paragraph(const Paragraph &p, int pageNumber) = 0;
    virtual void pageEnd(int number) = 0;
    // After the last page; a writer that keeps something back writes it here.
    virtual void end() = 0;
    // A writer with fast paths takes its reference paths instead, which they are held to.
    virtual void useReferencePaths() {}
    // Why the output could not be made, for a writer that can fail apart from its sink (an
    // archive past its size limits); empty while all is well.
    virtual std::string failure() const { return {}; }

protected:
    OutputSink &out_;
    LossCounts &losses_;
};

}  // namespace ztkf
