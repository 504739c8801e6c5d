/* ztk.h -- identify PFS documents and convert them, from and to files, descriptors and memory.
 *
 * The library reads documents of the DOS-era PFS word processors (PFS:Write, Professional Write,
 * First Choice) and writes their intermediate stream (the document's text interleaved with
 * ESC GS records), or an export of it: plain text, HTML, RTF, Markdown, ODT or DOCX.
 *
 * Threading: every call is independent. Any number of conversions and identifications may run
 * at once on different threads; nothing is shared between them but the read-only tables of the
 * library. A callback is called on the thread that made the call, and only during the call.
 *
 * Ownership: the library never keeps a pointer the caller gave it beyond the call, and never
 * closes a descriptor it was given. What it allocates for the caller (identifications, reports,
 * memory outputs) the caller releases with the matching ztk_*_free call.
 *
 * Compatibility: the structures the caller fills in (ztk_options, ztk_input, ztk_output) begin
 * with the size the caller's header knew; later versions only add fields at their ends. The
 * structure the library fills in (ztk_identification) is allocated by the library only.
 */
#ifndef ZTK08F_ZTK_H
#define ZTK08F_ZTK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------ */
/* Status */

/* What every call answers. The values 1 to 10 and -1 are those ZTKF returns (ztkf.h), with the
   same meaning; ZTK_CANCELLED and the values from 20 on are this interface's own. */
typedef enum ztk_status {
    ZTK_OK = 0,                  /* done */
    ZTK_NO_MEMORY = -1,          /* memory ran out */
    ZTK_INPUT_NOT_OPENED = 1,    /* the input cannot be opened, or is no regular file */
    ZTK_READ_FAILED = 2,         /* reading the input failed */
    ZTK_OUTPUT_NOT_CREATED = 3,  /* the output (or a temporary file) cannot be created */
    ZTK_WRITE_FAILED = 4,        /* writing the output failed */
    ZTK_READ_PAST_END = 5,       /* converted whole, but the text was read past its end again and
                                    again: the output is written; the document may be damaged */
    ZTK_NO_WORK_BLOCK = 8,       /* a work block or a spill file cannot be obtained */
    ZTK_NOT_RECOGNISED = 9,      /* not a PFS document, or its header or first line does not fit */
    ZTK_NOTHING_STORED = 10,     /* a write stored nothing: the disk is full */
    ZTK_CANCELLED = 20,          /* the progress callback asked to stop: a path output is not made;
                                    see ztk_convert for a descriptor or callback */
    ZTK_INVALID_ARGUMENT = 21,   /* a null pointer, an unknown kind or format, a bad size */
    ZTK_UNKNOWN_CODE_PAGE = 22,  /* the code page is unknown here, or the C library lacks it */
    ZTK_EXPORT_FAILED = 23       /* the stream could not be exported (the report says why) */
} ztk_status;

/* A short English sentence for the status ("the input cannot be opened"); never null. */
const char *ztk_status_text(int status);

/* The library's version: "1.2.0", and 10200 for it (major * 10000 + minor * 100 + patch). */
const char *ztk_version(void);
int ztk_version_number(void);

/* ------------------------------------------------------------------------------------------ */
/* Identification */

typedef enum ztk_family {
    ZTK_FAMILY_WRD = 0,    /* "WRD PC" and "TYPE 2" files */
    ZTK_FAMILY_TYPE3 = 1,  /* "TYPE 3" files, and "TYPE 4" as the later release */
    ZTK_FAMILY_GERBIL = 2  /* "GERBILDOC" files, release number 3 as the later release */
} ztk_family;

typedef struct ztk_tab_stop {
    int column;
    int decimal; /* 1 for a decimal stop */
} ztk_tab_stop;

/* A running header or footer as the layout header holds it. */
typedef struct ztk_block {
    int present;               /* its first line has a length */
    size_t line_count;
    const char *const *lines;  /* each cut to its area and at a CR, the bytes as stored (in the
                                  document's code page), NUL-terminated */
    const size_t *line_lengths;
    int placement;             /* WRD and TYPE3: the placement value as stored */
    int alignment;             /* GERBIL: the alignment letter as stored */
    const char *style;         /* GERBIL: the style text up to its NUL; "" otherwise */
    size_t style_length;
    unsigned attributes;       /* TYPE3: the attribute bits, 0x80 removed */
    unsigned left_margin, right_margin;
} ztk_block;

