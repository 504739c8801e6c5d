/* consumer.c: converts one document with the installed library, as a program outside the tree would. */
#include <stdio.h>

#include <ztk08f/ztkf.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s DOCUMENT OUTPUT\n", argv[0]);
        return 2;
    }
    int16_t status = ZTKF(argv[1], argv[2], "", 0, 0, NULL);
    if (status != ZTKF_OK) {
        fprintf(stderr, "%s: status %d\n", argv[1], status);
        return 1;
    }
    return 0;
}
