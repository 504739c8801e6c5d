// The exports of a whole letter: golden text and HTML, the HTML in a browser and a word processor, the RTF too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "export/export.h"
#include "stream/stream_reader.h"
#include "support/temp_dir.h"
#include "export/reader_programs.h"
#include "export/export_letter.h"

namespace {

using exportletter::letterExport;
using exportletter::letterStream;
using ztk::test::programOnPath;
using ztk::test::run;
using ztkf::Format;

// Compares with the checked-in file; ZTK_UPDATE_GOLDEN=1 writes the file instead, for review.
void expectGolden(const std::string &name, const std::string &actual) {
    const std::string path = std::string(ZTK_SOURCE_DIR) + "/tests/export/golden/" + name;
    if (std::getenv("ZTK_UPDATE_GOLDEN")) {
        ztk::test::writeFileBytes(path, actual);
        return;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing; ZTK_UPDATE_GOLDEN=1 writes it";
    EXPECT_EQ(actual, ztk::test::readFileBytes(path)) << "differs from " << path;
}

std::size_t count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Runs of blanks, line ends and form feeds made one blank, none at either end.
std::string normalised(const std::string &text) {
    std::istringstream in(text);
    std::string out;
    for (std::string word; in >> word;) out += (out.empty() ? "" : " ") + word;
    return out;
}

TEST(LetterExport, ReadsWithoutWarnings) {
    for (Format format : {Format::Text, Format::Html, Format::Rtf}) {
        std::vector<std::string> warnings;
        letterExport(format, &warnings);
        EXPECT_EQ(warnings, std::vector<std::string>{}) << ztkf::formatName(format);
    }
}

TEST(LetterExport, TextMatchesItsGoldenFile) { expectGolden("letter.txt", letterExport(Format::Text)); }

TEST(LetterExport, HtmlMatchesItsGoldenFile) { expectGolden("letter.html", letterExport(Format::Html)); }

TEST(LetterExport, RtfCarriesTheLayout) {
    const std::string rtf = letterExport(Format::Rtf);
    const std::string stops = "\\tx720\\tx4320\\tqdec\\tx7200";  // 15, 40 and the decimal 60
    EXPECT_NE(rtf.find("{\\info{\\title ORDER CONFIRMATION}}"), std::string::npos);
    EXPECT_NE(rtf.find("\\qc" + stops + " ORDER CONFIRMATION\\par"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("Dear Mr M\\u252?ller,"), std::string::npos);
    EXPECT_NE(rtf.find(stops + " \\tab Thank you"), std::string::npos);
    EXPECT_NE(rtf.find("{\\b ten days }"), std::string::npos);
    EXPECT_NE(rtf.find("Widget stand                  WS-1\\tab 129.00\\par"), std::string::npos);
    EXPECT_NE(rtf.find("\\li720" + stops + " Please note"), std::string::npos);
    EXPECT_NE(rtf.find("{\\ul orders are final }"), std::string::npos);
    EXPECT_NE(rtf.find("{\\header\n\\pard\\plain\\f0\\fs24\\ql ACME Widgets Ltd\\par\n}"), std::string::npos);
    EXPECT_NE(rtf.find("{\\footer\n\\pard\\plain\\f0\\fs24\\qc Page {\\field{\\*\\fldinst { PAGE }}"), std::string::npos);
    EXPECT_EQ(count(rtf, "\\pagebb"), 1u);
    EXPECT_NE(rtf.find("\\pagebb" + stops + " Enclosure: terms of sale\\par"), std::string::npos);
}

// --- the exports opened by the programs people read them with

class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        chromium_ = programOnPath("chromium");
        if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed";
    }

    // Headless, with a profile of its own and nothing fetched from the network.
    std::vector<std::string> arguments(const std::string &profile) const {
        std::vector<std::string> args = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                                         "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile};
        if (::geteuid() == 0) args.push_back("--no-sandbox");  // the sandbox refuses to run as root
        return args;
    }

    std::string html(const std::string &name, const std::string &content) {
        dir_.write(name, content);
        return "file://" + dir_.file(name);
    }

    std::string chromium_;
    ztk::test::TempDir dir_;
};

TEST_F(BrowserTest, ReadsTheLetterAsTwoPagesOfLines) {
    const std::string url = html("letter.html", letterExport(Format::Html));
    std::vector<std::string> args = arguments(dir_.file("profile"));
    args.push_back("--dump-dom");
    args.push_back(url);
    ASSERT_EQ(run(chromium_, args, dir_.file("dom.html"), dir_.file("errors.txt")), 0) << dir_.read("errors.txt");
    const std::string dom = dir_.read("dom.html");
    EXPECT_NE(dom.find("<title>ORDER CONFIRMATION</title>"), std::string::npos) << dom;
    const std::string pageBreak = "<p style=\"page-break-before:always;break-before:page;";
    EXPECT_EQ(count(dom, pageBreak), 1u);
    EXPECT_EQ(count(dom, ">ACME Widgets Ltd</"), 2u);
    EXPECT_NE(dom.find("Page <span class=\"page-number\">1</span>"), std::string::npos);
    EXPECT_NE(dom.find("Page <span class=\"page-number\">2</span>"), std::string::npos);
    EXPECT_NE(dom.find("<div align=\"center\" style=\"text-align:center;line-height:88%\">ORDER CONFIRMATION</div>"),
              std::string::npos);
    EXPECT_NE(dom.find("Dear Mr M\u00FCller,"), std::string::npos);
    EXPECT_NE(dom.find("<div style=\"text-indent:0.5in;line-height:88%\">Thank you"), std::string::npos);
    EXPECT_NE(dom.find("<b>ten days </b>"), std::string::npos);
    EXPECT_NE(dom.find("<u>orders are final </u>"), std::string::npos);
    EXPECT_NE(dom.find("<div style=\"margin-left:0.5in;line-height:88%\">Please note"), std::string::npos);
    std::string nbsp13;
    for (int k = 0; k < 13; ++k) nbsp13 += "&nbsp;";
    EXPECT_NE(dom.find("WS-1" + nbsp13 + "129.00"), std::string::npos);
    // The second page starts with the text after the page break.
    const std::size_t secondPage = dom.find(pageBreak);
    EXPECT_NE(dom.find("Enclosure: terms of sale", secondPage), std::string::npos);
    EXPECT_EQ(dom.find("Yours sincerely", secondPage), std::string::npos);
}

// --- the letter printed: its pages as pdftotext -layout lays them out

using Page = std::vector<std::string>;  // lines with text, blanks before them kept

std::vector<Page> pagesOf(const std::string &layoutText) {
    std::vector<Page> pages(1);
    std::istringstream in(layoutText);
    for (std::string line; std::getline(in, line);) {
        for (std::size_t ff; (ff = line.find('\f')) != std::string::npos;) {
            if (ff > 0 && line.find_first_not_of(' ') < ff) pages.back().push_back(line.substr(0, ff));
            pages.emplace_back();
            line.erase(0, ff + 1);
        }
        if (line.find_first_not_of(' ') != std::string::npos) pages.back().push_back(line);
    }
    while (!pages.empty() && pages.back().empty()) pages.pop_back();
    return pages;
}

const std::string *lineWith(const Page &page, const std::string &text) {
    for (const std::string &line : page)
        if (line.find(text) != std::string::npos) return &line;
    return nullptr;
}

// Twice the column of the middle of a line's text.
std::size_t doubleMiddle(const std::string &line) {
    return line.find_first_not_of(' ') + line.find_last_not_of(' ') + 1;
}

// What a reader must show of the letter: the running blocks on each page with its number, the
// heading centred like the footer, the prices' points in one column, the break before the
// enclosure.
void expectLetterPages(const std::string &layoutText) {
    const std::vector<Page> pages = pagesOf(layoutText);
    ASSERT_EQ(pages.size(), 2u) << layoutText;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        SCOPED_TRACE("page " + std::to_string(k + 1));
        EXPECT_NE(pages[k].front().find("ACME Widgets Ltd"), std::string::npos) << layoutText;
        EXPECT_NE(pages[k].back().find("Page " + std::to_string(k + 1)), std::string::npos) << layoutText;
    }
    const Page &first = pages[0];
    ASSERT_NE(lineWith(first, "Dear Mr M\u00FCller,"), nullptr) << layoutText;
    const std::string *heading = lineWith(first, "ORDER CONFIRMATION");
    ASSERT_NE(heading, nullptr) << layoutText;
    const std::size_t middle = doubleMiddle(first.back());
    EXPECT_GE(doubleMiddle(*heading) + 2, middle) << layoutText;
    EXPECT_LE(doubleMiddle(*heading), middle + 2) << layoutText;
    EXPECT_GT(heading->find_first_not_of(' '), first.front().find_first_not_of(' ') + 10) << layoutText;
    std::vector<std::size_t> points;
    for (const char *price : {"4.50", "12.95", "129.00"}) {
        const std::string *row = lineWith(first, price);
        ASSERT_NE(row, nullptr) << price << "\n" << layoutText;
        points.push_back(row->find('.', row->find(price)));
    }
    EXPECT_EQ(points[0], points[1]) << layoutText;
    EXPECT_EQ(points[1], points[2]) << layoutText;
    EXPECT_NE(lineWith(pages[1], "Enclosure: terms of sale"), nullptr) << layoutText;
    EXPECT_EQ(lineWith(pages[1], "Yours sincerely"), nullptr) << layoutText;
}

