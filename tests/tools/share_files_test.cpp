// The magic(5) fragment and the shared MIME-info package in share/, read by file, xmllint and gio.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/document_builder.h"
#include "support/temp_dir.h"
#include "ztk08f/ztk.h"

namespace {

using ztk::test::DocumentBuilder;
using ztk::test::TempDir;

const std::string magicFile = ZTK_SOURCE_DIR "/share/magic/ztk08f";
const std::string mimePackage = ZTK_SOURCE_DIR "/share/mime/packages/ztk08f.xml";

struct Ran {
    int exitCode = -1;
    std::string out;  // standard output, and standard error with it
};

// Runs a shell command line; its words are the test's own paths, quoted where they need it.
Ran run(const std::string &command) {
    Ran r;
    std::FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r;
}

bool installed(const std::string &program) { return run("command -v " + program).exitCode == 0; }

std::string quoted(const std::string &word) { return "'" + word + "'"; }

// The MIME type the library gives the bytes; "" when it takes them for no document.
std::string libraryType(const std::string &bytes) {
    ztk_identification *id = nullptr;
    if (ztk_identify_memory(bytes.data(), bytes.size(), &id) != ZTK_OK) return "";
    const std::string type = id->mime_type;
    ztk_identification_free(id);
    return type;
}

struct Case {
    const char *name;
    std::string bytes;
    std::string description;  // what file says with the fragment alone; "" for no document
    std::string mime;         // "" for no document
    // What the MIME database answers, where it cannot say what the library says: it has no
    // "not", so a GERBILDOC signature whose release is too high cannot hide one at 0x280.
    const char *desktop = nullptr;
};

// Every signature the recogniser knows, and the near misses around each of its conditions.
std::vector<Case> cases() {
    const std::string wrd = DocumentBuilder::wrd().build(), gerbil = DocumentBuilder::gerbil().build();
    std::string wrdVersion3 = wrd, gerbilRelease4 = gerbil, both = wrd, bothRelease4 = wrd;
    wrdVersion3[0x289] = '3';
    gerbilRelease4[0x1F8] = 4;
    both.replace(8, 11, "\x0cGERBILDOC ");  // a GERBIL signature decides alone
    bothRelease4 = both;
    bothRelease4[0x1F8] = 4;
    return {
        {"WRD PC 1", wrd, "PFS:Write document, WRD PC, version 1.00", "application/x-pfs-write"},
        {"WRD PC 2", DocumentBuilder::wrd('2').build(), "PFS:Write document, WRD PC, version 2.00",
         "application/x-pfs-write"},
        {"TYPE 2", DocumentBuilder::type2().build(), "PFS:Write document, TYPE 2, version 2.00",
         "application/x-pfs-write"},
        {"TYPE 3", DocumentBuilder::type3().build(), "Professional Write document, TYPE 3, version 2.00",
         "application/x-professional-write"},
        {"TYPE 4", DocumentBuilder::type4().build(), "Professional Write document, TYPE 4, version 2.00",
         "application/x-professional-write"},
        {"GERBILDOC release 0", gerbil, "First Choice document, GERBILDOC, format version 0",
         "application/x-first-choice"},
        {"GERBILDOC release 2", DocumentBuilder::gerbil(2).build(),
         "First Choice document, GERBILDOC, format version 2", "application/x-first-choice"},
        {"GERBILDOC2 release 3", DocumentBuilder::gerbil(3, true).build(),
         "First Choice document, GERBILDOC2, format version 3", "application/x-first-choice"},
        {"both signatures", both, "First Choice document, GERBILDOC, format version 0", "application/x-first-choice"},
        {"both signatures, GERBIL release 4", bothRelease4, "", "", "application/x-pfs-write"},
        {"GERBIL release 4", gerbilRelease4, "", ""},
        {"WRD PC version 3", wrdVersion3, "", ""},
        {"WRD cut to 1023 bytes", wrd.substr(0, 1023), "", ""},
        {"GERBIL cut to 1023 bytes", gerbil.substr(0, 1023), "", ""},
        {"text", std::string(2000, 'x'), "", ""},
    };
}

TEST(ShareFiles, CasesAgreeWithTheLibrary) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(libraryType(c.bytes), c.mime);
    }
}

