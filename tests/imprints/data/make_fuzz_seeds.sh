#!/usr/bin/env bash
# Writes the audio decoder's fuzz seeds: one small real file per container we read.
# Run by hand: tests/imprints/data/make_fuzz_seeds.sh
set -euo pipefail
cd "$(dirname "$0")/../../.."
out=fuzz/corpus/audio_decode
mkdir -p "$out"
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
tone() { echo "sine=frequency=440:sample_rate=$1:duration=$2"; }
ff -f lavfi -i "$(tone 8000 0.05)" -c:a pcm_s16le "$out/s16.wav"
ff -f lavfi -i "$(tone 8000 0.05)" -ac 2 -c:a pcm_u8 "$out/u8_stereo.wav"
ff -f lavfi -i "$(tone 8000 0.05)" -c:a pcm_f32le "$out/f32.wav"
ff -f lavfi -i "$(tone 8000 0.05)" -c:a adpcm_ima_wav "$out/ima_adpcm.wav"
ff -f lavfi -i "$(tone 8000 0.1)" -c:a flac "$out/tone.flac"
ff -f lavfi -i "$(tone 8000 0.2)" -c:a libmp3lame -b:a 32k "$out/tone.mp3"
ff -f lavfi -i "$(tone 8000 0.2)" -c:a aac -b:a 16k "$out/tone.m4a"
ff -f lavfi -i "$(tone 8000 0.2)" -c:a aac -b:a 16k -f adts "$out/tone.aac"
ff -f lavfi -i "$(tone 8000 0.2)" -c:a libvorbis "$out/tone.ogg"
ff -f lavfi -i "$(tone 8000 0.2)" -c:a libvorbis "$out/tone.mkv"
ff -f lavfi -i "$(tone 8000 0.1)" -c:a alac "$out/alac.m4a"
