#!/usr/bin/env python3
"""Writes the interface sounds under assets/sounds/: short sine-tone figures, mono, 16-bit,
24 kHz, each with a soft attack and release so nothing clicks. Run it again after changing a
figure; the files it writes are committed."""
import math
import os
import struct
import sys
import wave

RATE = 24000


def tone(freqs, ms, volume=0.5, attack_ms=8, release_ms=40):
    n = int(RATE * ms / 1000)
    a = max(1, int(RATE * attack_ms / 1000))
    r = max(1, int(RATE * release_ms / 1000))
    out = []
    for i in range(n):
        env = min(1.0, i / a, (n - i) / r)
        s = sum(math.sin(2 * math.pi * f * i / RATE) for f in freqs) / len(freqs)
        out.append(volume * env * s)
    return out


def silence(ms):
    return [0.0] * int(RATE * ms / 1000)


def glide(f0, f1, ms, volume=0.5):
    n = int(RATE * ms / 1000)
    out, phase = [], 0.0
    for i in range(n):
        f = f0 + (f1 - f0) * i / n
        phase += 2 * math.pi * f / RATE
        env = min(1.0, i / (RATE * 0.008), (n - i) / (RATE * 0.04))
        out.append(volume * env * math.sin(phase))
    return out


SOUNDS = {
    "join_voice.wav": tone([523.25], 90) + tone([783.99], 140),
    "leave_voice.wav": tone([783.99], 90) + tone([523.25], 140),
    "join_stream.wav": glide(440, 880, 180),
    "leave_stream.wav": glide(880, 440, 180),
    "mute_un_cam.wav": tone([1046.5], 45, volume=0.4, release_ms=25),
    "notification.wav": tone([880, 1318.5], 120) + silence(30) + tone([1174.7, 1760], 160),
    # Two seconds: the ringback's double ring and its pause, looped by the player.
    "default_ringtone.wav": (tone([440, 480], 400, volume=0.35) + silence(200) +
                             tone([440, 480], 400, volume=0.35) + silence(1000)),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, samples in SOUNDS.items():
        with wave.open(os.path.join(folder, name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767)) for s in samples))


if __name__ == "__main__":
    main()
