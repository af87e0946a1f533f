#!/usr/bin/env python3
"""Independent single-precision reference for the synthesizer's samples.

Each basic operation is done in double and rounded to float32 (exact for + - * / of
float32 operands); sin, exp, tanh and 2**x are the correctly rounded double results
rounded to float32. Prints the table rows used by tests/core/sfx_test.cpp.
"""
import math
import struct


def f(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


TWO_PI = f(6.2831855)
sin = lambda x: f(math.sin(x))
exp = lambda x: f(math.exp(x))
tanh = lambda x: f(math.tanh(x))


class Noise:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) % 2**32
        return f(f(f(f(self.state) * 2.0**-32) * 2.0) - 1.0)


def fmax(a, b):
    return a if a >= b else b


def fmin(a, b):
    return a if a <= b else b


def count(seconds, rate):
    x = f(f(seconds) * f(rate))
    return int(math.floor(x + 0.5)) if x >= 0 else 0


EFFECTS = {
    # name: (duration, gain, seed)
    "Cluck": (0.12, 0.8, 0x5EED0001),
    "Squeak": (0.28, 0.45, None),
    "Chirp": (0.09, 0.55, None),
    "Splosh": (0.25, 0.7, 0x5EED0002),
    "Thunder": (0.9, 0.9, 0x5EED0003),
}


def render_effect(name, rate):
    duration, gain, seed = EFFECTS[name]
    if rate == 0:
        return []
    n = count(duration, rate)
    noise = Noise(seed) if seed is not None else None
    s = 0.0
    out = []
    for i in range(n):
        t = f(f(i) / f(rate))
        if name == "Cluck":
            tone = sin(f(f(f(f(f(-460.0 * t) * t) / f(0.24)) + f(720.0 * t)) * TWO_PI))
            if t >= f(0.02):
                burst = 0.0
            else:
                burst = f(f(exp(f(t / f(-0.004))) * noise.next()) * f(0.6))
            v = f(exp(f(t / f(-0.045))) * f(f(tone * f(0.7)) + burst))
        elif name == "Squeak":
            vib = f(f(sin(f(t * f(106.814156))) * f(0.06)) + 1.0)
            env = exp(f(f(fmax(t, f(0.02)) - f(0.02)) / f(-0.12)))
            arg = f(f(f(f(f(f(t / f(0.28)) * 1020.0) + 480.0) * TWO_PI) * vib) * t)
            v = f(f(fmin(f(t / f(0.02)), 1.0) * env) * sin(arg))
        elif name == "Chirp":
            env = exp(f(f(fmax(t, f(0.005)) - f(0.005)) / f(-0.03)))
            arg = f(f(f(f(f(t * 1700.0) * t) / f(0.18)) + f(t * 1100.0)) * TWO_PI)
            v = f(f(fmin(f(t / f(0.005)), 1.0) * env) * sin(arg))
        elif name == "Splosh":
            u = noise.next()
            s = f(s + f(f(u - s) * 0.25))
            v = f(exp(f(t / f(-0.06))) * f(s * f(2.2)))
        else:
            u = noise.next()
            s = f(s + f(f(u - s) * f(0.03)))
            env = exp(f(f(fmax(t, f(0.06)) - f(0.06)) / f(-0.35)))
            v = tanh(f(f(env * fmin(f(t / f(0.06)), 1.0)) * f(s * 6.0)))
        out.append(f(v * f(gain)))
    return out


def render_note(pitch, velocity, length, wave, adsr, rate):
    length = f(length)
    if rate == 0 or not math.isfinite(length) or not length > 0:
        return []
    length = fmin(length, 30.0)
    n = count(length, rate)
    if n == 0:
        return []
    ratio = f(2.0 ** f(f(min(pitch, 127) - 69.0) / 12.0))
    freq = f(ratio * 440.0)
    a, d, sus, r = (f(x) for x in adsr)
    w = f(f(a + d) + r)
    k = 1.0 if length >= w else f(length / w)
    sa, sd = f(a * k), f(d * k)
    b = f(sa + sd)
    r0 = fmax(f(length - f(r * k)), b)
    l = f(length - r0)
    loud = fmin(f(velocity / 127.0), 1.0)
    out = []
    for i in range(n):
        t = f(f(i) / f(rate))
        if w <= 0:
            env = sus
        elif t < sa:
            env = fmin(f(t / sa), 1.0)
        elif t < b:
            env = min(max(f(1.0 - f(f(f(t - sa) * f(1.0 - sus)) / sd)), 0.0), 1.0)
        elif t < r0:
            env = sus
        else:
            env = f(min(max(f(1.0 - f(f(t - r0) / l)), 0.0), 1.0) * sus)
        x = f(t * freq)
        phase = f(x - math.floor(x))
        if wave == "sine":
            osc = sin(f(phase * TWO_PI))
        elif wave == "square":
            osc = 1.0 if phase < 0.5 else -1.0
        else:
            osc = f(f(phase * 4.0) - 1.0) if phase < 0.5 else f(3.0 - f(phase * 4.0))
        out.append(f(f(env * osc) * loud))
    return out


def show(x):
    return repr(float(struct.unpack("<f", struct.pack("<f", x))[0])) + "f"


if __name__ == "__main__":
    print("// effects at 48000 Hz: effect, index, value")
    for name in EFFECTS:
        samples = render_effect(name, 48000)
        n = len(samples)
        picks = sorted({0, 1, 7, 100, 959, 960, 1500, n // 2, n - 1})
        for i in picks:
            print(f"{{SoundEffect::{name}, {i}, {show(samples[i])}}},")
        print(f"// {name}: count {n}, sum {sum(samples)!r}, peak {max(abs(v) for v in samples)!r}")
    env = (0.005, 0.06, 0.6, 0.12)
    print("// notes at 48000 Hz: pitch, velocity, length, waveform, index, value")
    for pitch, vel, length, wave in [(69, 127, 1 / 6, "triangle"), (60, 100, 0.5, "sine"),
                                     (200, 127, 0.1, "square"), (72, 64, 1 / 6, "sine")]:
        s = render_note(pitch, vel, length, wave, env, 48000)
        n = len(s)
        for i in sorted({0, 1, 37, 240, 1000, 3000, n // 2, n - 2, n - 1}):
            if i < n:
                print(f"{{{pitch}, {vel}, {show(length)}, Waveform::{wave.title()}, {i}, {show(s[i])}}},")
        print(f"// count {n}")