/* What the first bytes of a document say: which product wrote it, and its layout header.
   Products and registry identifiers, by family and release:
     WRD                      "PFS:Write"               "PFS:Write ver C"             fmt/1414
     TYPE3 (TYPE 3)           "Professional Write"      "PFS:Professional Write 1.0"  x-fmt/353
     TYPE3 later (TYPE 4)     "Professional Write"      "PFS:Professional Write 2.0"  x-fmt/353
     GERBIL (release 0 to 2)  "First Choice"            "PFS:First Choice 1.03"       fmt/1282
     GERBIL later (release 3) "First Choice"            "PFS:First Choice 2.00"       fmt/1283
   fmt/1282 is the First Choice document of format versions 1 to 2 and fmt/1283 that of version
   3: the release number at 0x1F8 is that format version. No MIME type is registered for these
   files, so the types are this library's own (application/x-...). */
typedef struct ztk_identification {
    ztk_family family;
    int later_release;          /* 1 for TYPE 4 and for a GERBIL release number 3 */
    int recognition;            /* the recogniser's result: 0 WRD, 1 TYPE 3, 4 TYPE 4, 2 and 3 GERBIL */
    const char *family_name;    /* "WRD", "TYPE3", "GERBIL" */
    const char *product;        /* "PFS:Write", "Professional Write", "First Choice" */
    const char *product_release; /* "PFS:Professional Write 2.0", ... (table above) */
    const char *pronom_id;      /* "fmt/1414", ...; "" where no identifier fits */
    const char *mime_type;      /* "application/x-pfs-write", "application/x-professional-write",
                                   "application/x-first-choice" */

    int header_fits;            /* the layout header holds what its family requires */
    const char *misfit;         /* why it does not, when it does not; "" otherwise */

    /* The header's texts are its bytes as stored (in the document's code page), each with a NUL
       after it and its length beside it, as a damaged header may hold a NUL among them. */
    const char *type_name;      /* WRD and TYPE3: the six letters at 0x281; GERBIL: its signature */
    size_t type_name_length;
    const char *version_text;   /* WRD and TYPE3: the four bytes of the version text; "" for GERBIL */
    size_t version_text_length;
    int unlisted_version;       /* a version text of no listed release: no version records */
    int release_number;         /* GERBIL: the release number at 0x1F8; 0 otherwise */

    int left_margin, right_margin;
    long page_length;           /* lines; a long page may have 32768 */
    int top_margin, bottom_margin, text_lines;
    int long_page;

    int ruler_in_text;          /* TYPE 4 files carry their tab stops in the text: none here */
    size_t tab_stop_count;
    const ztk_tab_stop *tab_stops;

    ztk_block block_a, block_b;

    int has_version_records;    /* WRD and TYPE3 files with a listed version */
    int pwv_number;
    const char *pwv_text, *pdv_text; /* "" when the header holds none */
    size_t pwv_text_length, pdv_text_length;
} ztk_identification;

/* Identifies the document in data[0..size): ZTK_OK with *out set (release it with
   ztk_identification_free), or ZTK_NOT_RECOGNISED (*out null) for what is no PFS document, a
   document of a release no table lists, or fewer than 1024 bytes. Only the first 1024 bytes are
   looked at. ZTK_INVALID_ARGUMENT when out is null, or data is null with a size. */
ztk_status ztk_identify_memory(const void *data, size_t size, ztk_identification **out);
/* The same of the file at path. ZTK_INPUT_NOT_OPENED when it cannot be opened or is no regular
   file (a directory, a FIFO, a device: none of them is opened so that it could block). */
ztk_status ztk_identify_path(const char *path, ztk_identification **out);
/* The same of an open descriptor, read from its start with pread: its offset stays where it
   was. ZTK_READ_FAILED when it cannot be read at positions (a pipe, a socket). */
