#!/bin/sh
# Makes NAME.ref.s16 beside each NAME.aac here: ffmpeg's decode of the
# stream (interleaved signed 16-bit little-endian PCM at the SBR output
# rate), the reference the HE-AAC tests hold every front end to.  Run from
# anywhere; needs ffmpeg (Debian 12's 5.1 made the committed ones).
set -eu
cd "$(dirname "$0")"
for stream in *.aac; do
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$stream" -f s16le "${stream%.aac}.ref.s16"
done
