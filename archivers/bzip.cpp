// bzip: the Burrows–Wheeler slot. FILE.bz2 streams written and read with libbz2.
#include "archive_tool.h"
#include "command_line.h"

#include <bzlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace dctlab::archivers;

constexpr std::string_view kSynopsis = R"(Usage: bzip [-z|-d|-t] [-1..-9] [-f] [-k] [--] FILE...
       bzip --help
       bzip --version
)";

constexpr std::string_view kHelp = R"(
Compresses with bzip2's Burrows-Wheeler coder (libbz2): the Burrows-Wheeler slot of dctlab.
Options and files may come in any order, and single-letter options may be joined (-zk9).

  -z      compress each FILE to FILE.bz2, replacing an existing FILE.bz2 (the default)
  -d      decompress each FILE, whose name ends in .bz2, to FILE less .bz2 beside it;
          an existing file of that name is kept and reported unless -f is given
  -t      test each FILE: decompress it and check its CRCs, writing nothing
  -1..-9  block size of 100 … 900 kB for -z; -9, the default, gives bzip2 -9's stream
  -f      with -d, replace an existing output file
  -k      accepted for bzip2's sake: FILE is always kept, never modified or deleted
  --      ends the options, for a FILE whose name begins with '-'

Each output file is written under a temporary name and takes its name only when complete.
After a failure with one FILE the others are still done.
Nothing is printed on success.
Exit status: 0 on success, 1 when any FILE failed, 2 on bad usage.
)";

// 64 KiB chunks for input and output; the size fits the unsigned avail_in and avail_out of
// bz_stream.
constexpr std::size_t kChunkBytes = std::size_t { 1 } << 16;
constexpr std::string_view kSuffix = ".bz2";

struct StreamError {
    int code;
};

std::string BzipText(int code)
{
    switch (code) {
    case BZ_DATA_ERROR:
        return "data integrity (CRC) error in data";
    case BZ_DATA_ERROR_MAGIC:
        return "not a bzip2 file";
    case BZ_MEM_ERROR:
        return "out of memory";
    default:
        return "libbz2 error " + std::to_string(code);
    }
}

// Writes FILE.bz2 through an OutputFile, so an existing FILE.bz2 changes only at Commit() and
// stays as it was on failure; `blockSize` 1–9 is bzip2's block size in units of 100 kB.
void Compress(const std::filesystem::path& path, int blockSize)
{
    InputFile input(path);
    std::filesystem::path target = path;
    target += kSuffix;
    OutputFile output(target);

    bz_stream stream {};
    if (const int status = BZ2_bzCompressInit(&stream, blockSize, 0, 0); status != BZ_OK)
        throw Failure(path.string() + ": " + BzipText(status));
    // The guard frees the compressor on every exit, including the throws below.
    struct End {
        bz_stream* s;
        ~End() { BZ2_bzCompressEnd(s); }
    } end { &stream };

    std::vector<std::byte> in(kChunkBytes), out(kChunkBytes);
    int action = BZ_RUN;
    // Each chunk is fed with BZ_RUN, and the first empty read switches to BZ_FINISH. A 100000-byte
    // file goes in as 65536 bytes, then 34464 bytes, then an empty BZ_FINISH that flushes the last
    // block.
    while (action == BZ_RUN) {
        const std::size_t got = input.Read(in);
        if (got == 0)
            action = BZ_FINISH;
        stream.next_in = reinterpret_cast<char*>(in.data());
        stream.avail_in = static_cast<unsigned>(got);
        int status = BZ_RUN_OK;
        // A call may fill `out` before taking all of its input, so it is repeated, emptying `out`
        // each time. Under BZ_RUN this continues until the chunk is consumed; under BZ_FINISH,
        // until BZ_STREAM_END.
        do {
            stream.next_out = reinterpret_cast<char*>(out.data());
            stream.avail_out = static_cast<unsigned>(out.size());
            status = BZ2_bzCompress(&stream, action);
            if (status < 0)
                throw Failure(path.string() + ": " + BzipText(status));
            output.Write(std::span(out).first(out.size() - stream.avail_out));
        } while (action == BZ_RUN ? stream.avail_in > 0 : status != BZ_STREAM_END);
    }
    output.Commit();
}

