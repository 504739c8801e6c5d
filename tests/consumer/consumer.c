/* consumer.c: converts one document with the installed library, as a program outside the tree would. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ztk08f/ztk.h>
#include <ztk08f/ztkf.h>

/* Bytes held in memory: a file read whole, or what the write callback received. */
typedef struct {
    unsigned char *data;
    size_t size;
} Bytes;

static int append(void *user_data, const void *bytes, size_t size) {
    Bytes *to = user_data;
    if (size == 0) return 0;
    unsigned char *grown = realloc(to->data, to->size + size);
    if (grown == NULL) return 1;
    memcpy(grown + to->size, bytes, size);
    to->data = grown;
    to->size += size;
    return 0;
}

static int readWhole(const char *path, Bytes *to) {
    FILE *file = fopen(path, "rb");
    if (file == NULL) return 1;
    unsigned char piece[65536];
    size_t n;
    int failed = 0;
    while (!failed && (n = fread(piece, 1, sizeof piece, file)) > 0) failed = append(to, piece, n);
    failed = failed || ferror(file);
    fclose(file);
    return failed;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s DOCUMENT OUTPUT\n", argv[0]);
        return 2;
    }
    const char *document = argv[1], *output = argv[2];

    /* The first entry point: a file into a file. */
    int16_t status = ZTKF(document, output, "", 0, 0, NULL);
    if (status != ZTKF_OK) {
        fprintf(stderr, "%s: status %d\n", document, status);
        return 1;
    }

    /* ztk.h: what the document is, printed for the caller to check. */
    ztk_identification *id = NULL;
    ztk_status identified = ztk_identify_path(document, &id);
    if (identified != ZTK_OK) {
        fprintf(stderr, "%s: %s\n", document, ztk_status_text(identified));
        return 1;
    }
    printf("family %s, %s, %s\n", id->family_name, id->product_release, id->pronom_id);
    ztk_identification_free(id);

    /* ztk.h: the same document from memory into a callback, which must give ZTKF's bytes. */
    Bytes in = {NULL, 0}, out = {NULL, 0}, written = {NULL, 0};
    int failed = readWhole(document, &in) || readWhole(output, &written);
    if (failed) fprintf(stderr, "%s or %s cannot be read\n", document, output);
    ztk_input input = {0};
    input.struct_size = sizeof input;
    input.kind = ZTK_INPUT_MEMORY;
    input.data = in.data;
    input.size = in.size;
    ztk_output sink = {0};
    sink.struct_size = sizeof sink;
    sink.kind = ZTK_OUTPUT_CALLBACK;
    sink.write = append;
    sink.user_data = &out;
    ztk_report *report = NULL;
    if (!failed) {
        ztk_status converted = ztk_convert(&input, &sink, NULL, &report);
        if (converted != ZTK_OK) {
            fprintf(stderr, "%s: %s\n", document, ztk_report_failure(report));
            failed = 1;
        } else if (out.size != written.size || (out.size > 0 && memcmp(out.data, written.data, out.size) != 0)) {
            fprintf(stderr, "%s: ztk_convert gave %zu bytes unlike ZTKF's %zu\n", document, out.size, written.size);
            failed = 1;
        } else if (ztk_report_output_bytes(report) != out.size) {
            fprintf(stderr, "%s: the report counts %llu bytes, the callback took %zu\n", document,
                    (unsigned long long)ztk_report_output_bytes(report), out.size);
            failed = 1;
        }
    }
    ztk_report_free(report);
    free(in.data);
    free(out.data);
    free(written.data);
    return failed;
}