ztk_status ztk_identify_fd(int fd, ztk_identification **out);
/* Releases what an identification holds; null is allowed. */
void ztk_identification_free(ztk_identification *identification);

/* ------------------------------------------------------------------------------------------ */
/* Formats */

/* The outputs of a conversion. 0 to ztk_format_count() - 1 are files a reader opens, and the
   stream; the two forms from ZTK_FORMAT_READABLE on show the stream for people and programs. */
typedef enum ztk_format {
    ZTK_FORMAT_STREAM = 0,    /* "int": the intermediate stream itself, byte for byte as ZTKF */
    ZTK_FORMAT_TEXT = 1,      /* "text": UTF-8 text, the lines laid out as on the page */
    ZTK_FORMAT_HTML = 2,      /* "html" */
    ZTK_FORMAT_RTF = 3,       /* "rtf" */
    ZTK_FORMAT_MARKDOWN = 4,  /* "markdown" */
    ZTK_FORMAT_ODT = 5,       /* "odt": binary */
    ZTK_FORMAT_DOCX = 6,      /* "docx": binary */
    ZTK_FORMAT_READABLE = 100,      /* the stream, one record or text run a line */
    ZTK_FORMAT_READABLE_JSON = 101  /* the stream, one JSON object an item (JSON Lines) */
} ztk_format;

int ztk_format_count(void);
/* "int", "text", ... ("readable", "json" for the two forms); null for what is no format. */
const char *ztk_format_name(int format);
/* ".int", ".txt", ".html", ".rtf", ".md", ".odt", ".docx"; ".txt" and ".jsonl" for the forms. */
const char *ztk_format_extension(int format);
/* 1 for the formats that are no text for a terminal (ODT, DOCX). */
int ztk_format_is_binary(int format);
/* The format of a name or of an extension without its dot ("md", "txt"), among the formats 0 to
   ztk_format_count() - 1; -1 for none. */
int ztk_format_from_name(const char *name);

/* 1 when name is a code page ztk_options.code_page takes: one of the common DOS ones below (also
   as "cp850" or "850"), or any single-byte code page based on ASCII that the C library's iconv
   converts ("CP1251", "ISO-8859-2"); 0 otherwise (unknown, or a multi-byte encoding). */
int ztk_code_page_usable(const char *name);
/* The common code pages in order, index from 0: "CP437", "CP850", "CP852", "CP860", "CP863",
   "CP865", "CP1252"; null past the last. */
const char *ztk_code_page_at(int index);

/* ------------------------------------------------------------------------------------------ */
/* Conversion */

/* Reads up to size bytes into buffer: the number read, 0 at the end, -1 on a failure. */
typedef long (*ztk_read_fn)(void *user_data, void *buffer, size_t size);
/* Takes all size bytes: 0, or non-zero on a failure (the conversion then ends with
   ZTK_WRITE_FAILED). */
typedef int (*ztk_write_fn)(void *user_data, const void *bytes, size_t size);
/* Called with the percentage of the whole job, from 0 to 100 and never going down; answering
   non-zero stops the job, which then answers ZTK_CANCELLED. */
typedef int (*ztk_progress_fn)(void *user_data, int percent);

typedef enum ztk_input_kind {
    ZTK_INPUT_PATH = 0,     /* path: a regular file */
    ZTK_INPUT_FD = 1,       /* fd: a regular file is read from its start with pread (its offset
                               stays); anything else (a pipe, a socket) from where it stands to
                               its end, into an unlinked file in temp_dir first */
    ZTK_INPUT_MEMORY = 2,   /* data, size: borrowed for the length of the call */
    ZTK_INPUT_CALLBACK = 3  /* read, user_data: called until it answers 0; a document is copied
                               into an unlinked file in temp_dir first, a stream read as it comes */
} ztk_input_kind;

typedef struct ztk_input {
    size_t struct_size;  /* sizeof(ztk_input) */
    ztk_input_kind kind;
    const char *path;
    int fd;
    const void *data;
    size_t size;
    ztk_read_fn read;
    void *user_data;
} ztk_input;

