#!/usr/bin/env python3
"""A tracker module heard through VORN.dll, under Wine.

usage: check_module_capture.py --work DIR --bin DIR --song FILE --wine-run SCRIPT

A script plays the song through VORN.dll with vorn_run --real-time: the engine's device thread
renders it, on the real clock, to waveOut and then to DirectSound, which Wine plays to an ALSA
sound card that writes a WAV file (OUT.wav; the card of tests/wine/sound_devices: waveOut's
44.1 kHz 16-bit as the engine mixed it, DirectSound's through Wine's 48 kHz float mixing,
converted back by sox). The same script on the virtual clock gives the engine's own render of
the song, in its mix file. Each capture must be that render:

- alignment: the lag between the first sounds of the two, then, within 10 ms of it, the lag
  that maximises the cross-correlation of the signals (mono, both sides averaged) over 50 ms;
- measures, over the part both hold (at least 1.5 s of the song): the correlation coefficient
  of the per-10 ms RMS envelopes (mono), and the normalised correlation of the aligned signals
  (both sides); each must be 0.9 or more. Wine's DirectSound on the null device (not paced)
  drops and repeats stretches of a few milliseconds, so there the signals are compared in
  segments of 100 ms, each aligned on its own (within 600 frames): their median correlation
  must be 0.9 or more.

Exit status 77 (skipped) only when the ALSA file plugin is not there for Wine's 32-bit side.
"""
import argparse
import math
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sound_devices"))
import check_sound_devices as devices  # noqa: E402  (the sound card in a file, and reading it)

RATE = 44100
BLOCK = RATE // 100  # 10 ms
PLAYED_MS = 2000
LEAST_OVERLAP_S = 1.5
LEAST_CORRELATION = 0.9
SEGMENT = RATE // 10  # 100 ms


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def script_text(song, output):
    quoted = windows_path(song).replace("\\", "\\\\")
    return "\n".join([
        "VORN_B_SetOutput(%d)" % output,
        "VORN_I_Init(%d, 32, 0, 0, 0, 0) = 1" % RATE,
        'VORN_C_Play("%s", 1, 0, 0) = 1' % quoted,
        "@engine advance %d" % PLAYED_MS,
        "VORN_C_Stop()",
        "VORN_I_Close()",
        "",
    ])


def run_script(check, script, mix_path, real_time):
    env = check.environment()
    env["VORN_STANDIN_MIX_WAV"] = windows_path(mix_path)
    if not real_time:
        del env["VORN_STANDIN_CLOCK"]  # the virtual clock: no device, the steps render the mix
    command = [check.args.wine_run, "vorn_run.exe", "--check"] + (["--real-time"] if real_time else [])
    command += ["VORN.dll", windows_path(script)]
    done = subprocess.run(command, env=env, cwd=check.args.bin, capture_output=True, text=True, timeout=40)
    subprocess.run(["wineserver", "-w"], env=env, timeout=40)
    check.expect(done.returncode == 0, "%s the script failed (%d):\n%s%s"
                 % ("real time:" if real_time else "virtual clock:", done.returncode, done.stdout, done.stderr))


def mono(data):
    left, right = devices.sides(data)
    return [(a + b) / 2 for a, b in zip(left, right)]


def envelope(signal):
    return [math.sqrt(sum(x * x for x in signal[at: at + BLOCK]) / BLOCK) for at in range(0, len(signal) - BLOCK + 1, BLOCK)]


def pearson(a, b):
    n = min(len(a), len(b))
    if n < 2:
        return 0.0
    mean_a, mean_b = sum(a[:n]) / n, sum(b[:n]) / n
    cov = sum((x - mean_a) * (y - mean_b) for x, y in zip(a[:n], b[:n]))
    norm = math.sqrt(sum((x - mean_a) ** 2 for x in a[:n]) * sum((y - mean_b) ** 2 for y in b[:n]))
    return cov / norm if norm else 0.0


def best_lag(lags, score):
    return max(lags, key=score)


