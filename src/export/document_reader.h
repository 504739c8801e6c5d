// Reads the document out of an intermediate stream as it comes and hands it to a writer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/code_page.h"
#include "export/document_writer.h"
#include "stream/stream_reader.h"

namespace ztkf {

// Columns and line counts beyond this are taken as this: the widest ruler of the files ends at
// column 251, and a broken stream cannot make an export of millions of blanks.
inline constexpr int MAX_COLUMN = 255;

// Warnings: every record the reader does not know, every record or parameter it cannot use and
// every malformed place of the stream adds a line "offset N: what" and is skipped; at most 100
// such lines are kept, then one that counts the rest.
class DocumentReader final : public StreamEvents {
public:
    DocumentReader(const CodePageDecoder &decoder, DocumentWriter &writer, LossCounts &losses,
                   std::vector<std::string> &warnings);
    ~DocumentReader() override;

    void textStart(std::size_t offset) override;
    void textBytes(std::string_view bytes) override;
    void textEnd() override;
    void recordStart(std::size_t offset, std::string_view code) override;
    void partStart(bool trailing) override;
    void partBytes(std::string_view bytes) override;
    void partEnd() override;
    void recordEnd(bool closed) override;
    void error(std::size_t offset, std::string_view message) override;

    // After the parser's finish: hands on what is still open and ends the document.
    void finish();
    // The byte-at-a-time scans that the word-at-a-time ones are held to.
    void useReferencePaths();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace ztkf