typedef enum ztk_output_kind {
    ZTK_OUTPUT_PATH = 0,     /* path: written into a new temporary file beside it, which replaces
                                the path only when the job succeeded */
    ZTK_OUTPUT_FD = 1,       /* fd: written from where it stands; it stays open */
    ZTK_OUTPUT_CALLBACK = 2  /* write, user_data */
} ztk_output_kind;

typedef struct ztk_output {
    size_t struct_size;  /* sizeof(ztk_output) */
    ztk_output_kind kind;
    const char *path;
    int fd;
    ztk_write_fn write;
    void *user_data;
} ztk_output;

/* What a document input is: a PFS document (converted), or a stream an earlier conversion wrote
   (exported or shown as it is). */
typedef enum ztk_source {
    ZTK_SOURCE_DOCUMENT = 0,
    ZTK_SOURCE_STREAM = 1
} ztk_source;

typedef struct ztk_options {
    size_t struct_size;         /* sizeof(ztk_options), set by ztk_options_init */
    int format;                 /* a ztk_format; ZTK_FORMAT_STREAM by default */
    const char *code_page;      /* of the document's bytes 0x80 to 0xFF, for the exports: "cp437"
                                   (the default, also for null) or any other name that
                                   ztk_code_page_usable takes */
    ztk_progress_fn progress;   /* may be null */
    void *progress_data;        /* handed to progress as it is */
    const char *temp_dir;       /* where spill files and the stream before its export go;
                                   null: $TMPDIR, else /tmp. Never the current directory. */
    ztk_source source;          /* ZTK_SOURCE_DOCUMENT by default */
    const char *version_text;   /* recorded only, as ZTKF's; null: "0" */
} ztk_options;

/* Sets the defaults above. */
void ztk_options_init(ztk_options *options);

/* Results of one conversion beyond its status. */
typedef struct ztk_report ztk_report;

/* Converts the input into the output.
   options may be null (the defaults). report may be null; else *report is set, whatever the
   status, to a report that ztk_report_free releases.
   What is written when: the stream is made in a temporary file in temp_dir (unlinked at once,
   so that nothing stays behind whatever happens), and the output gets nothing until the
   conversion has succeeded; then the stream, its readable form or its export is written, in
   pieces as it is made. One exception: the stream itself, bound for a descriptor of an empty
   regular file standing at its start and open for reading and writing (O_RDWR), is written
   straight into that file, as ZTKF writes its output; after a failure the file holds what was
   converted up to it. A path output appears only once the job succeeded. A descriptor or
   callback output may have received part of an export when the export fails or is cancelled
   half-way; the status says so.
   Statuses: ZTK_OK; ZTK_READ_PAST_END (output written whole); ZTK_CANCELLED (the progress
   callback asked to stop); ZTK_INVALID_ARGUMENT; ZTK_UNKNOWN_CODE_PAGE; ZTK_INPUT_NOT_OPENED,
   ZTK_READ_FAILED, ZTK_NOT_RECOGNISED for the input; ZTK_OUTPUT_NOT_CREATED, ZTK_WRITE_FAILED,
   ZTK_NOTHING_STORED for the output or a temporary file; ZTK_NO_WORK_BLOCK, ZTK_NO_MEMORY;
   ZTK_EXPORT_FAILED when a record part of a broken stream cannot be kept. */
ztk_status ztk_convert(const ztk_input *input, const ztk_output *output, const ztk_options *options,
                       ztk_report **report);

/* The same from data[0..size) into memory: on ZTK_OK and ZTK_READ_PAST_END, *out_data (release
   it with ztk_free) holds *out_size bytes; on any other status they are null and 0. */
ztk_status ztk_convert_memory(const void *data, size_t size, const ztk_options *options, void **out_data,
                              size_t *out_size, ztk_report **report);
void ztk_free(void *data);

/* ------------------------------------------------------------------------------------------ */
/* Reports */