// Decompresses `path`, one bzip2 stream after another as bzip2 does, handing the data to `sink`
// (nullptr to discard it). Data after the last stream that is not a stream is an error.
template <typename Sink> void Decompress(const std::filesystem::path& path, Sink* sink)
{
    InputFile input(path);
    std::vector<std::byte> in(kChunkBytes), out(kChunkBytes);
    bz_stream stream {};
    bool open = false; // a stream is initialised
    bool started = false; // it has been given input
    // The count of completed streams tells an empty file from a clean end after the last stream,
    // and tells a bad start from trailing data.
    int streams = 0;
    bool atEnd = false;
    struct End {
        bz_stream* s;
        bool* open;
        ~End()
        {
            if (*open)
                BZ2_bzDecompressEnd(s);
        }
    } end { &stream, &open };

    for (;;) {
        if (stream.avail_in == 0 && !atEnd) {
            const std::size_t got = input.Read(in);
            atEnd = got == 0;
            stream.next_in = reinterpret_cast<char*>(in.data());
            stream.avail_in = static_cast<unsigned>(got);
        }
        // No stream is in progress and no input is left: either the file ends cleanly between
        // streams or it holds no stream at all.
        if (!started && stream.avail_in == 0 && atEnd) {
            if (streams == 0)
                throw Failure(path.string() + ": file is empty");
            return;
        }
        // The decoder is set up only when there is input for it, so the end of the file after a
        // stream needs no open decoder.
        if (!open) {
            if (const int status = BZ2_bzDecompressInit(&stream, 0, 0); status != BZ_OK)
                throw Failure(path.string() + ": " + BzipText(status));
            open = true;
        }
        started = true;
        stream.next_out = reinterpret_cast<char*>(out.data());
        stream.avail_out = static_cast<unsigned>(out.size());
        const int status = BZ2_bzDecompress(&stream);
        const std::size_t produced = out.size() - stream.avail_out;
        if (status == BZ_DATA_ERROR_MAGIC && streams > 0)
            throw Failure(path.string() + ": trailing data after the compressed data");
        if (status != BZ_OK && status != BZ_STREAM_END)
            throw Failure(path.string() + ": " + BzipText(status));
        // Output is passed on before BZ_STREAM_END is handled, so a stream's last bytes are not
        // lost.
        if (sink != nullptr)
            sink->Write(std::span(out).first(produced));
        if (status == BZ_STREAM_END) {
            // Keep the unread input across the restart of the stream.
            char* nextIn = stream.next_in;
            const unsigned availIn = stream.avail_in;
            BZ2_bzDecompressEnd(&stream);
            open = started = false;
            ++streams;
            stream = bz_stream {};
            stream.next_in = nextIn;
            stream.avail_in = availIn;
        } else if (atEnd && stream.avail_in == 0 && produced == 0) {
            throw Failure(path.string() + ": compressed file ends unexpectedly");
        }
    }
}

void Expand(const std::filesystem::path& path, bool force)
{
    const std::string name = path.filename().string();
    // "x.bz2" gives "x"; ".bz2" alone would give an empty name and is refused.
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix))
        throw Failure(path.string() + ": name does not end in " + std::string(kSuffix));
    std::filesystem::path target = path;
    target.replace_filename(name.substr(0, name.size() - kSuffix.size()));
    struct stat status { };
    // lstat() makes even a dangling symbolic link count as existing; with -f the check is skipped
    // and Commit() replaces whatever is there.
    if (!force && ::lstat(target.c_str(), &status) == 0)
        throw Failure(target.string() + ": already exists; -f replaces it");
    OutputFile output(target);
    Decompress(path, &output);
    output.Commit();
}

int Run(const BzipCommand& command)
{
    int exitStatus = kExitSuccess;
    // Each FILE has its own try: a Failure is reported and the next FILE is still done, while any
    // other exception reaches RunProgram and ends the run.
    for (const auto& path : command.files) {
        try {
            switch (command.mode) {
            case 'z':
                Compress(path, command.blockSize);
                break;
            case 'd':
                Expand(path, command.force);
                break;
            case 't':
                // The template needs a Sink type even for a null sink; OutputFile is named only to
                // satisfy it, and nothing is written.
                Decompress<OutputFile>(path, nullptr);
                break;
            }
        } catch (const Failure& failure) {
            ReportFailure("bzip", failure.what());
            exitStatus = kExitFailure;
        }
    }
    return exitStatus;
}

} // namespace

int main(int argc, char** argv)
{
    return RunProgram("bzip", kSynopsis, kHelp, argc, argv,
        [](std::span<char*> args) { return Run(ParseBzipArguments(args)); });
}
