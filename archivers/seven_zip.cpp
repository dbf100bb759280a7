#include "seven_zip.h"

#include "archive_tool.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace dctlab::archivers {

namespace {

std::string Latin1ToUtf8(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (u >> 6));
            text += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return text;
}

constexpr std::size_t kChunkBytes = std::size_t { 1 } << 16;

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using Writer = std::unique_ptr<archive, WriterFree>;
using Entry = std::unique_ptr<archive_entry, EntryFree>;

[[noreturn]] void ThrowArchiveError(const std::filesystem::path& path, archive* a)
{
    const char* text = archive_error_string(a);
    throw Failure(path.string() + ": " + (text != nullptr ? text : "unknown libarchive error"));
}

const char* MethodName(SevenZipMethod method)
{
    switch (method) {
    case SevenZipMethod::Store:
        return "store";
    case SevenZipMethod::Lzma2:
        return "lzma2";
    case SevenZipMethod::Ppmd:
        return "ppmd";
    }
    return "store";
}

// Opens `file` (already open as a regular file) as a 7z archive to read.
Reader OpenSevenZip(const InputFile& file)
{
    Reader reader(archive_read_new());
    if (!reader)
        throw std::bad_alloc();
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_fd(reader.get(), file.descriptor(), kChunkBytes) != ARCHIVE_OK)
        ThrowArchiveError(file.path(), reader.get());
    return reader;
}

// Where the 7z writer's bytes go: the output file, keeping its failure text ("<archive>: <why>")
// exactly, where the descriptor route of libarchive would say only "Write error".
struct Sink {
    OutputFile* file;
    std::string failure;
};

la_ssize_t WriteToSink(archive* a, void* client, const void* buffer, std::size_t size)
{
    auto* sink = static_cast<Sink*>(client);
    try {
        sink->file->Write(std::as_bytes(std::span(static_cast<const char*>(buffer), size)));
        return static_cast<la_ssize_t>(size);
    } catch (const Failure& failure) {
        sink->failure = failure.what();
        archive_set_error(a, EIO, "%s", failure.what());
        return -1;
    }
}

// Throws the sink's failure when it has one, else the writer's error.
[[noreturn]] void ThrowWriteError(const std::filesystem::path& path, archive* a, const Sink& sink)
{
    if (!sink.failure.empty())
        throw Failure(sink.failure);
    ThrowArchiveError(path, a);
}

void AddEntry(
    archive* writer, const std::filesystem::path& archive, const Sink& sink, InputFile& input)
{
    Entry entry(archive_entry_new());
    if (!entry)
        throw std::bad_alloc();
    // 7z stores names in UTF-16, and libarchive would put U+FFFD for what is not UTF-8, silently:
    // a name that is not UTF-8 is read as Latin-1 instead, the single-byte encoding such names
    // most often come from, which keeps every byte.
    std::string name = input.path().filename().string();
    if (std::mbstowcs(nullptr, name.c_str(), 0) == static_cast<std::size_t>(-1))
        name = Latin1ToUtf8(name);
    archive_entry_copy_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), input.status().st_mode & 07777);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(input.size()));
    archive_entry_set_mtime(
        entry.get(), input.status().st_mtim.tv_sec, input.status().st_mtim.tv_nsec);
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK)
        ThrowWriteError(archive, writer, sink);

    std::vector<std::byte> chunk(kChunkBytes);
    std::uint64_t total = 0;
    while (const std::size_t got = input.Read(chunk)) {
        total += got;
        if (total > input.size())
            break;
        if (archive_write_data(writer, chunk.data(), got) != static_cast<la_ssize_t>(got))
            ThrowWriteError(archive, writer, sink);
    }
    // The 7z header records the size taken before reading; a file that changed meanwhile would
    // be stored cut or padded.
    if (total != input.size())
        throw Failure(input.path().string() + ": changed while being archived");
}

} // namespace