// The PDF's text laid out, written beside it.
std::string layoutTextOf(const std::string &pdf) {
    EXPECT_EQ(run(programOnPath("pdftotext"), {"-layout", pdf, pdf + ".txt"}, pdf + ".out", pdf + ".errors"), 0);
    return ztk::test::readFileBytes(pdf + ".txt");
}

TEST_F(BrowserTest, PrintsTheLetterOnTwoPagesAsItWasLaidOut) {
    if (programOnPath("pdftotext").empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const std::string url = html("letter.html", letterExport(Format::Html));
    std::vector<std::string> args = arguments(dir_.file("profile"));
    args.push_back("--no-pdf-header-footer");
    args.push_back("--print-to-pdf=" + dir_.file("letter.pdf"));
    args.push_back(url);
    ASSERT_EQ(run(chromium_, args, dir_.file("out.txt"), dir_.file("errors.txt")), 0) << dir_.read("errors.txt");
    ASSERT_TRUE(std::filesystem::exists(dir_.file("letter.pdf"))) << dir_.read("errors.txt");
    expectLetterPages(layoutTextOf(dir_.file("letter.pdf")));
}

struct PngSize {
    bool png = false;
    unsigned width = 0, height = 0;
};

PngSize pngSize(const std::string &bytes) {
    PngSize s;
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) return s;
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
        return v;
    };
    s.png = true;
    s.width = be32(16);
    s.height = be32(20);
    return s;
}

