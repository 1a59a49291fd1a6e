/* Decodes a file of any container vellaac reads (M4A, MP4, ADTS, Matroska,
 * MPEG-TS, FLV, CAF, LOAS, ADIF) to raw interleaved 16-bit PCM, the encoder
 * delay and padding dropped: decode_file IN OUT.s16 */
#include <stdio.h>
#include <vellaac/vellaac.h>

int main(int argc, char** argv) {
    FILE* out = argc == 3 ? fopen(argv[2], "wb") : NULL;
    if (!out) return fprintf(stderr, "usage: decode_file IN OUT.s16\n"), 2;
    const char* path = argv[1];
    /* From here to the close: the README's example. */
    vellaac_file* f;
    vellaac_file_info info = VELLAAC_FILE_INFO_INIT;
    int16_t pcm[8192];
    size_t frames = 0, n;
    int r = vellaac_file_open(path, &f);
    if (r == VELLAAC_OK) r = vellaac_file_get_info(f, &info);
    if (r == VELLAAC_OK) frames = sizeof pcm / sizeof *pcm / info.channels;
    while (frames && (r = vellaac_file_read(f, pcm, frames, &n)) == VELLAAC_OK && n > 0)
        fwrite(pcm, sizeof *pcm * info.channels, n, out);
    if (r != VELLAAC_OK) fprintf(stderr, "%s: %s\n", path, vellaac_file_error_message(f));
    vellaac_file_close(f);
    return fclose(out) != 0 || r != VELLAAC_OK;
}
