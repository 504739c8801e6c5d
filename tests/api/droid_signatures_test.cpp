// The DROID signature file of share/ztk08f: it knows exactly the documents the recognition takes.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/document_builder.h"
#include "support/temp_dir.h"
#include "ztk08f/ztk.h"

namespace {

using ztk::test::DocumentBuilder;

// A byte sequence of the file's syntax: hexadecimal bytes, "??" for any byte and "{n}" for n
// bytes of any value, anchored at an offset from the start of the file.
struct Anchored {
    std::size_t offset;
    std::string sequence;
};

struct Signature {
    std::string id;
    std::vector<Anchored> parts;
};

struct Format {
    std::string puid, version;
    std::set<std::string> signatures;
};

bool matches(const std::string &bytes, const Anchored &a) {
    std::size_t at = a.offset;
    const std::string &s = a.sequence;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '{') {
            const std::size_t close = s.find('}', i);
            at += std::stoul(s.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        if (at >= bytes.size()) return false;
        if (s.compare(i, 2, "??") != 0 &&
            static_cast<unsigned char>(bytes[at]) != std::stoul(s.substr(i, 2), nullptr, 16))
            return false;
        ++at;
        i += 2;
    }
    return true;
}

struct SignatureFile {
    std::vector<Signature> signatures;
    std::vector<Format> formats;

    explicit SignatureFile(const std::string &xml) {
        const std::regex signature(R"re(<InternalSignature ID="(\d+)"[^>]*>([\s\S]*?)</InternalSignature>)re");
        const std::regex part(R"re(Reference="BOFoffset">\s*<SubSequence[^>]*SubSeqMaxOffset="(\d+)" SubSeqMinOffset="(\d+)">\s*<Sequence>([^<]*)</Sequence>)re");
        for (std::sregex_iterator it(xml.begin(), xml.end(), signature), end; it != end; ++it) {
            Signature sig{(*it)[1], {}};
            const std::string body = (*it)[2];
            for (std::sregex_iterator p(body.begin(), body.end(), part); p != end; ++p) {
                // Each sequence stands at one place, as the recognition looks at one place.
                EXPECT_EQ((*p)[1], (*p)[2]);
                sig.parts.push_back({std::stoul((*p)[2]), (*p)[3]});
            }
            EXPECT_FALSE(sig.parts.empty()) << sig.id;
            signatures.push_back(sig);
        }
        const std::regex format(R"re(<FileFormat ID="\d+"[^>]* PUID="([^"]+)" Version="([^"]*)">([\s\S]*?)</FileFormat>)re");
        const std::regex member(R"re(<InternalSignatureID>(\d+)</InternalSignatureID>)re");
        for (std::sregex_iterator it(xml.begin(), xml.end(), format), end; it != end; ++it) {
            Format f{(*it)[1], (*it)[2], {}};
            const std::string body = (*it)[3];
            for (std::sregex_iterator m(body.begin(), body.end(), member); m != end; ++m) f.signatures.insert((*m)[1]);
            formats.push_back(f);
        }
    }

    // "fmt/1282 1.03" for each format one of whose signatures matches all its parts.
    std::set<std::string> formatsOf(const std::string &bytes) const {
        std::set<std::string> found;
        for (const Signature &sig : signatures) {
            bool all = true;
            for (const Anchored &a : sig.parts) all = all && matches(bytes, a);
            if (!all) continue;
            for (const Format &f : formats)
                if (f.signatures.count(sig.id)) found.insert(f.puid + " " + f.version);
        }
        return found;
    }
};

// "fmt/1282 1.03": the identifier and the release the library gives the document, as the
// signature file names them ("PFS:First Choice 1.03" is release 1.03); none when not recognised.
std::set<std::string> recognised(const std::string &bytes) {
    ztk_identification *id = nullptr;
    if (ztk_identify_memory(bytes.data(), bytes.size(), &id) != ZTK_OK) return {};
    const std::string release = id->product_release;
    const std::string version = release.substr(release.find_last_of(' ') + 1);
    std::set<std::string> found = {std::string(id->pronom_id) + " " + version};
    ztk_identification_free(id);
    return found;
}

TEST(DroidSignatures, MatchExactlyTheDocumentsTheLibraryRecognises) {
    const SignatureFile file(ztk::test::readFileBytes(std::string(ZTK_SOURCE_DIR) + "/share/ztk08f/droid-signatures.xml"));
    ASSERT_EQ(file.signatures.size(), 13u);
    ASSERT_EQ(file.formats.size(), 5u);

    struct Case {
        const char *name;
        std::string bytes;
        bool document;
    };
    const auto text = [](DocumentBuilder d) { return d.startText().text("Dear Sir,").hardLineEnd().endText().build(); };
    std::string shortWrd = text(DocumentBuilder::wrd('1'));
    shortWrd.resize(1023);
    std::string zip("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
    zip.resize(2048, 'z');
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    pdf.resize(2048, ' ');
    std::string plain(3000, 'a');
    plain.replace(640, 6, "WRD pc");  // the letters in another case
    const Case cases[] = {
        {"WRD PC 1.00", text(DocumentBuilder::wrd('1')), true},
        {"WRD PC 2.00", text(DocumentBuilder::wrd('2')), true},
        {"TYPE 2", text(DocumentBuilder::type2()), true},
        {"TYPE 3", text(DocumentBuilder::type3()), true},
        {"TYPE 4", text(DocumentBuilder::type4()), true},
        {"GERBILDOC release 0", text(DocumentBuilder::gerbil(0)), true},
        {"GERBILDOC release 1", text(DocumentBuilder::gerbil(1)), true},
        {"GERBILDOC2 release 2", text(DocumentBuilder::gerbil(2, true)), true},
        {"GERBILDOC release 3", text(DocumentBuilder::gerbil(3)), true},
        {"GERBILDOC2 release 3", text(DocumentBuilder::gerbil(3, true)), true},
        {"GERBILDOC release 4", text(DocumentBuilder::gerbil(4)), false},
        {"WRD PC version 3", text(DocumentBuilder::wrd('3')), false},
        {"WRD PC of 1023 bytes", shortWrd, false},
        {"plain text", plain, false},
        {"a zip archive", zip, false},
        {"a PDF file", pdf, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<std::string> library = recognised(c.bytes);
        EXPECT_EQ(!library.empty(), c.document);
        EXPECT_EQ(file.formatsOf(c.bytes), library);
    }
    // A First Choice file with a Professional Write name at 640 is First Choice to the library;
    // the file says so by priority, and both of its signatures match.
    std::string both = text(DocumentBuilder::gerbil(0));
    both.replace(640, 11, std::string("\x06TYPE 4\x00\x04" "2.", 11));
    EXPECT_EQ(recognised(both), std::set<std::string>{"fmt/1282 1.03"});
    EXPECT_EQ(file.formatsOf(both), (std::set<std::string>{"fmt/1282 1.03", "x-fmt/353 2.0"}));
}

}  // namespace
