#!/usr/bin/env python3
"""The stand-in engine on the machine's sound devices, under Wine.

usage: check_sound_devices.py playback|recording --work DIR --bin DIR --program EXE --wine-run SCRIPT

Wine is given a sound card of its own: an ALSA default device whose playback side writes a WAV
file (OUT.wav) and whose capture side reads a raw file (IN.raw) in the format the device was
opened with, both on ALSA's null device (HOME/.asoundrc in a fresh prefix under DIR). The host
program plays and records through fmod.dll on the real clock; this script checks what reached
the file and what came back from it.

Exit status 77 (skipped) only when the ALSA file plugin is not there for Wine's 32-bit side.
"""
import argparse
import math
import os
import random
import struct
import subprocess
import sys

SKIPPED = 77
ALSA_32 = "/usr/lib/i386-linux-gnu/libasound.so.2"

# Capture goes through a `copy` plugin: the file plugin alone refuses a read longer than twice
# its buffer, which Wine's first read of a capture is.
ASOUNDRC = """pcm.!default {{ type asym; playback.pcm "to_file"; capture.pcm "from_file" }}
pcm.to_file {{ type file; slave.pcm "nullpcm"; file "{out}"; format "wav" }}
pcm.from_file {{ type copy; slave.pcm {{ type file; slave.pcm "nullpcm"; file "/dev/null"; infile "{inp}"; format "raw" }} }}
pcm.nullpcm {{ type null }}
ctl.!default {{ type hw card 0 }}
"""


