// ztkf: looks into PFS documents and converts them into the intermediate stream.
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "host/batch_limits.h"
#include "host/convert_command.h"
#include "host/library_call.h"
#include "host/look_commands.h"
#include "ztk08f/ztk.h"

namespace {

// Validators of --to and --codepage: "" when the name is known, otherwise why not. They have no
// description of their own: the option's type name says what it takes.
const CLI::Validator formatName(
    [](const std::string &name) {
        // The text returned here becomes the message of the parse error. A name that passes is one
        // formatNamed knows, and that is what lets main dereference formatNamed's result later
        // without testing it.
        return ztkf::formatNamed(name) ? std::string() : "unknown format " + name + " (" + ztkf::formatNames() + ")";
    },
    "");
// Checks the text of --jobs before it is stored, so that a bad count ends as a usage error and not
// as a strange number of jobs.
const CLI::Validator jobCount(
    [](const std::string &text) {
        unsigned long n = 0;
        std::size_t used = 0;
        try {
            n = std::stoul(text, &used);
        } catch (const std::exception &) {
            used = 0;
        }
        // The whole text must be the number: "8x" reads as 8 but uses 1 of 2 characters, so it is
        // refused. "-1" is taken by stoul and wraps to a huge value, which the upper limit
        // catches. An empty text throws and matches used == 0, yet n is still 0 and fails n >= 1.
        return used == text.size() && n >= 1 && n <= 4096 ? std::string() : "not a number from 1 to 4096: " + text;
    },
    "");
const CLI::Validator codePageName(
    [](const std::string &name) {
        return ztk_code_page_usable(name.c_str()) != 0
                   ? std::string()
                   : "unknown code page " + name + " (" + ztkf::codePageNames() + ")";
    },
    "");

// Help and version go to standard output; a failed write there is a failure like any other.
int afterHelp(int code) {
    // Two buffers need flushing: CLI11 prints its help through std::cout, while the help
    // subcommand uses fputs on stdout.
    std::cout.flush();
    // fflush alone reports only what it still had to write; ferror also remembers a write that
    // failed earlier, for instance when a long help text overflowed the buffer onto a full disk.
    if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
    std::fprintf(stderr, "ztkf: writing to standard output failed\n");
    return 1;
}

// Looks a subcommand up by its exact name. The filter that accepts everything matters:
// get_subcommands without one returns just the subcommands that were parsed, which under "ztkf
// help convert" would not include convert. The pointer belongs to app; it is null for an unknown
// name, so the caller has to test it.
CLI::App *findSubcommand(CLI::App &app, const std::string &name) {
    for (CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; }))
        if (sub->get_name() == name) return sub;
    return nullptr;
}

}  // namespace

