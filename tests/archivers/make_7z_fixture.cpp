// make_7z_fixture: writes 7z archives that our own writer never makes, with entry names chosen
// by the test ("../x", "/abs/x", a symbolic link and a file behind it), through libarchive.
// Usage: make_7z_fixture ARCHIVE ENTRY...   where ENTRY is NAME=TEXT (a file holding TEXT) or
// NAME->TARGET (a symbolic link to TARGET).
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("Usage: make_7z_fixture ARCHIVE NAME=TEXT|NAME->TARGET...\n", stderr);
        return 2;
    }
    archive* writer = archive_write_new();
    archive_write_set_format_7zip(writer);
    archive_write_set_format_option(writer, "7zip", "compression", "store");
    if (archive_write_open_filename(writer, argv[1]) != ARCHIVE_OK) {
        std::fprintf(stderr, "make_7z_fixture: %s\n", archive_error_string(writer));
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string item = argv[i];
        const auto link = item.find("->");
        const auto equals = item.find('=');
        archive_entry* entry = archive_entry_new();
        std::string text;
        if (link != std::string::npos) {
            archive_entry_set_pathname(entry, item.substr(0, link).c_str());
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.substr(link + 2).c_str());
            archive_entry_set_perm(entry, 0777);
        } else {
            archive_entry_set_pathname(entry, item.substr(0, equals).c_str());
            text = equals == std::string::npos ? "" : item.substr(equals + 1);
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK
            || archive_write_data(writer, text.data(), text.size()) < 0) {
            std::fprintf(stderr, "make_7z_fixture: %s\n", archive_error_string(writer));
            return 1;
        }
        archive_entry_free(entry);
    }
    if (archive_write_close(writer) != ARCHIVE_OK) {
        std::fprintf(stderr, "make_7z_fixture: %s\n", archive_error_string(writer));
        return 1;
    }
    archive_write_free(writer);
    return 0;
}
