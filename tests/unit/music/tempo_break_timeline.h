// Where tempo-break.xm (tests/fixtures/make_module.py) is at a time of its playing, at 44100 Hz:
// rows 0-7 at speed 6 and 125 BPM (120 ms a row, ticks of 882 frames), rows 8-15 at speed 3
// (60 ms), from row 16 at 150 BPM (ticks of 735 frames, 50 ms a row: an XM tempo times the tick
// it is set on), then a break to row 4 of order 1 (at frame 81144, 1840 ms), whose last row ends
// the song at frame 107604 (2440 ms). A row shows from the millisecond that holds its first
// frame. Shared by the tests of the song on the virtual clock, mixed and not.
#pragma once

namespace tempo_break {

struct Place {
    int ms;  // since the start
    int order, row, speed, bpm;
};

// Each row's first and last millisecond around the changes of pace and the break.
inline constexpr Place kTimeline[] = {
    {0, 0, 0, 6, 125},     {119, 0, 0, 6, 125},   {120, 0, 1, 6, 125},   {959, 0, 7, 6, 125},
    {960, 0, 8, 3, 125},   {1019, 0, 8, 3, 125},  {1020, 0, 9, 3, 125},  {1439, 0, 15, 3, 125},
    {1440, 0, 16, 3, 150}, {1489, 0, 16, 3, 150}, {1490, 0, 17, 3, 150}, {1839, 0, 23, 3, 150},
    {1840, 1, 4, 3, 150},  {2439, 1, 15, 3, 150},
};
inline constexpr int kEndMs = 2440;  // the first millisecond after the end

}  // namespace tempo_break
