// The significant properties: counted from the stream, read back from every export, and the check that catches a broken export.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "export/export.h"
#include "export/properties.h"
#include "export/readback.h"
#include "export/verification.h"
#include "export/export_letter.h"
#include "support/convert.h"
#include "support/document_builder.h"
#include "support/temp_dir.h"
#include "ztk08f/ztk.h"

namespace {

using ztk::test::DocumentBuilder;
using ztkf::Format;
using ztkf::Property;

// --- documents of every family whose properties the test knows by construction

struct Layout {
    const char *name;
    DocumentBuilder (*make)();
};

// name           layout
const Layout layouts[] = {
    {"WRD PC 1", [] { return DocumentBuilder::wrd('1'); }},
    {"WRD PC 2", [] { return DocumentBuilder::wrd('2'); }},
    {"TYPE 2", [] { return DocumentBuilder::type2(); }},
    {"TYPE 3", [] { return DocumentBuilder::type3(); }},
    {"TYPE 4", [] { return DocumentBuilder::type4(); }},
    {"GERBILDOC release 0", [] { return DocumentBuilder::gerbil(0); }},
    {"GERBILDOC2 release 2", [] { return DocumentBuilder::gerbil(2, true); }},
    {"GERBILDOC release 3", [] { return DocumentBuilder::gerbil(3); }},
};

// One line of the document: its words, the bold ones among them, and whether a hard line end
// (rather than a soft one) closes it; a page break before it when breakBefore.
struct Line {
    std::vector<std::string> words;
    std::size_t boldFrom = 0, boldTo = 0;  // the words [boldFrom, boldTo) are bold
    bool hard = true;
    bool breakBefore = false;
};

const std::vector<Line> lines = {
    {{"Dear", "Sir,"}},
    // Long enough to stay a soft line end: a short line before a line of text ends its paragraph.
    {{"the", "garden", "widgets", "you", "asked", "for", "in", "your", "letter", "of", "the", "third", "of", "May"},
     2, 4, false},
    {{"are", "on", "their", "way", "to", "you."}, 0, 0, true},
    {{"Yours", "faithfully,"}, 0, 2},
    {{"Enclosure:", "price", "list"}, 0, 0, true, true},
};

std::string documentOf(const Layout &layout) {
    DocumentBuilder doc = layout.make();
    // The line byte in front of the first line of a TYPE3 text says it ends its paragraph. A
    // TYPE 4 text opens with a margin block, which takes that byte: its first line is soft-ended.
    if (doc.family() == ztk::FAMILY_TYPE3 && doc.laterRelease())
        doc.startText();
    else if (doc.family() == ztk::FAMILY_TYPE3)
        doc.pageStart(0x01);
    else
        doc.startText();
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line &line = lines[k];
        // The command on a line of its own: a page mark of the text is a line end in GERBIL.
        if (line.breakBefore) {
            doc.command("NEW");
            doc.family() == ztk::FAMILY_TYPE3 ? doc.lineEnd(0x01) : doc.hardLineEnd();
        }
        for (std::size_t w = 0; w < line.words.size(); ++w) {
            if (w > 0) doc.text(" ");
            if (w >= line.boldFrom && w < line.boldTo) doc.attr(line.words[w], 0x82);
            else doc.text(line.words[w]);
        }
        // In TYPE3 the line byte in front of a line says whether that line ends its paragraph.
        const bool nextHard = k + 1 == lines.size() || lines[k + 1].hard || lines[k + 1].breakBefore;
        if (doc.family() == ztk::FAMILY_TYPE3)
            doc.lineEnd(nextHard ? 0x01 : 0x00);
        else
            line.hard ? doc.hardLineEnd() : doc.lineEnd();
    }
    return doc.endText().build();
}

