#!/usr/bin/env python3
"""Write hostile.vsc for the effect and the recording families from the conversion rules.

usage: write_hostile_scripts.py SFX_SCRIPT RECORD_SCRIPT (tests/conformance/{sfx,record}/hostile.vsc)

The expected engine arguments follow from the documented conversions, computed here on their own."""
import struct, math, sys
VALUES = ["nan", "inf", "-inf", "1e300", "-1e300"]
def num(v): return float(v)
def to_int(v):
    x = num(v)
    if x != x: return 0
    if x >= 2147483647: return 2147483647
    if x <= -2147483648: return -2147483648
    return int(x)
def to_flag(v):
    b = to_int(v) & 0xFF
    return b - 256 if b > 127 else b
def to_pos(v):
    x = num(v)
    if x != x: return 0
    if x >= 2**63: return (2**63 - 1) & 0xFFFFFFFF
    if x <= -2**63: return 0
    return int(x) & 0xFFFFFFFF
def f(v):
    x = num(v)
    if x != x: return "nan"
    if abs(x) > 3.4028234663852886e38: return "inf" if x > 0 else "-inf"
    return "%.9g" % struct.unpack("f", struct.pack("f", x))[0]
def same(v, n): return ", ".join([v] * n)
def slot_get(i):
    """A slot number reaches the engine only inside its table of 256 slots."""
    return ["> FSOUND_Sample_Get(%d)" % i] if 0 <= i < 256 else []

