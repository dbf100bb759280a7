// The compression run: transform, quantize, write the compressed file, reconstruct, write the
// restored file.
#pragma once

#include "dctlab/arrays.h"
#include "dctlab/index_coder.h"
#include "dctlab/run_observer.h"
#include "dctlab/wav_reader.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dctlab {

struct RunOptions {
    // A pause inside the timed stage, after quantization (the window's run pauses 1000 ms).
    std::chrono::milliseconds stagePause { 0 };
};

// The run's arrays and values. A run sizes every array again (all zero) before filling it, so
// one RunState serves run after run without growing.
struct RunState {
    int BlockSize = 0;
    int TargetPsnr = 0;
    int BlockCount = 0;
    D1dou Coefficients;
    D1Int QuantIndices;
    double QuantStep = 0;
    D1SInt StoredIndices;
    D1dou DequantCoefficients;
    D1SInt RestoredSamples;
    std::filesystem::path CompressedFileName;
    std::filesystem::path RestoredFileName;
    std::string StageTime; // ElapsedText of the timed stage
    std::int64_t StageMilliseconds = 0;
};

// The bytes a run on `store` wrote to its compressed file, rebuilt from memory: the source's
// header, then the stored indices up to the data size the header declares. What a front end
// asks CompareArchivers to verify the archives against, so that a .dct changed on disk since
// does not count.
std::vector<std::uint8_t> CompressedFileBytes(const SampleStore& store, const RunState& state);

// The source path less the last four characters of its file name (normally ".wav"); a shorter
// file name is removed whole, so the outputs always stay in the source's folder.
std::filesystem::path OutputBase(const std::filesystem::path& sourcePath);
std::filesystem::path CompressedFileNameFor(
    const std::filesystem::path& sourcePath); // base + "Compress.dct"
std::filesystem::path RestoredFileNameFor(
    const std::filesystem::path& sourcePath); // base + "Restore.wav"
std::filesystem::path CoderFileNameFor(
    const std::filesystem::path& sourcePath); // base + "Compress.dctz"
// The restored WAV's name for a `.dctz` file: its name less "Compress.dctz" (or less ".dctz", or
// whole when it has neither ending) + "Restore.wav", so that xCompress.dctz restores beside itself
// to the name a run on x.wav gives its restored file.
std::filesystem::path RestoredFileNameForCoded(const std::filesystem::path& coderPath);

// Keeps two runs from writing the same output files at once. A front end takes it before
// RunCompression and holds it until the archivers' comparison has ended.
//
// What is locked is what the run writes: the output base (OutputBase) in its folder, so that
// "x.wav" and "x.WAV", which both write "xCompress.dct", exclude each other, while two names of
// one source file (hard links) that write different outputs do not. The lock is a name in the
// kernel's abstract socket namespace made of the folder's device and inode and a hash of the
// base's bytes: it holds across every path that leads to the same folder (symbolic links, bind
// mounts), the kernel releases it whatever ends the process (SIGKILL included, and it is not
// inherited by the archivers), and it leaves nothing in any folder. Its limits: it is seen only
// within one network namespace (one machine, one container), and on a file system that folds
// case "X.wav" and "x.wav" share outputs without sharing the lock. A folder that cannot be
// examined, or a system that refuses the socket, leaves the run unlocked.
// Throws Error("Эти файлы сейчас записывает другой запуск: <.dct name>"), naming the compressed
// file both runs would write, when another run holds it.
namespace detail {
class OwnedDescriptor;
} // namespace detail

class OutputLock {
public:
    explicit OutputLock(const std::filesystem::path& sourcePath);
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    // The same lock for a command that writes one file of a run's outputs rather than run itself
    // (decode writes "<base>Restore.wav"): the lock of the run whose outputs include `output` (a
    // name that ends in "Compress.dct", "Restore.wav" or an archive's ending after the run's
    // base), so that the two exclude each other. The refusal names `output`'s file name. A name
    // that no run writes takes no lock.
    static OutputLock ForOutput(const std::filesystem::path& output);

private:
    OutputLock() = default; // unlocked
    // The lock of the outputs whose base is `base`; the refusal names `shown`.
    OutputLock(const std::filesystem::path& base, const std::string& shown);
    void Take(const std::filesystem::path& base, const std::string& shown);

    std::unique_ptr<detail::OwnedDescriptor> socket_; // null: unlocked
};

// Makes SIGINT, SIGTERM and SIGHUP wait while output files are being replaced (the rename of a
// pair or of one file), whichever thread of the process they reach: outside that moment they
// end the process at once as their default action does; within it, as soon as it is over, by
// the same signal (so the exit status is the same). Signals the process was started with
// ignored stay ignored, and a handler installed later replaces this one. Front ends call it at
// the start of main(), before any thread starts.
void DeferInterruptsDuringCommits();

// For front ends that check a run before it starts: throws Error naming the first output name of
// a run on `sourcePath` (the compressed and restored files, and with `archives` the three
// archives) that is longer than its folder allows ("output name too long (N bytes, at most M):
// NAME"), or that a folder stands in the way of ("a folder is in the way of an output: NAME").
void CheckOutputNames(const std::filesystem::path& sourcePath, bool archives);

// The message for a store with too few samples for half a block of `blockSize`, in the user's
// terms: "too short for blocks of N: S samples, at least N / 2 + 1 needed".
std::string TooShortText(std::size_t sampleCount, int blockSize);

// Round-half-even(sampleCount / blockSize): the whole blocks, or one more.
int BlockCountFor(std::size_t sampleCount, int blockSize);

// What a run on `store` with this block length and target would code, computed in memory and
// writing nothing: its step and its stored indices (the same bits as RunCompression's), with the
// store's header. What the coder of the indices encodes. Throws Error(TooShortText) when there is
// not even half a block; std::invalid_argument for a block length or target outside the offered
// values.
DctzContents RunContents(const SampleStore& store, int blockSize, int targetPsnr);

// Runs the stage on `store` with block size `blockSize` and target `targetPsnr` (both must be
// values the quantizer and the transforms accept) and writes the two files beside `sourcePath`.
// Each file is the store's header followed by min(D, 2 * S) bytes of 16-bit little-endian values
// (D = the header's data-size field): the indices wrapped to 16 bits, and the restored samples,
// rounded and saturated. Blocks that reach past the end are zero-padded; samples after the last
// block are 0 in both files. Both files are written unnamed beside their targets and take their
// names together only when both are complete (detail::CommitRestoredThenCompressed); a pair a
// killed run left half-replaced is put back first, before anything is computed. Throws Error: the
// gauge's range error "Value must be between 1 and 2147483647" when there is not even half a block,
// empty stores included (before the status line changes or any file is written); the I/O error
// texts when a file cannot be written (with what each file holds when the previous pair could not
// be put back); "a run ended while it replaced its files, and ..." naming the file when a pair left
// half-replaced cannot be mended.
void RunCompression(const SampleStore& store, const std::filesystem::path& sourcePath,
    int blockSize, int targetPsnr, RunState& state, RunObserver& observer,
    const RunOptions& options = {});

} // namespace dctlab