class Check:
    def __init__(self, args):
        self.args = args
        self.home = os.path.abspath(args.work)
        self.out_wav = os.path.join(self.home, "OUT.wav")
        self.in_raw = os.path.join(self.home, "IN.raw")
        self.faults = []

    def expect(self, condition, message):
        if not condition:
            self.faults.append(message)
            print("FAULT:", message)
        return condition

    def environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("VORN_STANDIN_")}
        env.update(HOME=self.home, WINEPREFIX=os.path.join(self.home, "prefix"), WINEDEBUG="-all",
                   VORN_STANDIN_CLOCK="real")
        return env

    def prepare(self):
        """A HOME with the sound card's .asoundrc, and a prefix of its own that uses ALSA."""
        os.makedirs(self.home, exist_ok=True)
        with open(os.path.join(self.home, ".asoundrc"), "w") as rc:
            rc.write(ASOUNDRC.format(out=self.out_wav, inp=self.in_raw))
        env = self.environment()
        if not os.path.exists(os.path.join(env["WINEPREFIX"], "system.reg")):
            subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=120)
            subprocess.run(["wineserver", "-w"], env=env, timeout=120)
        subprocess.run([self.args.wine_run, "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "alsa", "/f"],
                       env=env, capture_output=True, timeout=120)
        subprocess.run(["wineserver", "-w"], env=env, timeout=120)

    def run(self, *words, extra=None):
        """Runs the host program: its "key: value" lines (a key seen twice keeps a list)."""
        env = self.environment()
        env.update(extra or {})
        done = subprocess.run([self.args.wine_run, self.args.program] + [str(w) for w in words], env=env,
                              cwd=self.args.bin, capture_output=True, text=True, timeout=60)
        subprocess.run(["wineserver", "-w"], env=env, timeout=60)
        self.expect(done.returncode == 0, "%s answered %s:\n%s" % (" ".join(map(str, words)), done.returncode, done.stdout))
        seen = {}
        for line in done.stdout.splitlines():
            key, _, value = line.partition(": ")
            seen.setdefault(key, []).append(value)
        return seen


def file_plugin_missing():
    """Why the sound card cannot be made, or None."""
    if not os.path.exists(ALSA_32):
        return "no 32-bit ALSA library (%s)" % ALSA_32
    with open(ALSA_32, "rb") as library:
        if b"_snd_pcm_file_open" not in library.read():
            return "the 32-bit ALSA library has no file plugin"
    return None


def wav_layout(path):
    """(channels, rate, bits, offset of the data) from the file plugin's WAV header."""
    with open(path, "rb") as f:
        head = f.read(4096)
    channels, rate = struct.unpack_from("<HI", head, 22)
    bits = struct.unpack_from("<H", head, 34)[0]
    return channels, rate, bits, head.index(b"data") + 8


def looks_like_float(path, offset):
    """The file plugin marks 32-bit float data as integer PCM: float data reads as values of a
    sound (within +-2), integer data does not."""
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read(4 * 65536)
    values = struct.unpack("<%df" % (len(data) // 4), data[: len(data) // 4 * 4])
    return all(v == v and abs(v) <= 2 for v in values) and any(v != 0 for v in values)


def read_played(check, rate):
    """OUT.wav as 16-bit stereo at the engine's rate (sox converts from Wine's mixing format)."""
    if not check.expect(os.path.exists(check.out_wav), "nothing was written to OUT.wav"):
        return [], []
    return sides(played_bytes(check, rate))


def sides(data):
    frames = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 4 * 4])
    return frames[0::2], frames[1::2]


def played_bytes(check, rate):
    """OUT.wav's data as 16-bit stereo at `rate`: as it is when Wine played it so, else converted."""
    channels, played_rate, bits, offset = wav_layout(check.out_wav)
    if (channels, played_rate, bits) == (2, rate, 16):
        with open(check.out_wav, "rb") as f:
            return f.read()[offset:]
    encoding = "floating-point" if bits == 32 and looks_like_float(check.out_wav, offset) else "signed"
    raw = os.path.join(check.home, "played.raw")
    done = subprocess.run(["sox", "-t", "raw", "-e", encoding, "-b", str(bits), "-c", str(channels), "-r", str(played_rate),
                           "-L", "-", "-t", "raw", "-e", "signed", "-b", "16", "-c", "2", "-r", str(rate), raw],
                          input=open(check.out_wav, "rb").read()[offset:], capture_output=True)
    if not check.expect(done.returncode == 0, "sox could not convert OUT.wav: %s" % done.stderr.decode().strip()):
        return [], []
    print("played: %d channels, %d Hz, %d-bit %s" % (channels, played_rate, bits, encoding))
    with open(raw, "rb") as f:
        return f.read()


def sine_fit(side, start, count, hz, rate):
    """Least squares of a sine of hz on the segment: its amplitude, its phase at `start`, and
    the share of the segment's energy it explains."""
    step = 2 * math.pi * hz / rate
    ss = sc = cc = xs = xc = energy = 0.0
    for i in range(count):
        x = side[start + i] / 32768.0
        s, c = math.sin(step * i), math.cos(step * i)
        ss += s * s
        sc += s * c
        cc += c * c
        xs += x * s
        xc += x * c
        energy += x * x
    det = ss * cc - sc * sc
    a = (xs * cc - xc * sc) / det
    b = (xc * ss - xs * sc) / det
    explained = a * xs + b * xc
    return math.hypot(a, b), math.atan2(b, a), (explained / energy if energy else 0.0)


def check_tone(check, side_name, side, hz, rate, least_ms):
    """The side holds one unbroken sine of hz at half of full scale, for at least least_ms."""
    begin = next((i for i, x in enumerate(side) if abs(x) > 1000), None)
    if not check.expect(begin is not None, "%s: nothing was played" % side_name):
        return
    segment = rate // 50  # 20 ms
    # The tone is judged from one segment after it began to one before the end of the sound.
    end = max(i for i, x in enumerate(side) if abs(x) > 1000)
    starts = list(range(begin + segment, end - 2 * segment, segment))
    check.expect(len(starts) * 20 >= least_ms, "%s: %d ms of tone, at least %d expected" % (side_name, len(starts) * 20, least_ms))
    if not starts:
        return
    _, phase0, _ = sine_fit(side, starts[0], segment, hz, rate)
    least_share, most_drift = 1.0, 0.0
    for at in starts:
        amplitude, phase, share = sine_fit(side, at, segment, hz, rate)
        expected_phase = phase0 + 2 * math.pi * hz * (at - starts[0]) / rate
        drift = abs((phase - expected_phase + math.pi) % (2 * math.pi) - math.pi)
        least_share, most_drift = min(least_share, share), max(most_drift, drift)
        if share < 0.995 or abs(amplitude - 0.5) > 0.02 or drift > 0.1:
            check.expect(False, "%s: at %.3f s the %g Hz tone explains %.4f of the signal, amplitude %.3f, phase off by %.3f rad"
                         % (side_name, at / rate, hz, share, amplitude, drift))
            return
    print("%s: %d ms of %g Hz, the least share %.6f, phase off by at most %.2g rad" % (side_name, len(starts) * 20, hz, least_share, most_drift))


def playback(check):
    rate = 44100
    # DirectSound's driver 1 is the first device it lists, by its GUID (driver 0, the system's
    # default, is the mix case's).
    for output, driver, kind in ((1, 0, "waveout"), (2, 1, "dsound")):
        if os.path.exists(check.out_wav):
            os.remove(check.out_wav)
        seen = check.run("play", "%d:%d" % (output, driver), rate, 1500, 441, 1000)
        check.expect(seen.get("chosen", [""])[0].startswith("driver %d," % driver), "output %d: %s" % (output, seen.get("chosen")))
        device = seen.get("device", ["?"])[0]
        check.expect(device.startswith(kind + " %d Hz" % rate), "output %d opened %r, not %s" % (output, device, kind))
        check.expect(seen.get("after close") == ["none"], "output %d: the device is still open after FSOUND_Close" % output)
        drivers = seen.get("driver", [])
        expected = (["Primary Sound Driver"] if output == 2 else [])
        check.expect(drivers[: len(expected)] == expected and len(drivers) > len(expected),
                     "output %d lists drivers %s" % (output, drivers))
        check.expect("Stand-in speakers" not in drivers, "output %d lists the stand-in's devices: %s" % (output, drivers))
        left, right = read_played(check, rate)
        # The null device takes what it is given at once, so more may arrive than real time
        # gives; at least the time played, less a buffer of silence and the start, must.
        check_tone(check, "output %d left" % output, left, 441, rate, 1000)
        check_tone(check, "output %d right" % output, right, 1000, rate, 1000)


def mix_file(check, path):
    """The engine's own WAV of the mix: 16-bit stereo data."""
    with open(path, "rb") as f:
        data = f.read()
    check.expect(data[:4] == b"RIFF" and struct.unpack_from("<HHI", data, 20) == (1, 2, 44100),
                 "the mix file is not 16-bit stereo at 44.1 kHz: %s" % data[:44].hex())
    return data[data.index(b"data") + 8:]


def first_sound(side, above=2000):
    return next((i for i, x in enumerate(side) if abs(x) > above), None)


def correlation(a, b):
    dot = sum(x * y for x, y in zip(a, b))
    norm = math.sqrt(sum(x * x for x in a) * sum(y * y for y in b))
    return dot / norm if norm else 0.0


def compare_with_mix(check, name, played, mix, rate):
    """What the device played against the engine's own WAV of the mix: the same sound, block
    after block, from where the mix first sounds, for at least a second."""
    mix_left, mix_right = sides(mix)
    played_left, played_right = sides(played)
    start_mix = first_sound(mix_left)
    start_played = first_sound(played_left)
    if not check.expect(start_mix is not None and start_played is not None,
                        "%s: no sound in the mix file (%s) or in OUT.wav (%s)" % (name, start_mix, start_played)):
        return
    # The onsets agree to within a few frames; the lag is the one that fits best around them.
    window = rate // 5
    lag = max(range(start_played - start_mix - 40, start_played - start_mix + 41),
              key=lambda lag: sum(mix_left[i] * played_left[i + lag]
                                  for i in range(start_mix, min(start_mix + window, len(mix_left), len(played_left) - lag))))
    segment = rate // 20
    count = 0
    for at in range(start_mix, min(len(mix_left), len(played_left) - lag) - segment, segment):
        for side_name, m, p in (("left", mix_left, played_left), ("right", mix_right, played_right)):
            r = correlation(m[at: at + segment], p[at + lag: at + lag + segment])
            if r < 0.99:
                check.expect(False, "%s %s: at %.2f s of the mix OUT.wav correlates %.4f with it" % (name, side_name, at / rate, r))
                return
        count += 1
    check.expect(count * 50 >= 1000, "%s: only %d ms of the mix reached OUT.wav" % (name, count * 50))
    print("%s: %d ms of the mix in OUT.wav, %d frames behind, every 50 ms correlating 0.99 or better" % (name, count * 50, lag))


def mix_through_devices(check):
    rate = 44100
    mix_path = os.path.join(check.home, "mix.wav")
    for output, kind in ((1, "waveout"), (2, "dsound")):
        for path in (check.out_wav, mix_path):
            if os.path.exists(path):
                os.remove(path)
        seen = check.run("play-sample", output, rate, 1500, extra={"VORN_STANDIN_MIX_WAV": mix_path})
        check.expect(seen.get("device", ["?"])[0].startswith(kind), "output %d opened %s" % (output, seen.get("device")))
        if not check.expect(os.path.exists(mix_path) and os.path.exists(check.out_wav), "output %d: no mix file or no OUT.wav" % output):
            continue
        mix = mix_file(check, mix_path)
        played = played_bytes(check, rate)
        if kind == "waveout":
            # waveOut plays the engine's format as it is: the mix's bytes themselves arrive.
            start = first_sound(sides(mix)[0]) * 4
            at = played.find(mix[start: start + 1024])
            if check.expect(at >= 0, "waveout: the mix's first sound is not in OUT.wav"):
                length = min(len(mix) - start, len(played) - at)
                same = mix[start: start + length] == played[at: at + length]
                check.expect(same and length >= rate * 4, "waveout: OUT.wav holds %d bytes of the mix as they were (%s)"
                             % (length, "then differs" if not same else "all alike"))
                if same:
                    print("waveout: %d bytes of the mix in OUT.wav exactly as the engine wrote them" % length)
        compare_with_mix(check, kind, played, mix, rate)


def frame_bytes(mode):
    return (2 if mode & 0x10 else 1) * (2 if mode & 0x40 else 1)


def write_known_signal(check, seconds, rate, mode):
    """IN.raw: a repeatable noise (so that any stretch of it is found at one place only)."""
    generator = random.Random(3)
    count = seconds * rate * (2 if mode & 0x40 else 1)
    if mode & 0x10:
        data = struct.pack("<%dh" % count, *(generator.randint(-20000, 20000) for _ in range(count)))
    else:
        data = bytes(generator.randint(28, 228) for _ in range(count))
    with open(check.in_raw, "wb") as f:
        f.write(data)
    return data


def check_recorded(check, name, recorded, signal, mode):
    """The recording is the signal as it was, byte for byte, in stretches of whole frames that
    follow each other through it. The null device is not paced: Wine reads IN.raw faster than
    real time and drops what overflows its own buffer, so the stretches may skip ahead, never
    back, and none holds anything that is not in the signal."""
    size = frame_bytes(mode)
    at_recorded = 0
    at_signal = 0
    stretches = []
    while at_recorded < len(recorded):
        probe = recorded[at_recorded: at_recorded + 64]
        found = signal.find(probe, at_signal)
        if not check.expect(found >= 0, "%s: bytes %d.. of the recording are not in the signal after byte %d (%s)"
                            % (name, at_recorded, at_signal, probe[:16].hex())):
            return
        if not check.expect(found % size == 0 and at_recorded % size == 0,
                            "%s: a stretch is not in whole frames (byte %d of the recording, %d of the signal)"
                            % (name, at_recorded, found)):
            return
        length = len(probe)
        while (at_recorded + length < len(recorded) and found + length < len(signal)
               and recorded[at_recorded + length] == signal[found + length]):
            length += 1
        # A stretch that ends inside a frame has a frame that only began like the signal's.
        length -= length % size
        stretches.append(length)
        at_recorded += length
        at_signal = found + length
    print("%s: %d bytes in %d stretches of the signal (the shortest %d bytes)" % (name, len(recorded), len(stretches), min(stretches)))


def recording(check):
    rate = 22050
    for name, mode in (("16-bit mono", 0x10), ("8-bit stereo (unsigned)", 0x40)):
        signal = write_known_signal(check, 20, rate, mode)
        path = os.path.join(check.home, "recorded.raw")
        frames = rate  # a second
        seen = check.run("record", 1, rate, frames, mode, 0, 0, path)
        check.expect(seen.get("position") == [str(frames)], "%s: position %s at the end, not %d" % (name, seen.get("position"), frames))
        check.expect(int(seen.get("positions seen", ["0"])[0]) >= 4, "%s: the position moved in %s steps only" % (name, seen.get("positions seen")))
        drivers = seen.get("record driver", [])
        check.expect(drivers and "Stand-in microphone" not in drivers, "record drivers %s" % drivers)
        with open(path, "rb") as f:
            check_recorded(check, name, f.read(), signal, mode)

    # Looping: round the sample more than once; from the position on, it holds the oldest data.
    mode = 0x10 | 0x40
    signal = write_known_signal(check, 20, rate, mode)
    path = os.path.join(check.home, "recorded.raw")
    frames = rate // 4
    # Under DirectSound, recording driver 1 is the first waveIn device (0 is the primary one).
    seen = check.run("record", "2:1", rate, frames, mode, 1, 1200, path)
    check.expect(seen.get("chosen", [""])[0].endswith("recording driver 1"), "looping: %s" % seen.get("chosen"))
    position = int(seen.get("position", ["-1"])[0])
    check.expect(int(seen.get("wraps", ["0"])[0]) >= 2, "looping: the position wrapped %s times in 1.2 s of a 0.25 s sample" % seen.get("wraps"))
    check.expect(0 <= position < frames, "looping: position %d" % position)
    with open(path, "rb") as f:
        data = f.read()
    cut = position * frame_bytes(mode)
    check_recorded(check, "looping 16-bit stereo", data[cut:] + data[:cut], signal, mode)

    # A sample freed while it is recorded into: recording stops, and the engine carries on.
    write_known_signal(check, 20, rate, 0x10)
    seen = check.run("record-free", 1, rate)
    check.expect(int(seen.get("position before free", ["0"])[0]) > 0, "record-free: nothing arrived before the free")
    check.expect(seen.get("recording", [""])[0].startswith("stopped"), "record-free: recording %s" % seen.get("recording"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("part", choices=("playback", "recording", "mix"))
    parser.add_argument("--work", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine-run", required=True)
    args = parser.parse_args()
    missing = file_plugin_missing()
    if missing:
        print("skipped: Wine cannot be given a sound card in a file here: %s" % missing)
        return SKIPPED
    check = Check(args)
    check.prepare()
    {"playback": playback, "recording": recording, "mix": mix_through_devices}[args.part](check)
    if check.faults:
        print("%d fault(s)" % len(check.faults))
        return 1
    print("all well")
    return 0


if __name__ == "__main__":
    sys.exit(main())