def sfx():
    out = ["# Every export of the effect families with NaN, infinities and +-1e300 in every real argument",
           "# and with empty, 100 000-character and null strings: each gives a defined result, and the",
           "# engine sees the documented conversions (NaN 0, beyond the integer range saturated, flags",
           "# the low byte, positions the low 32 bits, floats rounded, infinite beyond their range).",
           "# Nothing is loaded and nothing plays, so the engine refuses what needs a sample or channel.",
           "@engine reset", "VORN_I_Init(44100, 4, 0, 0, 0, 0) = 1"]
    for v in VALUES:
        i, fl, p, ff = to_int(v), to_flag(v), to_pos(v), f(v)
        out += ["", "# " + v]
        out += ['VORN_SFX_Load(%s, "../fixtures/laser.wav", %s) = 0' % (v, v), "> -"]
        out += ["VORN_SFX_Play(%s) = 0" % same(v, 2), "> -"]
        out += ["VORN_SFX_PlayExt(%s) = 0" % same(v, 6), "> -"]
        for name in ("Free",):
            out += ["VORN_SFX_Free(%s) = 0" % v] + slot_get(i) + ["> FSOUND_Sample_Free(null)"]
        out += ['VORN_SFX_Name(%s) = ""' % v] + slot_get(i) + ["> FSOUND_Sample_GetName(null)"]
        out += ["VORN_SFX_GetDefaults(%s) = 0" % same(v, 2)] + slot_get(i) + [
                "> FSOUND_Sample_GetDefaults(null, &, &, &, &)"]
        out += ["VORN_SFX_GetLength(%s) = 0" % v] + slot_get(i) + ["> FSOUND_Sample_GetLength(null)"]
        out += ["VORN_SFX_Pause(%s) = 0" % same(v, 2), "> FSOUND_SetPaused(%d, %d)" % (i, fl)]
        out += ["VORN_SFX_Pan(%s) = 0" % same(v, 2), "> FSOUND_SetPan(%d, %d)" % (i, i)]
        out += ["VORN_SFX_Volume(%s) = 0" % same(v, 2), "> FSOUND_SetVolume(%d, %d)" % (i, i)]
        out += ["VORN_SFX_VolumeAbsolute(%s) = 0" % same(v, 2), "> FSOUND_SetVolumeAbsolute(%d, %d)" % (i, i)]
        out += ["VORN_SFX_Frequency(%s) = 0" % same(v, 2), "> FSOUND_SetFrequency(%d, %d)" % (i, i)]
        out += ["VORN_SFX_Stop(%s) = 0" % v, "> FSOUND_StopSound(%d)" % i]
        out += ["VORN_SFX_LoopMode(%s) = 0" % same(v, 2), "> -"]
        out += ["VORN_SFX_Position(%s) = 0" % same(v, 3), "> FSOUND_SetCurrentPosition(%d, %d)" % (i, p)]
        out += ["VORN_SFX_MasterSeperation(%s) = 0" % v, "> FSOUND_SetPanSeperation(%s)" % ff]
        out += ["VORN_SFX_MasterVolume(%s) = 0" % v, "> FSOUND_SetSFXMasterVolume(%d)" % i]
        out += ["VORN_FX_Enable(%s) = 0" % same(v, 2), "> -"]
        out += ["VORN_FX_Disable(%s) = nan" % v, "> FSOUND_FX_Disable(%d)" % i]
        out += ["VORN_FX_Chorus(%s) = 0" % same(v, 8),
                "> FSOUND_FX_SetChorus(%d, %s, %s, %s, %s, %d, %s, %d)" % (i, ff, ff, ff, ff, i, ff, i)]
        out += ["VORN_FX_Compressor(%s) = 0" % same(v, 7), "> FSOUND_FX_SetCompressor(%d, %s)" % (i, same(ff, 6))]
        out += ["VORN_FX_Distortion(%s) = 0" % same(v, 6), "> FSOUND_FX_SetDistortion(%d, %s)" % (i, same(ff, 5))]
        out += ["VORN_FX_Echo(%s) = 0" % same(v, 6), "> FSOUND_FX_SetEcho(%d, %s, %d)" % (i, same(ff, 4), i)]
        out += ["VORN_FX_Flanger(%s) = 0" % same(v, 8),
                "> FSOUND_FX_SetFlanger(%d, %s, %s, %s, %s, %d, %s, %d)" % (i, ff, ff, ff, ff, i, ff, i)]
        out += ["VORN_FX_Gargle(%s) = 0" % same(v, 3), "> FSOUND_FX_SetGargle(%d, %d, %d)" % (i, i, i)]
        out += ["VORN_FX_ParamEQ(%s) = 0" % same(v, 4), "> FSOUND_FX_SetParamEQ(%d, %s)" % (i, same(ff, 3))]
        out += ["VORN_FX_WavesReverb(%s) = 0" % same(v, 5), "> FSOUND_FX_SetWavesReverb(%d, %s)" % (i, same(ff, 4))]
        # Any of these handles is nonzero, so it stages; the second call uses it once.
        out += ["VORN_FX_I3DL2Reverb1(%s) = 1" % same(v, 4), "> -"]
        out += ["VORN_FX_I3DL2Reverb2(%s) = 0" % same(v, 9),
                "> FSOUND_FX_SetI3DL2Reverb(%d, %d, %d, %s, %s, %s, %d, %s, %d, %s, %s, %s, %s)" %
                (i, i, i, ff, ff, ff, i, ff, i, ff, ff, ff, ff)]
        out += ["VORN_FX_I3DL2Reverb2(%s) = 0" % same(v, 9), "> -"]
    out += ["", "# -0.0 is 0: the slot source, load mode 0, effect selector 0."]
    out += ['VORN_SFX_Load(-0.0, "../fixtures/laser.wav", -0.0) = 0',
            '> FSOUND_Sample_Load(0, "../fixtures/laser.wav", 0, 0, 0)']
    out += ["VORN_SFX_Play(-0.0, -0.0) = 4096", "> FSOUND_Sample_Get(0)", "> FSOUND_PlaySound(-1, #6)"]
    out += ["VORN_FX_Enable(-0.0, -0.0) = 0", "> -"]
    out += ["VORN_FX_I3DL2Reverb1(-0.0, 1, 1, 1) = 1", "VORN_FX_I3DL2Reverb2(1, 1, 1, 1, 1, 1, 1, 1, 1) = 0", "> -"]
    out += ["", "# Strings: empty, 100 000 characters, null."]
    for s in ('""', 'repeat("x", 100000)', "null"):
        # A null name reaches no engine call.
        out += ["VORN_SFX_Load(1, %s, 0) = 0" % s] + (["> -"] if s == "null" else [])
        out += ["VORN_SFX_LoadBank(%s) = 0" % s] + (["> -"] if s == "null" else [])
        out += ["VORN_SFX_Name(1) = \"\""]
    out += ['@engine sample 1 = "empty"', "VORN_I_Close() = 0"]
    return out

