#!/usr/bin/env bash
# Makes the soundboard's 20 built-in sounds into resources/sounds/ as 44.1 kHz MP3.
#
# Tones, bells, buzz, noise bursts and drums are synthesised with sox; the spoken part of the
# intros comes from espeak-ng. sox runs repeatably (-R: noise and dither repeat), so every run
# gives the same files. The files are committed; run this again only to change a sound.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/resources/sounds"

missing=()
for tool in sox:sox lame:lame espeak-ng:espeak-ng; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool##*:}")
done
if [ ${#missing[@]} -ne 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

rate=44100
# sox with the fixed rate, 16 bits, repeatable noise and dither.
gen() { sox -R -V1 "$@"; }
tone() { # file seconds synth-args... (mono)
    local file="$1" seconds="$2"; shift 2
    gen -n -r $rate -b 16 -c 1 "$work/$file" synth "$seconds" "$@"
}
speak() { # file text
    espeak-ng -v en-us -s 150 -p 45 -w "$work/$1.raw.wav" "$2"
    gen "$work/$1.raw.wav" -r $rate -b 16 -c 1 "$work/$1" norm -3
}
encode() { # wav name channels
    local mode=m bitrate=48
    [ "$3" -eq 2 ] && mode=j bitrate=80
    lame --quiet --noreplaygain --resample 44.1 -m $mode -b $bitrate "$work/$1" "$out/$2.mp3"
}

# 0 Applause: stereo bursts of band-limited noise, clapping at an uneven rate, with a room.
gen -n -r $rate -b 16 -c 2 "$work/applause.wav" synth 2.6 pinknoise pinknoise \
    band 2200 1800 tremolo 13 85 tremolo 7.3 60 reverb 40 fade q 0.2 2.6 0.9 norm -3
encode applause.wav applause 2

# 1 WaWa: a muted horn falling by semitones, the last note wobbling.
for n in "0.32 sawtooth 233.1" "0.32 sawtooth 220" "0.32 sawtooth 207.7" "1.0 sawtooth 196"; do
    set -- $n
    tone "wawa_$3.wav" "$1" "$2" "$3" lowpass 900 tremolo 5 40 fade t 0.02 "$1" 0.06
done
gen "$work/wawa_233.1.wav" "$work/wawa_220.wav" "$work/wawa_207.7.wav" "$work/wawa_196.wav" "$work/wawa.wav" norm -3
encode wawa.wav wawa 1

# 2 Mouse: two short clicks.
tone click.wav 0.012 whitenoise highpass 2500 fade l 0 0.012 0.011
gen "$work/click.wav" "$work/mouse.wav" pad 0.05 0.12 repeat 1 norm -3
encode mouse.wav mouse 1

# 3 Phone: two rings of 440 + 480 Hz, warbling.
tone ring.wav 0.8 sine 440 sine 480 tremolo 20 70 fade t 0.01 0.8 0.02
gen "$work/ring.wav" "$work/phone.wav" pad 0 0.4 repeat 1 norm -3
encode phone.wav phone 1

# 4 Buzzer: a hard square buzz.
tone buzzer.wav 1.0 square 110 overdrive 10 lowpass 3000 fade t 0.01 1.0 0.03 norm -4
encode buzzer.wav buzzer 1

# 5 Vibraphone: a soft mallet note with its tremolo.
tone vibraphone.wav 2.0 sine 523.25 sine 2093 remix 1 tremolo 5.5 35 fade p 0.005 2.0 1.9 norm -3
encode vibraphone.wav vibraphone 1

# 6 Bell Alarm: a fast train of bell strokes.
tone stroke.wav 0.09 sine 1250 sine 2710 fade l 0 0.09 0.08
gen "$work/stroke.wav" "$work/bell_alarm.wav" repeat 17 fade t 0 1.62 0.1 norm -3
encode bell_alarm.wav bell_alarm 1

# 7 Bells: three bells in a chord, ringing out.
tone bell1.wav 2.5 sine 660 sine 1716 fade p 0.002 2.5 2.45
tone bell2.wav 2.5 sine 830 sine 2158 fade p 0.002 2.5 2.45
tone bell3.wav 2.5 sine 990 sine 2574 fade p 0.002 2.5 2.45
gen -m "$work/bell1.wav" "$work/bell2.wav" "$work/bell3.wav" "$work/bells.wav" norm -3
encode bells.wav bells 1

# 8 Snare Drum: a tone body and a noise rattle, twice.
tone snare_body.wav 0.25 sine 185 fade p 0 0.25 0.24
tone snare_rattle.wav 0.25 whitenoise highpass 1200 fade p 0 0.25 0.24
gen -m "$work/snare_body.wav" "$work/snare_rattle.wav" "$work/snare_hit.wav"
gen "$work/snare_hit.wav" "$work/snare.wav" pad 0 0.1 repeat 1 norm -3
encode snare.wav snare_drum 1

# 9 Ding: one clear bell.
tone ding.wav 1.5 sine 1318.5 sine 3955 fade p 0.002 1.5 1.45 norm -3
encode ding.wav ding 1

# 10 Game App: a rising square arpeggio.
for f in 523.25 659.25 783.99 1046.5; do tone "game_$f.wav" 0.11 square "$f" fade t 0.003 0.11 0.02; done
gen "$work/game_523.25.wav" "$work/game_659.25.wav" "$work/game_783.99.wav" "$work/game_1046.5.wav" \
    "$work/game.wav" gain -8 norm -4
encode game.wav game_app 1

# 11 Harp Cartoon: a quick plucked run upwards.
parts=()
for f in 392 440 494 523 587 659 740 784 880 988; do
    tone "hc_$f.wav" 0.07 pluck "$f"
    parts+=("$work/hc_$f.wav")
done
gen "${parts[@]}" "$work/harp_cartoon.wav" pad 0 0.4 reverb 30 norm -3
encode harp_cartoon.wav harp_cartoon 1

# 12 Harp: a plucked chord, spread.
tone harp1.wav 1.8 pluck 261.63
tone harp2.wav 1.8 pluck 329.63 pad 0.08
tone harp3.wav 1.8 pluck 392 pad 0.16
tone harp4.wav 1.8 pluck 523.25 pad 0.24
gen -m "$work/harp1.wav" "$work/harp2.wav" "$work/harp3.wav" "$work/harp4.wav" "$work/harp.wav" trim 0 2.0 norm -3
encode harp.wav harp 1

# 13 Klink: a small metallic tap.
tone klink.wav 0.35 sine 3100 sine 4730 fade p 0 0.35 0.34 norm -4
encode klink.wav klink 1

# 14 Bass: a plucked bass line.
parts=()
for f in 55 55 73.42 82.41; do
    tone "bass_${f}_${#parts[@]}.wav" 0.4 pluck "$f" lowpass 600
    parts+=("$work/bass_${f}_${#parts[@]}.wav")
done
gen "${parts[@]}" "$work/bass.wav" norm -3
encode bass.wav bass 1

# 15-19 Intros: a spoken line over a chord.
intro() { # number text chord-frequencies...
    local n="$1" text="$2"; shift 2
    speak "voice$n.wav" "$text"
    local seconds
    seconds=$(soxi -D "$work/voice$n.wav")
    seconds=$(awk -v s="$seconds" 'BEGIN { print s + 0.6 }')
    local synths=()
    for f in "$@"; do synths+=(sine "$f"); done
    tone "bed$n.wav" "$seconds" "${synths[@]}" remix - fade t 0.3 "$seconds" 0.5 gain -16
    gen "$work/voice$n.wav" "$work/voice_padded$n.wav" pad 0.25 0.35
    gen -m "$work/bed$n.wav" "$work/voice_padded$n.wav" "$work/intro$n.wav" norm -3
    encode "intro$n.wav" "intro_$n" 1
}
intro 1 "Welcome to the show." 261.63 329.63 392
intro 2 "Live, right now." 293.66 369.99 440
intro 3 "And here we go!" 329.63 415.3 493.88
intro 4 "Coming up next." 220 277.18 329.63
intro 5 "Thanks for watching." 196 246.94 293.66

ls -l "$out"