void WriteSevenZip(const std::filesystem::path& archive,
    std::span<const std::filesystem::path> inputs, SevenZipMethod method, int level)
{
    std::vector<InputFile> files;
    std::set<std::string> names;
    for (const auto& path : inputs) {
        files.emplace_back(path);
        if (files.back().IsFile(archive))
            throw Failure(archive.string() + ": is an input file; it will not be replaced");
        if (!names.insert(path.filename().string()).second)
            throw Failure(
                path.string() + ": another input has the same name " + path.filename().string());
    }

    OutputFile output(archive);
    Writer writer(archive_write_new());
    if (!writer)
        throw std::bad_alloc();
    if (archive_write_set_format_7zip(writer.get()) != ARCHIVE_OK
        || archive_write_set_format_option(writer.get(), "7zip", "compression", MethodName(method))
            != ARCHIVE_OK)
        ThrowArchiveError(archive, writer.get());
    if (method != SevenZipMethod::Store
        && archive_write_set_format_option(
               writer.get(), "7zip", "compression-level", std::to_string(level).c_str())
            != ARCHIVE_OK)
        ThrowArchiveError(archive, writer.get());
    Sink sink { &output, {} };
    // No padding after the archive: libarchive pads the last block of a callback-written archive
    // unless told otherwise.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open2(writer.get(), &sink, nullptr, WriteToSink, nullptr, nullptr)
        != ARCHIVE_OK)
        ThrowWriteError(archive, writer.get(), sink);
    for (auto& file : files)
        AddEntry(writer.get(), archive, sink, file);
    // The 7z writer packs everything into a spool file and writes the archive here.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        ThrowWriteError(archive, writer.get(), sink);
    output.Commit();
}

void TestSevenZip(const std::filesystem::path& archive)
{
    const InputFile file(archive);
    const Reader reader = OpenSevenZip(file);
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            ThrowArchiveError(archive, reader.get());
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset))
            == ARCHIVE_OK) { }
        if (read != ARCHIVE_EOF)
            ThrowArchiveError(archive, reader.get());
    }
}

void ExtractSevenZip(const std::filesystem::path& archive, const std::filesystem::path& folder)
{
    // Reading the whole archive first means a damaged one writes no file at all.
    TestSevenZip(archive);

    const InputFile file(archive);
    const Reader reader = OpenSevenZip(file);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        ThrowSystemError(folder, error.value());
    // The disk writer resolves entry names against the current folder, and only there do its
    // checks for ".." and symbolic links mean "inside the folder".
    if (::chdir(folder.c_str()) != 0)
        ThrowSystemError(folder, errno);

    Writer disk(archive_write_disk_new());
    if (!disk)
        throw std::bad_alloc();
    archive_write_disk_set_options(disk.get(),
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_SECURE_NODOTDOT
            | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            ThrowArchiveError(archive, reader.get());
        const char* pathname = archive_entry_pathname(entry);
        const std::filesystem::path name
            = pathname != nullptr ? pathname : "(entry without a name)";
        // With NO_OVERWRITE the disk writer skips an existing file without a word; say it.
        struct stat existing { };
        if (archive_entry_filetype(entry) != AE_IFDIR && ::lstat(name.c_str(), &existing) == 0)
            throw Failure(name.string() + ": already exists; it is not replaced");
        if (archive_write_header(disk.get(), entry) != ARCHIVE_OK)
            ThrowArchiveError(name, disk.get());
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        int read = ARCHIVE_OK;
        while (
            (read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            if (archive_write_data_block(disk.get(), block, size, offset) != ARCHIVE_OK)
                ThrowArchiveError(name, disk.get());
        }
        if (read != ARCHIVE_EOF)
            ThrowArchiveError(archive, reader.get());
        if (archive_write_finish_entry(disk.get()) != ARCHIVE_OK)
            ThrowArchiveError(name, disk.get());
    }
    if (archive_write_close(disk.get()) != ARCHIVE_OK)
        ThrowArchiveError(folder, disk.get());
}

void RunSevenZip(
    char mode, std::span<const std::filesystem::path> files, SevenZipMethod method, int level)
{
    const auto& archive = files.front();
    switch (mode) {
    case 'a':
        WriteSevenZip(archive, files.subspan(1), method, level);
        break;
    case 't':
        TestSevenZip(archive);
        break;
    case 'x':
        ExtractSevenZip(archive, files.size() > 1 ? files[1] : ".");
        break;
    }
}

} // namespace dctlab::archivers