// Works in three steps: bind the options to local variables, parse, then run the one subcommand
// that was parsed. CLI11 writes into those locals during the parse, so they must stay alive until
// it is over. A usage error returns 2; otherwise the result is that of the run function or of
// afterHelp.
int main(int argc, char **argv) {
    CLI::App app{"ztkf: shows, inspects and converts documents of the PFS word processors"};
    app.name("ztkf");
    app.set_version_flag("--version", std::string("ztkf ") + ztk_version());
    // Zero subcommands are let through so that a bare "ztkf" reaches the end of main and gets the
    // full help there, instead of a short parse error.
    app.require_subcommand(0, 1);

    ztkf::ConvertOptions convert;
    CLI::App *convertCommand = app.add_subcommand("convert", "convert PFS documents into intermediate streams");
    convertCommand->add_option("INPUT", convert.inputs,
                               "PFS documents, directories with -r, or - for standard input (with -o or -d)")
        ->required()
        ->type_name("");
    CLI::Option *output = convertCommand->add_option(
        "-o,--output", convert.output, "the output of a single input (default: its name with .int); - for standard output")
        ->type_name("FILE");
    CLI::Option *directory =
        convertCommand->add_option("-d,--directory", convert.directory, "the directory that receives the outputs")
            ->type_name("DIR");
    // Giving both is a parse error, so the code after the parse never has to choose between them.
    output->excludes(directory);
    convertCommand->add_flag("-r,--recursive", convert.recursive,
                             "convert the files of the directories given, and of their subdirectories");
    convertCommand->add_option("-j,--jobs", convert.jobs, "convert N files at once (default: one per core)")
        ->type_name("N")
        ->check(jobCount);
    CLI::Option *force = convertCommand->add_flag("--force", convert.force, "replace outputs that exist already");
    convertCommand
        ->add_flag("--skip-existing", convert.skipExisting,
                   "skip an input whose output exists, so that the same command finishes a stopped batch")
        ->excludes(force);
    convertCommand->add_flag("--keep-extension", convert.keepExtension,
                             "keep the input's extension in the output's name (letter.wrd.int), so that letter.wrd "
                             "and letter.gerbil do not share one");
    convertCommand->add_flag("--verify", convert.verify,
                             "read each output back and compare its pages, words, characters, attributes, running "
                             "blocks and the rest with the document's: a difference no loss of the format explains "
                             "fails the file, which then leaves no output");
    // Kept as text and turned into values after the parse; empty then means that the option was
    // not given.
    std::string timeoutText, maxSizeText;
    convertCommand
        ->add_option("--timeout", timeoutText,
                     "stop a conversion that runs longer than SECONDS (decimals allowed): the file fails and leaves "
                     "nothing behind. The clock is looked at between the conversion's steps (a fiftieth of the "
                     "conversion, or 256 KiB of an export), so a file may run over by one step")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](const std::string &text) {
                // Parsed here just for the verdict; the value itself is computed again once the
                // parse has succeeded.
                return ztkf::parseSeconds(text) ? std::string() : "not a number of seconds above 0: " + text;
            },
            ""));
    convertCommand
        ->add_option("--max-size", maxSizeText,
                     "refuse PFS documents larger than BYTES (K, M, G: KiB, MiB, GiB) before converting them; "
                     "they count as failed")
        ->type_name("BYTES")
        ->check(CLI::Validator(
            [](const std::string &text) {
                return ztkf::parseByteCount(text) ? std::string() : "not a size in bytes (such as 50M): " + text;
            },
            ""));
    convertCommand
        ->add_option("--log", convert.log,
                     "append every file's JSON object and the run's summary (JSON Lines) to FILE as well")
        ->type_name("FILE");
    convertCommand->add_option("--version-text", convert.versionText,
                               "the product release to hand to the filter (it is only recorded)")
        ->type_name("V");
    convertCommand->add_flag("-q,--quiet", convert.quiet, "no progress bar, and only failures are reported");
    convertCommand->add_flag("--json", convert.json,
                             "one JSON object per file, then a summary object, on standard output (JSON Lines)");
    // These defaults hold when the options are absent. "int" has to remain a name formatNamed
    // knows, because main dereferences the result for it as well.
    std::string convertFormat = "int", convertCodePage = "CP437";
    // The option is kept so that its count can later tell a typed "--to int" from the default
    // "int".
    CLI::Option *to =
        convertCommand
            ->add_option("--to", convertFormat,
                         "one of " + ztkf::formatNames() + " (int: the stream); default: as the extension of -o says, else int")
            ->type_name("FORMAT")
            ->check(formatName);
    convertCommand->add_option("--codepage", convertCodePage,
                               "the DOS code page of the document's characters, for the exports: CP437 (the default), CP850, "
                               "CP852, CP860, CP863, CP865, CP1252, or any other single-byte one iconv knows")
        ->type_name("NAME")
        ->check(codePageName);

    std::string showInput;
    bool showJson = false;
    CLI::App *showCommand = app.add_subcommand("show", "convert a document in memory and show its stream readably");
    showCommand->add_option("INPUT", showInput, "a PFS document; - for standard input")->required()->type_name("");
    showCommand->add_flag("--json", showJson, "one JSON object per record or text run");
    std::string showFormat = "int", showCodePage = "CP437";
    showCommand->add_option("--to", showFormat, "one of " + ztkf::formatNames() + " (int: the readable stream, the default)")
        ->type_name("FORMAT")
        ->check(formatName);
    showCommand->add_option("--codepage", showCodePage,
                            "the DOS code page of the document's characters (default CP437; see convert --help)")
        ->type_name("NAME")
        ->check(codePageName);

    // FILE is not required, so without it this value stays and standard input is read.
    std::string dumpFile = "-";
    bool dumpJson = false;
    CLI::App *dumpCommand = app.add_subcommand("dump", "show an intermediate stream readably, one record a line");
    dumpCommand->add_option("FILE", dumpFile, "the stream; - or nothing for standard input")->type_name("");
    dumpCommand->add_flag("--json", dumpJson, "one JSON object per record or text run");

    std::vector<std::string> detectFiles;
    bool detectJson = false;
    CLI::App *detectCommand =
        app.add_subcommand("detect", "identify each file (product, PRONOM, MIME type) and summarise its layout header");
    detectCommand->add_option("FILE", detectFiles, "the files to look at; - for standard input")
        ->required()
        ->type_name("");
    detectCommand->add_flag("--json", detectJson, "one JSON object per file");

    // Set after the subcommands, which would otherwise inherit it.
    app.footer("Run 'ztkf help SUBCOMMAND' for the options of a subcommand.\n\n"
               "Exit codes: 0 done; 1 a file failed (or could not be read or written); 2 a usage error;\n"
               "130 interrupted (Ctrl-C, SIGINT); 143 terminated (SIGTERM). Nothing partial is left behind.");

    std::string helpTopic;
    CLI::App *helpCommand = app.add_subcommand("help", "show the help of ztkf or of a subcommand");
    helpCommand->add_option("SUBCOMMAND", helpTopic, "the subcommand");

    // The parse throws for --help and --version too, not just for mistakes; the exit code in the
    // exception tells them apart.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // Help and version end the parse with code 0; everything else is a usage error, said under
        // the name of the command it belongs to.
        if (e.get_exit_code() == 0) return afterHelp(app.exit(e));
        std::string command = "ztkf";
        // Builds the name for the message: a bad --jobs gives "ztkf convert: ..." and points to
        // 'ztkf convert --help'.
        for (CLI::App *sub : app.get_subcommands())
            if (sub->parsed()) command += " " + sub->get_name();
        std::fprintf(stderr, "%s: %s\nRun '%s --help' for more information.\n", command.c_str(), e.what(),
                     command.c_str());
        return 2;
    }

    if (convertCommand->parsed()) {
        convert.format = *ztkf::formatNamed(convertFormat);
        // -o NAME.html asks for HTML by itself; a name that says another format than --to is a
        // mistake the user should hear of before anything is written.
        if (!convert.output.empty() && convert.output != "-") {
            // An extension that names no format yields nothing here, and the format from --to, or
            // its default, stands.
            if (const std::optional<int> named = ztkf::formatOfPath(convert.output)) {
                // The count is tested rather than the value: "-o a.html" alone switches to HTML,
                // whereas "--to int -o a.html" is a contradiction and is refused below.
                if (to->count() == 0) {
                    convert.format = *named;
                } else if (*named != convert.format) {
                    std::fprintf(stderr,
                                 "ztkf convert: -o %s names a %s file, but --to asks for %s; give the name the "
                                 "extension %s, or leave --to out\n",
                                 convert.output.c_str(), ztk_format_name(*named), ztk_format_name(convert.format),
                                 ztk_format_extension(convert.format));
                    return 2;
                }
            }
        }
        convert.codePage = convertCodePage;
        // Must follow the block above, which may have changed the format to the one -o names.
        convert.extension = ztk_format_extension(convert.format);
        // Without the option the field keeps the value ConvertOptions gave it.
        if (!timeoutText.empty()) convert.timeout = ztkf::parseSeconds(timeoutText);
        if (!maxSizeText.empty()) {
            convert.maxSize = ztkf::parseByteCount(maxSizeText);
            // The size as the user typed it, such as 50M, goes along with the number of bytes.
            convert.maxSizeText = maxSizeText;
        }
        return ztkf::runConvert(convert);
    }
    // At most one subcommand can have been parsed, so the order of these tests does not matter.
    if (showCommand->parsed())
        return ztkf::runShow(showInput, showJson, *ztkf::formatNamed(showFormat),
                             showCodePage);
    if (dumpCommand->parsed()) return ztkf::runDump(dumpFile, dumpJson);
    if (detectCommand->parsed()) return ztkf::runDetect(detectFiles, detectJson);
    if (helpCommand->parsed()) {
        if (helpTopic.empty()) {
            std::fputs(app.help().c_str(), stdout);
            return afterHelp(0);
        }
        // Searches every subcommand, as the only one parsed here is help itself.
        CLI::App *topic = findSubcommand(app, helpTopic);
        if (topic == nullptr) {
            std::fprintf(stderr, "ztkf help: there is no subcommand %s\n", helpTopic.c_str());
            return 2;
        }
        // The program's name is passed as the prefix, so that the usage line reads "ztkf convert"
        // and not just "convert".
        std::fputs(topic->help(app.get_name()).c_str(), stdout);
        return afterHelp(0);
    }
    // Reached when no subcommand was given. That is a usage error, so the help goes to standard
    // error and a pipe reading standard output receives nothing.
    std::fputs(app.help().c_str(), stderr);
    return 2;
}