def compare(check, captured, rendered):
    """captured, rendered: 16-bit stereo bytes. The lag of the capture and both measures."""
    cap, ren = mono(captured), mono(rendered)
    # Coarse: where each first sounds (the capture begins with a buffer of silence). Fine: the
    # cross-correlation of 50 ms of signal from the render's first sound, within 10 ms either side.
    start = devices.first_sound(ren, above=500)
    heard = devices.first_sound(cap, above=500)
    if not check.expect(start is not None and heard is not None, "no sound in the render or in the capture"):
        return None
    window = ren[start: start + RATE // 20]

    def fit(lag):
        at = start + lag
        if at < 0 or at + len(window) > len(cap):
            return -1.0
        return sum(x * y for x, y in zip(window, cap[at: at + len(window)]))

    lag = best_lag(range(heard - start - BLOCK, heard - start + BLOCK + 1), fit)
    if not check.expect(lag >= 0, "the capture would begin before the render (lag %d frames)" % lag):
        return None
    # The part both hold, in whole blocks.
    frames = min(len(ren), (len(cap) - lag)) // BLOCK * BLOCK
    if not check.expect(frames >= LEAST_OVERLAP_S * RATE, "only %.2f s of the song in the capture" % (frames / RATE)):
        return None
    ren_left, ren_right = devices.sides(rendered)
    cap_left, cap_right = devices.sides(captured)
    ren_both = list(ren_left[:frames]) + list(ren_right[:frames])
    cap_both = list(cap_left[lag: lag + frames]) + list(cap_right[lag: lag + frames])
    signal_r = devices.correlation(ren_both, cap_both)
    envelope_r = pearson(envelope(ren[:frames]), envelope(cap[lag: lag + frames]))
    return lag, frames, envelope_r, signal_r


def segments_compared(captured, rendered, lag, frames):
    """Each 100 ms of the render against the capture at its own lag, found within 600 frames of
    `lag` from the segment's first 10 ms: the correlation of each segment (mono)."""
    cap, ren = mono(captured), mono(rendered)
    found = []
    for at in range(0, frames - SEGMENT + 1, SEGMENT):
        probe = ren[at: at + BLOCK]
        if not any(probe):
            continue
        own = best_lag(range(max(0, lag - 600), lag + 601),
                       lambda l: sum(x * y for x, y in zip(probe, cap[at + l: at + l + BLOCK])))
        found.append(devices.correlation(ren[at: at + SEGMENT], cap[at + own: at + own + SEGMENT]))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--work", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--song", required=True)
    parser.add_argument("--wine-run", required=True)
    args = parser.parse_args()
    missing = devices.file_plugin_missing()
    if missing:
        print("skipped: Wine cannot be given a sound card in a file here: %s" % missing)
        return devices.SKIPPED
    check = devices.Check(args)
    check.prepare()
    rendered = None
    for output, kind in ((1, "waveout"), (2, "dsound")):
        script = os.path.join(check.home, "play-module-%s.vsc" % kind)
        with open(script, "w") as f:
            f.write(script_text(args.song, output))
        if rendered is None:  # the virtual clock's render is the same for either output
            virtual_mix = os.path.join(check.home, "virtual-mix.wav")
            if os.path.exists(virtual_mix):
                os.remove(virtual_mix)
            run_script(check, script, virtual_mix, real_time=False)
            if not check.expect(os.path.exists(virtual_mix), "the virtual clock rendered nothing"):
                break
            rendered = devices.mix_file(check, virtual_mix)
            check.expect(len(rendered) >= PLAYED_MS * RATE * 4 // 1000, "the render holds %d bytes" % len(rendered))
        if os.path.exists(check.out_wav):
            os.remove(check.out_wav)
        run_script(check, script, os.path.join(check.home, "real-mix-%s.wav" % kind), real_time=True)
        if not check.expect(os.path.exists(check.out_wav), "%s: nothing captured" % kind):
            continue
        captured = devices.played_bytes(check, RATE)
        measured = compare(check, captured, rendered)
        if not measured:
            continue
        lag, frames, envelope_r, signal_r = measured
        print("%s: the capture %d frames after the render; over %.2f s the 10 ms RMS envelopes correlate "
              "%.4f, the signals %.4f" % (kind, lag, frames / RATE, envelope_r, signal_r))
        check.expect(envelope_r >= LEAST_CORRELATION, "%s: the envelopes correlate %.4f only" % (kind, envelope_r))
        if kind == "waveout":
            check.expect(signal_r >= LEAST_CORRELATION, "%s: the signals correlate %.4f only" % (kind, signal_r))
            continue
        # Wine's DirectSound on a device that is not paced drops and repeats stretches of a few
        # ms: the capture is the render in pieces, so each 100 ms is aligned on its own.
        pieces = sorted(segments_compared(captured, rendered, lag, frames))
        if check.expect(len(pieces) >= 10, "%s: only %d segments of sound" % (kind, len(pieces))):
            median = pieces[len(pieces) // 2]
            print("%s: %d segments of 100 ms, each at its own lag: correlation median %.4f, least %.4f"
                  % (kind, len(pieces), median, pieces[0]))
            check.expect(median >= LEAST_CORRELATION, "%s: the segments' median correlation is %.4f" % (kind, median))
    if check.faults:
        print("%d fault(s)" % len(check.faults))
        return 1
    print("all well")
    return 0


if __name__ == "__main__":
    sys.exit(main())