TEST_F(BrowserTest, TakesAScreenshotOfThePageWithTheLetterOnIt) {
    // The same page without text, to tell a page with the letter on it from an empty one.
    std::string empty;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ztkf::exportStream(std::string("\x1B\x1D" "DID8\x1F\x1E", 8), Format::Html, {}, empty, warnings));
    const std::vector<std::pair<std::string, std::string>> pages = {{"letter", letterExport(Format::Html)},
                                                                    {"empty", empty}};
    std::vector<std::string> shots;
    for (const auto &[name, content] : pages) {
        const std::string url = html(name + ".html", content);
        std::vector<std::string> args = arguments(dir_.file("profile-" + name));
        args.push_back("--window-size=1000,1300");
        args.push_back("--screenshot=" + dir_.file(name + ".png"));
        args.push_back(url);
        ASSERT_EQ(run(chromium_, args, dir_.file("out.txt"), dir_.file("errors.txt")), 0) << dir_.read("errors.txt");
        shots.push_back(dir_.read(name + ".png"));
    }
    const PngSize size = pngSize(shots[0]);
    ASSERT_TRUE(size.png);
    EXPECT_EQ(size.width, 1000u);
    EXPECT_EQ(size.height, 1300u);
    ASSERT_TRUE(pngSize(shots[1]).png);
    // Text does not compress as well as white paper.
    EXPECT_GT(shots[0].size(), shots[1].size() + 10000) << shots[0].size() << " against " << shots[1].size();
}