/* What an export could not carry, counted by kind. */
typedef enum ztk_loss {
    ZTK_LOSS_PRINTER_CODES = 0,       /* printer codes, shown as a placeholder */
    ZTK_LOSS_GRAPH = 1,               /* a graph the document pulls in, shown as a placeholder */
    ZTK_LOSS_JOIN = 2,                /* a file the document joins, shown as a placeholder */
    ZTK_LOSS_CONTROL_BYTE = 3,        /* a control byte of the text, left out */
    ZTK_LOSS_UNMAPPED_CHARACTER = 4,  /* a byte the code page has no character for: U+FFFD */
    ZTK_LOSS_UNDERLINE = 5,           /* runs of text whose attribute the format lacks */
    ZTK_LOSS_BOLD = 6,
    ZTK_LOSS_ITALIC = 7,
    ZTK_LOSS_SUPERSCRIPT = 8,
    ZTK_LOSS_SUBSCRIPT = 9,
    ZTK_LOSS_TAB_STOP = 10,           /* tab steps given as blanks */
    ZTK_LOSS_ALIGNMENT = 11,          /* centred, flush-right or justified paragraphs set flush left */
    ZTK_LOSS_INDENT = 12,             /* margins or indentation the format cannot hold */
    ZTK_LOSS_LINE_SPACING = 13,       /* paragraphs of more than single spacing set single */
    ZTK_LOSS_RUNNING_BLOCK = 14,      /* running headers and footers the format cannot hold */
    ZTK_LOSS_PAGE_BREAK = 15,         /* page breaks the format cannot hold */
    ZTK_LOSS_KINDS = 16
} ztk_loss;

/* "printer_codes", "unmapped_character", ...; null for what is no kind. */
const char *ztk_loss_name(int kind);

/* The status the conversion answered. */
ztk_status ztk_report_status(const ztk_report *report);
/* Why it failed, in words ("the code page cp999 is not known"); "" when there is nothing to add. */
const char *ztk_report_failure(const ztk_report *report);
/* How often the export could not carry a kind. */
uint64_t ztk_report_losses(const ztk_report *report, int kind);
/* Problems the export met in the stream ("offset 120: a record without its RS"), in order. */
size_t ztk_report_warning_count(const ztk_report *report);
const char *ztk_report_warning(const ztk_report *report, size_t index);
/* The first item of the stream, for the readable forms: the code of its record ("DID"), "" for a
   text run or an error, null for an empty stream. */
const char *ztk_report_first_record(const ztk_report *report);
/* For the readable forms: 1, with the offset and message set, when the stream is malformed (the
   first error); 0 when not. */
int ztk_report_stream_error(const ztk_report *report, uint64_t *offset, const char **message);
/* Bytes written to the output. */
uint64_t ztk_report_output_bytes(const ztk_report *report);
void ztk_report_free(ztk_report *report);

/* ------------------------------------------------------------------------------------------ */
/* Significant properties (from 1.2) */

/* What an archive checks a migration by, counted from the stream while a conversion delivers it
   (the body is the text outside the running blocks; a visible character is one that is no blank). */
typedef enum ztk_property {
    ZTK_PROPERTY_PAGES = 0,               /* pages as the document shows them */
    ZTK_PROPERTY_PARAGRAPHS = 1,          /* paragraphs of the body: ended by a hard line end or a
                                             change of layout */
    ZTK_PROPERTY_LINES = 2,               /* body lines with visible characters, as broken in the
                                             document */
    ZTK_PROPERTY_WORDS = 3,               /* runs of visible characters of the body's text */
    ZTK_PROPERTY_CHARACTERS = 4,          /* visible characters of the body's text */
    ZTK_PROPERTY_EXTENDED_CHARACTERS = 5, /* of those, the ones beyond ASCII, by the code page */
    ZTK_PROPERTY_TAB_STEPS = 6,           /* tab steps of the body */
    ZTK_PROPERTY_UNDERLINE = 7,           /* visible characters of the body with the attribute */
    ZTK_PROPERTY_BOLD = 8,
    ZTK_PROPERTY_ITALIC = 9,
    ZTK_PROPERTY_SUPERSCRIPT = 10,
    ZTK_PROPERTY_SUBSCRIPT = 11,
    ZTK_PROPERTY_CENTRED_LINES = 12,      /* body lines with visible characters set centred */
    ZTK_PROPERTY_FLUSH_RIGHT_LINES = 13,  /* and set flush right */
    ZTK_PROPERTY_RUNNING_BLOCKS = 14,     /* running header and footer with lines: 0 to 2 */
    ZTK_PROPERTY_HEADER_LINES = 15,
    ZTK_PROPERTY_FOOTER_LINES = 16,
    ZTK_PROPERTY_PAGE_NUMBER_FIELDS = 17, /* page-number fields of the running blocks */
    ZTK_PROPERTY_RETAINED_COMMANDS = 18,  /* embedded commands by kind: text kept as typed */
    ZTK_PROPERTY_GRAPH_COMMANDS = 19,
    ZTK_PROPERTY_JOIN_COMMANDS = 20,
    ZTK_PROPERTY_PRINTER_COMMANDS = 21,
    ZTK_PROPERTY_NEW_PAGE_COMMANDS = 22,
    ZTK_PROPERTY_JUSTIFY_COMMANDS = 23,
    ZTK_PROPERTY_KINDS = 24
} ztk_property;

