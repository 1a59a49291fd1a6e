/* Decodes an ADTS file to raw interleaved 16-bit PCM: decode_adts IN.aac OUT.s16 */
#include <stdio.h>
#include <string.h>
#include <vellaac/vellaac.h>

/* Each pass tops up buf, decodes at most one frame and drops the bytes used. A frame that fails to
   decode is reported but leaves the exit status alone. */
int main(int argc, char** argv) {
    static uint8_t buf[1 << 16]; /* holds several of the largest frames (8191 bytes) */
    static int16_t pcm[VELLAAC_MAX_FRAME_SAMPLES];
    FILE* in = argc == 3 ? fopen(argv[1], "rb") : NULL;
    FILE* out = in ? fopen(argv[2], "wb") : NULL;
    vellaac_decoder* dec = NULL;
    size_t have = 0, skip, len;
    int status = 0;
    if (!out) return fprintf(stderr, "usage: decode_adts IN.aac OUT.s16\n"), 2;
    for (;;) {
        have += fread(buf + have, 1, sizeof buf - have, in);
        if (vellaac_adts_next(buf, have, &skip, &len) == VELLAAC_OK) {
            const uint8_t* frame = buf + skip;
            /* The first frame found configures the decoder; failure here ends the loop with a
               negative status. */
            if (!dec && (status = vellaac_decoder_create_adts(frame, len, &dec)) < 0) break;
            int n = vellaac_decode(dec, frame, len, pcm, VELLAAC_MAX_FRAME_SAMPLES);
            if (n < 0) fprintf(stderr, "%s: frame skipped: %s\n", argv[1], vellaac_strerror(n));
            /* n counts samples per channel, so one fwrite item spans all channels. */
            if (n > 0) fwrite(pcm, sizeof(int16_t) * vellaac_decoder_channels(dec), n, out);
            skip += len;
        } else if (feof(in)) {
            /* Reached only once no frame is found, so frames still buffered at end of input get
               decoded. */
            break;
        }
        /* With have 1000, skip 3 and len 200, the last 797 bytes move to the front. */
        memmove(buf, buf + skip, have -= skip);
    }
    if (status < 0 || !dec)
        fprintf(stderr, "%s: %s\n", argv[1],
                status < 0 ? vellaac_strerror(status) : "no ADTS frame");
    vellaac_decoder_destroy(dec);
    return fclose(out) != 0 || ferror(in) || status < 0 || !dec;
}