// firstSoft: the first line's end is soft whatever the table says (TYPE 4).
ztkf::Properties expectedOfLines(bool firstSoft = false) {
    ztkf::Properties p;
    if (firstSoft) --p.at(Property::Paragraphs);
    p.at(Property::Pages) = 1;
    for (const Line &line : lines) {
        if (line.breakBefore) ++p.at(Property::Pages);
        ++p.at(Property::Lines);
        if (line.hard) ++p.at(Property::Paragraphs);
        p.at(Property::Words) += line.words.size();
        for (std::size_t w = 0; w < line.words.size(); ++w) {
            p.at(Property::Characters) += line.words[w].size();
            if (w >= line.boldFrom && w < line.boldTo) p.at(Property::Bold) += line.words[w].size();
        }
    }
    return p;
}

std::string streamOf(const std::string &document) {
    const ztk::test::Conversion c = ztk::test::convert(document);
    EXPECT_EQ(c.status, 0);
    return c.output;
}

const Property checked[] = {Property::Pages, Property::Paragraphs, Property::Lines, Property::Words,
                            Property::Characters, Property::Bold, Property::Underline, Property::RunningBlocks};

TEST(Properties, CountedFromTheStreamOfEveryFamily) {
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        const ztkf::Properties expected = expectedOfLines(layout.make().laterRelease() && layout.make().family() == ztk::FAMILY_TYPE3);
        const ztkf::Properties found = ztkf::countProperties(streamOf(documentOf(layout)));
        for (Property kind : checked) EXPECT_EQ(found.of(kind), expected.of(kind)) << ztkf::propertyName(kind);
    }
}

// Exports the stream and reads it back: what a format carries must be what the stream says, and
// the comparison must pass.
struct Exported {
    ztkf::ReadBack back;
    ztkf::Verification check;
};

Exported exportAndCheck(const std::string &stream, Format format) {
    std::string out;
    ztkf::ExportReport report;
    {
        ztkf::StringSink sink(out);
        ztkf::Exporter exporter(format, {}, sink, report);
        exporter.feed(stream);
        EXPECT_TRUE(exporter.finish());
    }
    const ztkf::Properties source = ztkf::countProperties(stream);
    Exported e{ztkf::readExport(format, out, source), {}};
    e.check = ztkf::compareProperties(format, source, report.losses, e.back);
    return e;
}

const Format allFormats[] = {Format::Stream, Format::Text, Format::Html, Format::Rtf,
                             Format::Markdown, Format::Odt, Format::Docx};

TEST(Properties, ReadBackFromEveryExportOfEveryFamily) {
    for (const Layout &layout : layouts) {
        const ztkf::Properties expected = expectedOfLines(layout.make().laterRelease() && layout.make().family() == ztk::FAMILY_TYPE3);
        const std::string stream = streamOf(documentOf(layout));
        for (Format format : allFormats) {
            SCOPED_TRACE(std::string(layout.name) + " as " + ztkf::formatName(format));
            const Exported e = exportAndCheck(stream, format);
            EXPECT_TRUE(e.back.failure.empty()) << e.back.failure;
            EXPECT_EQ(e.check.failures, 0u);
            for (Property kind : checked) {
                if (!e.back.carries(kind)) continue;
                // The formats that set a paragraph as one block join its soft-ended lines.
                if (kind == Property::Lines) continue;
                EXPECT_EQ(e.back.found.of(kind), expected.of(kind)) << ztkf::propertyName(kind);
            }
        }
    }
}

// A TYPE 4 ruler of a plain stop at 20 and a decimal one at 40, and typed blanks before a
// number whose point stands on the decimal stop: the blanks pass the plain stop on the way.
std::string decimalStepsStream() {
    DocumentBuilder doc = DocumentBuilder::type4();
    doc.startText().marginBlock(10, 75, {20}, {40}).lineEnd(0x00);
    doc.text("Total" + std::string(23, ' ') + "12.50").hardLineEnd();
    doc.text("Net" + std::string(26, ' ') + "9.75").hardLineEnd();
    return streamOf(doc.endText().build());
}

// Documents that every export must hold as their streams say, or explain what it lost.
struct Sample {
    const char *name;
    std::string (*stream)();
};

// name                                                 stream
const Sample samples[] = {
    {"the letter of the export tests", exportletter::letterStream},
    {"typed blanks that pass a stop to a decimal one", decimalStepsStream},
};