/* "pages", "extended_characters", ...; null for what is no kind. */
const char *ztk_property_name(int kind);
/* ztk_convert and ztk_convert_memory, which also count the document's significant properties
   into the report while the stream is delivered, whatever the output format (for the stream
   itself written straight into a descriptor, from the file it went into). The counting reads the
   stream as an export does, which the plain calls spare. */
ztk_status ztk_convert_with_properties(const ztk_input *input, const ztk_output *output,
                                       const ztk_options *options, ztk_report **report);
ztk_status ztk_convert_memory_with_properties(const void *data, size_t size, const ztk_options *options,
                                              void **out_data, size_t *out_size, ztk_report **report);
/* 1 when the report holds the stream's properties: a conversion of the two calls above that
   succeeded. */
int ztk_report_has_properties(const ztk_report *report);
uint64_t ztk_report_property(const ztk_report *report, int kind);

/* How a property of an export compares with the stream's. */
typedef enum ztk_verdict {
    ZTK_VERDICT_EQUAL = 0,        /* the export holds what the stream holds */
    ZTK_VERDICT_DIFFERENT = 1,    /* it does not, and no loss the report counts explains it */
    ZTK_VERDICT_EXPLAINED = 2,    /* it does not, as a loss the report counts says it would not */
    ZTK_VERDICT_NOT_CARRIED = 3   /* the format has no place for the property */
} ztk_verdict;

/* The properties read back from a written export and compared with the stream's. */
typedef struct ztk_verification ztk_verification;

/* Reads the export data[0..size) of the format back and compares its properties with those of
   report, the report of the conversion that wrote it (which must hold properties). ODT and DOCX
   are read as the archives they are. ZTK_OK with *out set (release it with
   ztk_verification_free), whatever the comparison found; ZTK_INVALID_ARGUMENT for a null
   pointer, an unknown format or a report without properties; ZTK_EXPORT_FAILED (*out null) for
   an export that cannot be read at all (a broken archive). */
ztk_status ztk_verify_memory(const void *data, size_t size, int format, const ztk_report *report,
                             ztk_verification **out);
/* The same of the file at path; ZTK_INPUT_NOT_OPENED or ZTK_READ_FAILED when it cannot be read. */
ztk_status ztk_verify_path(const char *path, int format, const ztk_report *report, ztk_verification **out);
/* The verdict of a property, and the two values: what the export should hold by the stream (the
   stream's value, with what the format adds of its own, such as the words of a placeholder) and
   what it holds. Both are 0 for a property the format does not carry. */
ztk_verdict ztk_verification_verdict(const ztk_verification *verification, int kind);
uint64_t ztk_verification_expected(const ztk_verification *verification, int kind);
uint64_t ztk_verification_found(const ztk_verification *verification, int kind);
/* The properties found ZTK_VERDICT_DIFFERENT: the export failed its check when this is not 0. */
size_t ztk_verification_failures(const ztk_verification *verification);
/* Why a property is explained or not carried ("the format has no page breaks"); "" otherwise. */
const char *ztk_verification_reason(const ztk_verification *verification, int kind);
void ztk_verification_free(ztk_verification *verification);

#ifdef __cplusplus
}
#endif

#endif /* ZTK08F_ZTK_H */