// LibreOffice prints what it reads of each export on the same two pages. HTML goes through the
// StarWriter filter: the default import of a file named .html leaves out the first paragraph of
// a document without a page break and starts it with an empty page.
TEST(WordProcessorTest, PrintsEachExportOnTwoPagesAsItWasLaidOut) {
    const std::string soffice = programOnPath("soffice");
    if (soffice.empty()) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
    if (programOnPath("pdftotext").empty()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    struct Reading {
        Format format;
        const char *file;
        const char *filter;  // none: as LibreOffice takes the file by its name
    };
    const Reading readings[] = {{Format::Html, "letter.html", "HTML (StarWriter)"}, {Format::Rtf, "letter.rtf", nullptr}};
    for (const Reading &r : readings) {
        SCOPED_TRACE(r.file);
        ztk::test::TempDir dir;
        dir.write(r.file, letterExport(r.format));
        std::vector<std::string> args = {"-env:UserInstallation=file://" + dir.file("profile"), "--headless"};
        if (r.filter) args.push_back(std::string("--infilter=") + r.filter);
        for (const std::string a : {"--convert-to", "pdf", "--outdir"}) args.push_back(a);
        args.push_back(dir.file("out"));
        args.push_back(dir.file(r.file));
        ASSERT_EQ(run(soffice, args, dir.file("soffice.txt"), dir.file("errors.txt")), 0) << dir.read("errors.txt");
        ASSERT_TRUE(std::filesystem::exists(dir.file("out/letter.pdf"))) << dir.read("soffice.txt") << dir.read("errors.txt");
        expectLetterPages(layoutTextOf(dir.file("out/letter.pdf")));
    }
}

TEST(WordProcessorTest, ReadsTheRtfAsTheTextOfTheTextExport) {
    const std::string soffice = programOnPath("soffice");
    if (soffice.empty()) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
    ztk::test::TempDir dir;
    dir.write("letter.rtf", letterExport(Format::Rtf));
    const std::vector<std::string> args = {"-env:UserInstallation=file://" + dir.file("profile"), "--headless",
                                           "--convert-to", "txt:Text", "--outdir", dir.file("out"), dir.file("letter.rtf")};
    ASSERT_EQ(run(soffice, args, dir.file("soffice.txt"), dir.file("errors.txt")), 0) << dir.read("errors.txt");
    ASSERT_TRUE(std::filesystem::exists(dir.file("out/letter.txt"))) << dir.read("soffice.txt") << dir.read("errors.txt");
    std::string text = dir.read("out/letter.txt");
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);

    // Its text file leaves out headers and footers: compare with the text export without them.
    // The blocks run from their HF2 or HF1 record to the HFX record that closes them.
    std::vector<ztkf::StreamItem> items = ztkf::parseStream(letterStream()), kept;
    bool inBlock = false;
    int blocks = 0;
    for (ztkf::StreamItem &item : items) {
        const bool record = item.kind == ztkf::ItemKind::Record;
        if (record && (item.code == "HF2" || item.code == "HF1")) inBlock = true, ++blocks;
        if (!inBlock) kept.push_back(std::move(item));
        if (record && item.code == "HFX") inBlock = false;
    }
    ASSERT_EQ(blocks, 2);
    std::string withoutBlocks;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ztkf::exportStream(ztkf::assembleStream(kept), Format::Text, {}, withoutBlocks, warnings));
    EXPECT_EQ(normalised(text), normalised(withoutBlocks));
}

}  // namespace
