/* Exit status 0 when two raw 16-bit PCM files have the same length and no
 * sample differs by more than 1: pcm_match DECODE.s16 REFERENCE.s16 */
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    FILE* a = argc == 3 ? fopen(argv[1], "rb") : NULL;
    FILE* b = argc == 3 ? fopen(argv[2], "rb") : NULL;
    long index = 0;
    unsigned char x[2], y[2];
    if (!a || !b) return fprintf(stderr, "usage: pcm_match DECODE.s16 REFERENCE.s16\n"), 2;
    for (;; ++index) {
        size_t n = fread(x, 1, 2, a), m = fread(y, 1, 2, b);
        if (n != m) return fprintf(stderr, "%s: length differs from %s\n", argv[1], argv[2]), 1;
        if (n < 2) return 0;
        int s = (short)(x[0] | x[1] << 8), t = (short)(y[0] | y[1] << 8);
        if (abs(s - t) > 1)
            return fprintf(stderr, "%s: sample %ld: %d, not %d\n", argv[1], index, s, t), 1;
    }
}