TEST(Properties, NoDifferenceInAnyExport) {
    for (const Sample &sample : samples) {
        const std::string stream = sample.stream();
        for (Format format : allFormats) {
            SCOPED_TRACE(std::string(sample.name) + " as " + ztkf::formatName(format));
            const Exported e = exportAndCheck(stream, format);
            EXPECT_EQ(e.check.failures, 0u);
            for (std::size_t k = 0; k < ztkf::PROPERTY_KINDS; ++k)
                EXPECT_NE(e.check.checks[k].verdict, ztkf::Verdict::Different) << ztkf::propertyName(Property(k));
        }
    }
}

// The letter of the export tests: centring, tab steps, decimal stops, an extended character,
// both running blocks with a page number, and a NEW PAGE command.
TEST(Properties, OfTheLetterInEveryExport) {
    const std::string stream = exportletter::letterStream();
    const ztkf::Properties p = ztkf::countProperties(stream);
    const std::map<Property, uint64_t> known = {
        {Property::Pages, 2},           {Property::Bold, 7},          {Property::Underline, 14},
        {Property::ExtendedCharacters, 1}, {Property::CentredLines, 1}, {Property::RunningBlocks, 2},
        {Property::HeaderLines, 1},     {Property::FooterLines, 1},   {Property::PageNumberFields, 1},
        {Property::NewPageCommands, 1}, {Property::JustifyCommands, 0},
    };
    for (const auto &[kind, value] : known) EXPECT_EQ(p.of(kind), value) << ztkf::propertyName(kind);
    // What each format cannot hold of the letter shows as such, not as a failure.
    EXPECT_EQ(exportAndCheck(stream, Format::Markdown).check.of(Property::Pages).verdict, ztkf::Verdict::NotCarried);
    EXPECT_EQ(exportAndCheck(stream, Format::Text).check.of(Property::Bold).verdict, ztkf::Verdict::NotCarried);
}

// --- the check catches a broken export

// Replaces the first occurrence of what in text; the test fails when there is none.
std::string edited(std::string text, const std::string &what, const std::string &by) {
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), by);
    return text;
}

std::string exportOf(const std::string &stream, Format format) {
    std::string out;
    std::vector<std::string> warnings;
    ztkf::exportStream(stream, format, {}, out, warnings);
    return out;
}

TEST(Properties, AnExportThatDropsAWordAPageBreakOrARunningBlockFails) {
    const std::string stream = exportletter::letterStream();
    const ztkf::Properties source = ztkf::countProperties(stream);
    ztkf::LossCounts noLosses;
    struct Case {
        const char *name;
        Format format;
        std::string (*mutate)(const std::string &);
        Property differs;
    };
    const Case cases[] = {
        {"text without a word", Format::Text, [](const std::string &s) { return edited(s, "Yours ", ""); }, Property::Words},
        {"text without its page break", Format::Text, [](const std::string &s) { return edited(s, "\f", "\n"); },
         Property::Pages},
        {"HTML without a word", Format::Html, [](const std::string &s) { return edited(s, "Yours ", ""); },
         Property::Words},
        {"HTML without its page break", Format::Html,
         [](const std::string &s) { return edited(s, "page-break-before:always", ""); }, Property::Pages},
        {"RTF without a word", Format::Rtf, [](const std::string &s) { return edited(s, "Yours ", ""); }, Property::Words},
        {"RTF without its page break", Format::Rtf, [](const std::string &s) { return edited(s, "\\pagebb", ""); },
         Property::Pages},
        {"RTF without its header", Format::Rtf,
         [](const std::string &s) { return std::regex_replace(s, std::regex(R"(\{\\header[^}]*\})"), ""); },
         Property::RunningBlocks},
        {"Markdown without a word", Format::Markdown, [](const std::string &s) { return edited(s, "Yours ", ""); },
         Property::Words},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string broken = c.mutate(exportOf(stream, c.format));
        const ztkf::Verification v =
            ztkf::compareProperties(c.format, source, noLosses, ztkf::readExport(c.format, broken, source));
        EXPECT_GT(v.failures, 0u);
        EXPECT_EQ(v.of(c.differs).verdict, ztkf::Verdict::Different);
    }
}

