/* jukebox: a small application of the kind that uses VORN.dll, written to be tested.
 *
 *   jukebox MEDIA_FOLDER RECORDING.wav
 *
 * It plays MEDIA_FOLDER/short.xm to its end, then the sound effect MEDIA_FOLDER/short.wav to its
 * end, then records half a second from the default recording device and saves it as
 * RECORDING.wav. It waits in real time, polling as an application's main loop does, and
 * never talks to the engine except through VORN's exports.
 *
 * Exit status: 0 done; 1 usage; 2 the sound engine did not start; 3 a song, effect or
 * recording could not be started or saved; 4 something did not finish within 10 seconds.
 */
#include <stdio.h>

#include "vorn.h"

#if defined(_WIN32)
#include <windows.h>
static void pause_ms(unsigned ms) { Sleep(ms); }
static unsigned long clock_ms(void) { return GetTickCount(); }
#else
#include <time.h>
static void pause_ms(unsigned ms) {
    struct timespec wait = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}
static unsigned long clock_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (unsigned long)now.tv_sec * 1000UL + (unsigned long)(now.tv_nsec / 1000000L);
}
#endif

enum { kPollMs = 20, kTimeoutMs = 10000, kRecordRate = 22050, kRecordFrames = kRecordRate / 2 };

typedef int (*Still)(double what);

static int song_playing(double unused) { (void)unused; return VORN_C_IsPlaying(-1) != 0; }
static int channel_playing(double channel) { return VORN_C_IsPlaying(channel) != 0; }
static int recording_unfilled(double frames) { return VORN_R_Position() < frames; }

/* Poll until `still` turns false; the time it took in ms, or -1 after the timeout. */
static long wait_while(Still still, double what) {
    unsigned long start = clock_ms();
    while (still(what)) {
        if (clock_ms() - start > kTimeoutMs) return -1;
        pause_ms(kPollMs);
    }
    return (long)(clock_ms() - start);
}

/* Reports how long something took; false if it timed out. */
static int finished(const char* what, long ms) {
    if (ms < 0) {
        fprintf(stderr, "jukebox: %s did not finish within %d ms\n", what, kTimeoutMs);
        return 0;
    }
    printf("jukebox: %s finished after %ld ms\n", what, ms);
    return 1;
}

static int fail(int status, const char* what, const char* name) {
    fprintf(stderr, "jukebox: %s%s\n", what, name);
    VORN_I_Close();
    return status;
}

int main(int argc, char** argv) {
    char song[1024], effect[1024];
    double channel;

    if (argc != 3) {
        fprintf(stderr, "usage: jukebox MEDIA_FOLDER RECORDING.wav\n");
        return 1;
    }
    snprintf(song, sizeof song, "%s/short.xm", argv[1]);
    snprintf(effect, sizeof effect, "%s/short.wav", argv[1]);

    if (VORN_I_Init(44100, 32, 0, 0, 0, 0) == 0) {
        fprintf(stderr, "jukebox: the sound engine did not start\n");
        return 2;
    }

    /* The song: type 1 loads it as a module; the result is 1 when it plays. */
    if (VORN_C_Play(song, 1, 0, 0) != 1) return fail(3, "cannot play ", song);
    if (!finished("the song", wait_while(song_playing, 0))) return fail(4, "gave up", "");

    /* The effect: loaded into slot 0 and played on a free channel. */
    VORN_SFX_Load(0, effect, 0);
    channel = VORN_SFX_Play(0, 0);
    if (channel < 0) return fail(3, "cannot play ", effect);
    if (!finished("the effect", wait_while(channel_playing, channel))) return fail(4, "gave up", "");

    /* The recording: half a second, 16-bit mono, then saved as a WAV file. */
    if (VORN_R_New(kRecordFrames, kRecordRate, 255, 128, 2) != 1 || VORN_R_Start(0) != 1) {
        return fail(3, "cannot record", "");
    }
    if (!finished("the recording", wait_while(recording_unfilled, kRecordFrames))) return fail(4, "gave up", "");
    if (VORN_R_Save(argv[2]) != 1) return fail(3, "cannot save ", argv[2]);

    VORN_R_Free();
    VORN_SFX_Free(0);
    VORN_I_Close();
    printf("jukebox: saved %s\n", argv[2]);
    return 0;
}
