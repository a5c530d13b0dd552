#!/usr/bin/env python3
# One fake talker's microphone for the call-cost benchmark's group states: SECONDS (default 60) of
# 48 kHz mono 16-bit audio, stretches of a tone of HZ (a whole number) at a speaking level and of
# silence alternating, each 0.5-2 s long (uniform, from SEED), the first silence a random part of a
# stretch, so that many talkers start and stop at their own times. The probe repeats the file.
# Usage: turns_wav.py OUT.wav SEED HZ [SECONDS]
import array
import math
import random
import sys
import wave

out, seed, hz = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 60.0
RATE = 48000
rng = random.Random(seed)
# A whole number of periods fits one second: the tone goes on from any sample by its index.
second = array.array("h", (int(0.25 * 32767 * math.sin(2 * math.pi * hz * i / RATE)) for i in range(RATE)))

samples = array.array("h")
total = int(seconds * RATE)
samples.extend([0] * int(rng.uniform(0.0, 2.0) * RATE))
talking = True
while len(samples) < total:
    n = min(int(rng.uniform(0.5, 2.0) * RATE), total - len(samples))
    if talking:
        at = len(samples)
        samples.extend(second[(at + k) % RATE] for k in range(n))
    else:
        samples.extend([0] * n)
    talking = not talking
with wave.open(out, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(RATE)
    w.writeframes(samples[:total].tobytes())