// ODT and DOCX are archives: one cut short cannot be read back at all, which is no comparison.
TEST(Properties, ABrokenArchiveCannotBeReadBack) {
    const std::string stream = exportletter::letterStream();
    const ztkf::Properties source = ztkf::countProperties(stream);
    for (Format format : {Format::Odt, Format::Docx}) {
        SCOPED_TRACE(ztkf::formatName(format));
        std::string archive = exportOf(stream, format);
        archive.resize(archive.size() / 2);
        EXPECT_FALSE(ztkf::readExport(format, archive, source).failure.empty());
    }
}

// --- the interface: a conversion's report holds the properties, and ztk_verify_memory checks

TEST(Properties, ThroughTheInterface) {
    const std::string document = documentOf(layouts[0]);
    for (int format = ZTK_FORMAT_STREAM; format <= ZTK_FORMAT_DOCX; ++format) {
        SCOPED_TRACE(ztk_format_name(format));
        ztk_options options;
        ztk_options_init(&options);
        options.format = format;
        void *data = nullptr;
        size_t size = 0;
        ztk_report *report = nullptr;
        ASSERT_EQ(ztk_convert_memory_with_properties(document.data(), document.size(), &options, &data, &size, &report),
                  ZTK_OK);
        ASSERT_TRUE(ztk_report_has_properties(report));
        EXPECT_EQ(ztk_report_property(report, ZTK_PROPERTY_WORDS), expectedOfLines().of(Property::Words));
        ztk_verification *v = nullptr;
        ASSERT_EQ(ztk_verify_memory(data, size, format, report, &v), ZTK_OK);
        EXPECT_EQ(ztk_verification_failures(v), 0u);
        EXPECT_EQ(ztk_verification_verdict(v, ZTK_PROPERTY_WORDS), ZTK_VERDICT_EQUAL);
        ztk_verification_free(v);
        // A word less is found out.
        std::string broken(static_cast<const char *>(data), size);
        if (format != ZTK_FORMAT_ODT && format != ZTK_FORMAT_DOCX) {
            broken = edited(broken, "faithfully,", "");
            ASSERT_EQ(ztk_verify_memory(broken.data(), broken.size(), format, report, &v), ZTK_OK);
            EXPECT_EQ(ztk_verification_verdict(v, ZTK_PROPERTY_WORDS), ZTK_VERDICT_DIFFERENT);
            EXPECT_EQ(ztk_verification_expected(v, ZTK_PROPERTY_WORDS) - 1, ztk_verification_found(v, ZTK_PROPERTY_WORDS));
            ztk_verification_free(v);
        }
        ztk_free(data);
        ztk_report_free(report);
    }
    // The plain call counts nothing, and a report without properties checks nothing.
    void *data = nullptr;
    size_t size = 0;
    ztk_report *report = nullptr;
    ASSERT_EQ(ztk_convert_memory(document.data(), document.size(), nullptr, &data, &size, &report), ZTK_OK);
    EXPECT_FALSE(ztk_report_has_properties(report));
    ztk_verification *v = nullptr;
    EXPECT_EQ(ztk_verify_memory(data, size, ZTK_FORMAT_STREAM, report, &v), ZTK_INVALID_ARGUMENT);
    EXPECT_EQ(v, nullptr);
    ztk_free(data);
    ztk_report_free(report);
    EXPECT_EQ(ztk_verify_memory("x", 1, ZTK_FORMAT_TEXT, nullptr, nullptr), ZTK_INVALID_ARGUMENT);
    EXPECT_EQ(std::string(ztk_property_name(ZTK_PROPERTY_EXTENDED_CHARACTERS)), "extended_characters");
    EXPECT_EQ(ztk_property_name(ZTK_PROPERTY_KINDS), nullptr);
}

}  // namespace