TEST(ShareFiles, FileNamesWhatTheLibraryRecognises) {
    if (!installed("file")) GTEST_SKIP() << "file is not installed: the magic fragment is not tried";
    TempDir dir;
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        dir.write("input", c.bytes);
        const std::string input = quoted(dir.file("input"));
        const Ran described = run("file -b -m " + quoted(magicFile) + " " + input);
        const Ran typed = run("file -b --mime-type -m " + quoted(magicFile) + " " + input);
        ASSERT_EQ(described.exitCode, 0) << described.out;
        if (c.mime.empty()) {
            EXPECT_EQ(described.out.find("document"), std::string::npos) << described.out;
            EXPECT_EQ(typed.out.find("application/x-"), std::string::npos) << typed.out;
        } else {
            EXPECT_EQ(described.out, c.description);
            EXPECT_EQ(typed.out, c.mime);
        }
    }

    // The bundled samples, one of each family and release.
    const std::vector<std::pair<const char *, const char *>> samples = {
        {"letter.wrd", "PFS:Write document, WRD PC, version 1.00"},
        {"letter-type2.wrd", "PFS:Write document, TYPE 2, version 2.00"},
        {"letter-type3.doc", "Professional Write document, TYPE 3, version 2.00"},
        {"letter-type4.doc", "Professional Write document, TYPE 4, version 2.00"},
        {"letter.gerbil", "First Choice document, GERBILDOC, format version 0"},
        {"price-list.gerbil", "First Choice document, GERBILDOC2, format version 3"},
        {"README.md", ""},
    };
    for (const auto &[name, description] : samples) {
        SCOPED_TRACE(name);
        const Ran r = run("file -b -m " + quoted(magicFile) + " " + quoted(ZTK_SOURCE_DIR "/samples/" + std::string(name)));
        EXPECT_EQ(r.exitCode, 0);
        if (*description == '\0')
            EXPECT_EQ(r.out.find("document"), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, description);
    }
}

TEST(ShareFiles, TheMimePackageIsWellFormedAndMatches) {
    if (installed("xmllint")) {
        const Ran r = run("xmllint --noout " + quoted(mimePackage));
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out, "");
    } else {
        std::printf("xmllint is not installed: the package is not checked for well-formedness\n");
    }
    if (!installed("update-mime-database")) GTEST_SKIP() << "update-mime-database is not installed";

    // A database of this package alone, in a directory of the test's own.
    TempDir dir;
    ASSERT_EQ(run("mkdir -p " + quoted(dir.file("mime/packages"))).exitCode, 0);
    ASSERT_EQ(run("cp " + quoted(mimePackage) + " " + quoted(dir.file("mime/packages"))).exitCode, 0);
    const Ran built = run("update-mime-database " + quoted(dir.file("mime")));
    ASSERT_EQ(built.exitCode, 0) << built.out;
    // It says nothing but, perhaps, that the directory is not one that programs search.
    EXPECT_EQ(built.out.find("rror"), std::string::npos) << built.out;
    EXPECT_EQ(built.out.find("arning"), std::string::npos) << built.out;

    if (!installed("gio")) GTEST_SKIP() << "gio is not installed: the package's magic is not tried";
    // The files have no extension, so that only the magic decides.
    const std::string environment = "XDG_DATA_HOME=" + quoted(dir.file("none")) + " XDG_DATA_DIRS=" +
                                    quoted(dir.path() + ":/usr/local/share:/usr/share") + " ";
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        dir.write("input", c.bytes);
        const Ran r = run(environment + "gio info -a standard::content-type " + quoted(dir.file("input")));
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::size_t at = r.out.find("standard::content-type: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string type = r.out.substr(at + 24, r.out.find('\n', at) - (at + 24));
        if (c.desktop != nullptr)
            EXPECT_EQ(type, c.desktop);
        else if (c.mime.empty())
            EXPECT_EQ(type.find("application/x-"), std::string::npos) << type;
        else
            EXPECT_EQ(type, c.mime);
    }
}

}  // namespace
