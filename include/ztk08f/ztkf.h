/* ztkf.h -- public interface of the PFS document conversion filter. */
#ifndef ZTK08F_ZTKF_H
#define ZTK08F_ZTKF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The values ZTKF returns. */
typedef enum StatusCode {
    ZTKF_OK = 0,                  /* converted, no failure recorded */
    ZTKF_NO_MEMORY = -1,          /* no memory for the stream buffers */
    ZTKF_INPUT_NOT_OPENED = 1,    /* the input cannot be opened */
    ZTKF_READ_FAILED = 2,         /* reading the input failed */
    ZTKF_OUTPUT_NOT_CREATED = 3,  /* the output cannot be created (or is the input) */
    ZTKF_WRITE_FAILED = 4,        /* writing the output failed */
    ZTKF_READ_PAST_END = 5,       /* the text was read past its end again and again (soft) */
    ZTKF_NO_WORK_BLOCK = 8,       /* a work block or temporary file cannot be obtained */
    ZTKF_NOT_RECOGNISED = 9,      /* not a PFS document, or its header or first line does not fit */
    ZTKF_NOTHING_STORED = 10      /* a write stored nothing (a full disk) */
} StatusCode;

/* Called with 0, 2, 4, ... 100 as the conversion advances; answering -1 stops it. */
typedef int16_t (*ProgressCallback)(int16_t percent);

/* Converts the PFS document at inputPath into the intermediate stream.
   targetName: the output file ("" or NULL: "ZTK99INT.TMP" in the current directory;
   a name ending in "/" or "\" names a directory that receives "ZTK99INT.TMP").
   versionText is only recorded. reserved1 and reserved2 are not used.
   progressCallback may be NULL. Each call is independent and thread-safe. */
int16_t ZTKF(const char *inputPath, const char *targetName, const char *versionText,
             uint16_t reserved1, uint16_t reserved2, ProgressCallback progressCallback);

#ifdef __cplusplus
}
#endif

#endif /* ZTK08F_ZTKF_H */
