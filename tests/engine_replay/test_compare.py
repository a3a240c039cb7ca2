#!/usr/bin/env python3
"""The comparer's rules, each shown on a pair of one-line transcripts."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import replay  # noqa: E402

CALL = "FSOUND_Stream_GetTime($t)"


def line(mark, number, text, answer):
    return "%s L%d %s -> %s" % (mark, number, text, answer)


class Rules(unittest.TestCase):
    def check(self, run, real, ours, agree, deliberate=None, **counts):
        c = replay.compare(run, real, ours, deliberate or {})
        self.assertEqual(c.agrees, agree, "\n".join(c.differences + c.faults))
        for name, value in counts.items():
            self.assertEqual(getattr(c, name), value, name)
        return c

    def test_unmarked_answers_agree_only_exactly(self):
        # (real answer, stand-in answer, agree)
        cases = [
            ("1", "1", True),
            ("1 [err 14]", "1", True),            # the error code is informative only
            ("-1", "4294967295", False),
            ('"Test Song"', '"Test song"', False),
            ('"22\\x00"', '"22"', False),
            ("1 freq=11025 vol=255", "1 freq=11025 vol=255", True),
            ("0 l=unset r=unset", "0 l=0 r=0", False),
            ("1.5", "1.50000001", False),
        ]
        for real, ours, agree in cases:
            with self.subTest(real=real, ours=ours):
                self.check("x", [line(" ", 3, CALL, real)], [line(" ", 3, CALL, ours)], agree, compared=1)

    def test_timing_lines_agree_within_tolerance(self):
        cases = [
            ("162", "200", True),
            ("162", "300", False),
            ("0", "2", True),
            ("0", "3", False),
            ("1 status=3 buffered=46", "1 status=3 buffered=60", True),
            ("1 status=3 buffered=46", "1 status=2 buffered=46", True),   # every number moves
            ("1 status=3 buffered=46", "1 state=3 buffered=46", False),   # names do not
            ("null [err 10] [took 5002 ms]", "null", True),
            ("null", "h1", False),
        ]
        for real, ours, agree in cases:
            with self.subTest(real=real, ours=ours):
                self.check("x", [line("~", 7, CALL, real)], [line(" ", 7, CALL, ours)], agree, timing=1)

    def test_close_lines_agree_to_the_few_digits_written(self):
        cases = [
            ("1 l=0.609 r=0.352", "1 l=0.610137105 r=0.353183776", True),
            ("1 l=0.609 r=0.352", "1 l=0.749 r=0.251", False),      # a linear pan law
            ("1 l=0.176 r=0.176", "1 l=0.125 r=0.126", False),
            ("1 l=0 r=0.702", "1 l=0.004 r=0.7049", True),
            ("1 l=0 r=0.702", "0 l=0 r=0.702", False),              # a failure is far from 1
            ("1 l=0 r=0.702", "1 l=0 right=0.702", False),
        ]
        for real, ours, agree in cases:
            with self.subTest(real=real, ours=ours):
                self.check("x", [line("%", 4, CALL, real)], [line(" ", 4, CALL, ours)], agree, close=1, timing=0)

    def test_unmarked_clock_readings_after_a_sleep_take_the_timing_tolerance(self):
        # (call, line of the reading, real, stand-in, agree, counted as a clock reading); the script
        # sleeps on line 5.
        cases = [
            ("FMUSIC_GetTime($m)", 6, "232", "300", True, 1),
            ("FMUSIC_GetTime($m)", 6, "232", "10", False, 1),
            ("FMUSIC_GetRow($m)", 6, "0", "1", True, 1),
            ("$t = FSOUND_Stream_GetTime($s)", 6, "162", "200", True, 1),
            ("FSOUND_Record_GetPosition()", 6, "0", "11025", False, 1),
            ("FMUSIC_GetTime($m)", 4, "232", "300", False, 0),        # before any sleep: exact
            ("FSOUND_Stream_GetLength($s)", 6, "232", "300", False, 0),   # not a clock: exact
        ]
        for call, number, real, ours, agree, counted in cases:
            with self.subTest(call=call, number=number, ours=ours):
                c = replay.compare("x", [line(" ", number, call, real)], [line(" ", number, call, ours)], {}, [5])
                self.assertEqual(c.agrees, agree, c.differences)
                self.assertEqual(c.clock, counted)

    def test_cpu_usage_timing_is_skipped(self):
        self.check("x", [line("~", 2, "FSOUND_GetCPUUsage()", "0.0012")], [line(" ", 2, "FSOUND_GetCPUUsage()", "7")],
                   True, compared=0, timing_skipped=1)

    def test_spectrum_compares_shape_exactly_and_sum_loosely(self):
        real = "array nonzero=512 max=1 at 10 sum=6.88"
        cases = [
            ("array nonzero=512 max=1 at 10 sum=5.99", True),
            ("array nonzero=512 max=1 at 10 sum=20", False),
            ("array nonzero=512 max=1 at 11 sum=6.88", False),
            ("array nonzero=511 max=1 at 10 sum=6.88", False),
            ("array nonzero=512 max=0.5 at 10 sum=6.88", False),
            ("null", False),
        ]
        for ours, agree in cases:
            with self.subTest(ours=ours):
                call = "FSOUND_DSP_GetSpectrum()"
                self.check("x", [line(" ", 4, call, real)], [line(" ", 4, call, ours)], agree)

    def test_a_crash_or_a_deliberate_line_needs_a_refusal(self):
        crash = "!CRASH access violation at engine+0x12182"
        call = "FSOUND_Stream_GetTagField($i, 3, &type, &name)"
        cases = [
            ("0 type=unset name=unset", True),
            ("0", True),
            ("null", True),
            ("1 type=3 name=unset", False),
            ("0 type=3 name=unset", False),
        ]
        for ours, agree in cases:
            with self.subTest(ours=ours):
                self.check("x", [line(" ", 33, call, crash)], [line(" ", 33, call, ours)], agree)
                c = self.check("x", [line(" ", 33, call, "1330857504")], [line(" ", 33, call, ours)], agree,
                               deliberate={("x", 33): "junk"})
                self.assertEqual(c.deliberate, 1)

    def test_handles_are_named_by_first_appearance_on_the_lines_compared(self):
        get, load, free = "FSOUND_Sample_Get(256)", '$f = FSOUND_Sample_Load(-1, "a.wav", 0, 0, 0)', "FSOUND_Sample_Free($f)"
        again = '$g = FSOUND_Sample_Load(-1, "b.wav", 0, 0, 0)'
        # A junk handle on a deliberate line shifts no later name.
        real = [line(" ", 1, get, "h1"), line(" ", 2, load, "h2"), line(" ", 3, "FSOUND_Sample_Get(0)", "h2")]
        ours = [line(" ", 1, get, "null"), line(" ", 2, load, "h1"), line(" ", 3, "FSOUND_Sample_Get(0)", "h1")]
        self.check("x", real, ours, True, deliberate={("x", 1): "junk"})
        self.check("x", real, ours, False)
        # The real engine hands a freed handle out again; the stand-in a new one: both are new.
        real = [line(" ", 1, load, "h1"), line(" ", 2, free, "void"), line(" ", 3, again, "h1")]
        ours = [line(" ", 1, load, "h1"), line(" ", 2, free, "void"), line(" ", 3, again, "h2")]
        self.check("x", real, ours, True)
        # Without a free, an old handle and a new one differ, whichever side has which.
        for real_again, our_again in (("h1", "h2"), ("h2", "h1")):
            real = [line(" ", 1, load, "h1"), line(" ", 3, again, real_again)]
            ours = [line(" ", 1, load, "h1"), line(" ", 3, again, our_again)]
            self.check("x", real, ours, False)

    def test_hardware_lines_are_skipped_except_in_the_cd_case(self):
        real, ours = [line("!", 6, "FSOUND_CD_GetNumTracks(0)", "0")], [line(" ", 6, "FSOUND_CD_GetNumTracks(0)", "1")]
        self.check("midi@FLAGS=0", real, ours, True, hardware=1, compared=0)
        self.check("cd@DRIVE=0", real, ours, False, hardware=0, compared=1)
        # A playing MIDI song's time is Wine's timer, whatever the mark; a module's is compared.
        play = line(" ", 35, "FMUSIC_PlaySong($m)", "1")
        before, after = [line(" ", 33, "FMUSIC_GetTime($m)", "0")], [line("~", 39, "FMUSIC_GetTime($m)", "4360335")]
        ours = [line(" ", 33, "FMUSIC_GetTime($m)", "0"), play, line(" ", 39, "FMUSIC_GetTime($m)", "0")]
        c = replay.compare("q@FILE=tune.mid", before + [play] + after, ours, {})
        self.assertEqual((c.agrees, c.hardware, c.compared), (True, 1, 2))
        c = replay.compare("q@FILE=song.xm", before + [play] + after, ours, {})
        self.assertEqual((c.agrees, c.hardware, c.compared), (False, 0, 3))

    def test_missing_and_extra_lines_disagree(self):
        self.check("x", [line(" ", 2, CALL, "1"), line(" ", 3, CALL, "1")], [line(" ", 2, CALL, "1")], False)
        self.check("x", [line(" ", 2, CALL, "1")], [line(" ", 2, CALL, "1"), line(" ", 3, CALL, "1")], False)

    def test_comments_are_not_counted(self):
        self.check("x", ["  L1 # a comment", line(" ", 2, CALL, "1")], [line(" ", 2, CALL, "1")], True, compared=1)

    def test_faults_of_the_replay_itself(self):
        # A line the runner could not run, and a line it ran with other text.
        self.check("x", [line(" ", 2, CALL, "1")], [line(" ", 2, CALL, "error: no variable $t")], False)
        c = self.check("x", [line(" ", 2, CALL, "1")], [line(" ", 2, "FSOUND_Stream_GetLength($t)", "1")], False)
        self.assertTrue(c.faults)

    def test_the_server_address_may_differ(self):
        real = [line(" ", 5, '$p = FSOUND_Stream_Open("http://127.0.0.1:35885/plain.ogg", 0, 0, 0)', "h1")]
        ours = [line(" ", 5, '$p = FSOUND_Stream_Open("http://127.0.0.1:41000/plain.ogg", 0, 0, 0)', "h1")]
        self.check("x", real, ours, True)
        call = "FSOUND_Stream_GetTagField($i, 1, &type, &name, &value, &length)"
        self.check("x", [line(" ", 31, call, '1 value="http://127.0.0.1:35885/icy.ogg"')],
                   [line(" ", 31, call, '1 value="http://127.0.0.1:41000/icy.ogg"')], True)
        self.check("x", [line(" ", 31, call, '1 value="http://127.0.0.1:35885/icy.ogg"')],
                   [line(" ", 31, call, '1 value="http://127.0.0.1:41000/plain.ogg"')], False)


if __name__ == "__main__":
    unittest.main()
