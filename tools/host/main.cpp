// ztkf: converts PFS documents into the intermediate stream from the command line.
#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "ztk08f/ztkf.h"

namespace {

const char *statusText(int status) {
    switch (status) {
    case ZTKF_OK: return "converted";
    case ZTKF_NO_MEMORY: return "not enough memory for the stream buffers";
    case ZTKF_INPUT_NOT_OPENED: return "the input cannot be opened";
    case ZTKF_READ_FAILED: return "reading the input failed";
    case ZTKF_OUTPUT_NOT_CREATED: return "the output cannot be created";
    case ZTKF_WRITE_FAILED: return "writing the output failed";
    case ZTKF_READ_PAST_END: return "converted, but the text was read past its end";
    case ZTKF_NO_WORK_BLOCK: return "a work block or temporary file cannot be obtained";
    case ZTKF_NOT_RECOGNISED: return "not a PFS document of a recognised family";
    case ZTKF_NOTHING_STORED: return "the disk is full";
    default: return "unknown status";
    }
}

}  // namespace

int main(int argc, char **argv) {
    CLI::App app{"ztkf: PFS documents into the intermediate stream"};
    app.require_subcommand(1);
    std::string input, output;
    auto *convert = app.add_subcommand("convert", "convert a document");
    convert->add_option("INPUT", input, "the PFS document")->required();
    convert->add_option("-o,--output", output, "the output file");
    CLI11_PARSE(app, argc, argv);

    const int status = ZTKF(input.c_str(), output.c_str(), "", 0, 0, nullptr);
    std::fprintf(stderr, "%s: %s (status %d)\n", input.c_str(), statusText(status), status);
    return status == ZTKF_OK ? 0 : 1;
}