def rec():
    out = ["# Every export of the recording family with NaN, infinities and +-1e300 in every real argument",
           "# and with empty, 100 000-character and null strings, without and with a recording sample.",
           "@engine reset", "VORN_I_Init(44100, 4, 0, 0, 0, 0) = 1"]
    for v in VALUES:
        i, fl = to_int(v), to_flag(v)
        out += ["", "# " + v + ", no recording sample"]
        # NaN is device 0, which exists; a device that is not there chooses the first (1 as well).
        out += ["VORN_R_Driver(%s) = 1" % v, "> FSOUND_Record_SetDriver(%d)" % i]
        out += ['VORN_R_DriverName(%s) = "%s"' % (v, "Primary Sound Driver" if i == 0 else ""),
                "> FSOUND_Record_GetDriverName(%d)" % i]
        out += ["VORN_R_New(%s) = 0" % same(v, 5), "> -"]
        out += ['VORN_R_Load("../fixtures/bell.wav", %s) = 0' % v, "> -"]
        out += ["VORN_R_Start(%s) = 0" % v, "> FSOUND_Record_StartSample(null, %d)" % fl]
        out += ["VORN_R_Play(%s) = -1" % v, "> FSOUND_PlaySoundEx(-1, null, null, 0)", "> FSOUND_SetLoopMode(-1, 2)"]
        out += ["VORN_R_PlayStop(%s) = 0" % v, "> FSOUND_StopSound(%d)" % i]
        out += ["VORN_R_Pause(%s) = 0" % same(v, 2), "> FSOUND_SetPaused(%d, %d)" % (i, fl)]
        out += ["VORN_R_Defaults(%s) = 0" % same(v, 4), "> FSOUND_Sample_GetDefaults(null, &, &, &, &)"]
        # A valid format with hostile length and defaults: the engine refuses them.
        out += ["VORN_R_New(%s, %s, %s, %s, 4) = 0" % (v, v, v, v),
                "> FSOUND_Sample_Alloc(-1, %d, 336, %d, %d, %d, 255)" % (i, i, i, i)]
    out += ["", "# With a recording sample: the engine takes hostile defaults (a negative value or a frequency",
            "# up to 100 changes nothing, volume and pan stop at 255), reads give 0, the sample stays."]
    out += ["VORN_R_New(100, 8000, 255, 128, 2) = 1"]
    for v in VALUES:
        i = to_int(v)
        out += ["VORN_R_Defaults(0, %s, %s, %s) = 1" % (v, v, v),
                "> FSOUND_Sample_SetDefaults(#6, %d, %d, %d, 255)" % (i, i, i)]
        out += ["VORN_R_Defaults(%s, 0, 0, 0) = 0" % v, "> FSOUND_Sample_GetDefaults(#6, &, &, &, &)"]
        out += ["VORN_R_New(%s) = 1" % same(v, 5), "> -"]
    out += ["VORN_R_Defaults(1, 0, 0, 0) = 2147483647", "VORN_R_Defaults(2, 0, 0, 0) = 255",
            "VORN_R_Defaults(-0.0, 11025, -1, -1) = 1",
            "VORN_R_Defaults(1, 0, 0, 0) = 11025"]
    out += ["", "# Strings: empty, 100 000 characters, null."]
    for s in ('""', 'repeat("x", 100000)'):
        out += ["VORN_R_Save(%s) = 0" % s]
    out += ["VORN_R_Save(null) = 0", "> -"]
    # A null name loads nothing and reaches no engine call: the sample stays, as for a mode
    # outside the table.
    out += ["VORN_R_Load(null, 0) = 1", "> -"]
    for s in ('""', 'repeat("x", 100000)'):
        out += ["VORN_R_Load(%s, 0) = 0" % s]
    out += ["VORN_R_Save(\"../fixtures/hostile.wav\") = 0", "> -"]
    out += ["VORN_R_Free() = 0", "VORN_I_Close() = 0"]
    return out

open(sys.argv[1], "w").write("\n".join(sfx()) + "\n")
open(sys.argv[2], "w").write("\n".join(rec()) + "\n")
