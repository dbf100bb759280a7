// How dctlab-explorer presents itself: its name, desktop entry and help, shared by the program
// and the tests that read its command line.
#pragma once

#include "window_start.h"

inline const WindowProgram kExplorerProgram {
    QStringLiteral("dctlab-explorer"),
    QStringLiteral("org.dctlab.explorer"),
    QStringLiteral(
        "Opens the explorer: sweeps of block lengths and PSNR targets over mono 16-bit PCM WAV\n"
        "recordings, their rate-distortion chart, and a cell's source and restored signals\n"
        "compared as waveforms, spectrograms and by A/B listening. Each FILE is added to the\n"
        "list of recordings; a folder adds the .wav files in it.\n"),
    true,
};
