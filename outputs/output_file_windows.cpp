// output_file_windows.cpp -- the rules of output_file.h on Windows: a temporary made with CREATE_NEW in
// the target's folder and moved over the target with MoveFileExW, standard output in binary, a console
// refused, a pipe or a device written straight into, a file with other hard links written into at the
// end. Paths are UTF-8 here and UTF-16 for Windows. The temporaries' names live in a fixed table, so that
// the console's ending events (another thread) can delete them without allocating; each is opened with
// FILE_SHARE_DELETE, so that it can be deleted while it is still open.
#include "output_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wide_text.h"

namespace {

constexpr int slot_count = 4;
constexpr size_t most_path = 4096;   // UTF-16 units, the terminating zero too
wchar_t temporaries[slot_count][most_path];
volatile LONG slot_used[slot_count];

struct Target {
    bool straight = false;          // written into, never moved over
    bool standard_output = false;   // the program's own standard output, whatever its name
    bool copy_in = false;           // an existing file written into at the end, not moved over
    DWORD attributes = 0;           // an existing file's (hidden, system...): the new one takes them
    std::string final_path;
};

// A file's identity: its volume and its number on it.
struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId& other) const {
        return volume == other.volume && high == other.high && low == other.low;
    }
};

// The reason as the Linux programs word the same failure, or Windows's own words.
std::string reason(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return "No such file or directory";
    case ERROR_ACCESS_DENIED:
        return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "No space left on device";
    case ERROR_WRITE_PROTECT:
        return "Read-only file system";
    case ERROR_FILENAME_EXCED_RANGE:
        return "File name too long";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "it is in use by another program";
    case ERROR_SUCCESS:
        return "write error";
    default:
        break;
    }
    wchar_t* text = nullptr;
    DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                      FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words;
    if (length && text) words.assign(text, length);
    if (text) LocalFree(text);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L'.'))
        words.pop_back();
    return words.empty() ? "Windows error " + std::to_string(error) : utf8(words);
}

// A write through the C library: the error it left, in the same words.
std::string stream_reason() {
    int error = errno;
    if (error == ENOSPC) return reason(ERROR_DISK_FULL);
    return error ? std::strerror(error) : "write error";
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The folder a path names its file in, and how a name in it is written: "dir\" + name, "C:" + name.
std::string folder_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}
std::wstring in_folder(const std::string& folder, const std::wstring& name) {
    std::wstring path = wide(folder);
    if (!path.empty() && path.back() != L':' && !is_separator(char(path.back()))) path += L'\\';
    return path + name;
}

bool console_handle(HANDLE handle) {
    DWORD mode;
    return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

// CON, CONOUT$ or CONIN$, in any case, in any folder, with any extension: Windows's names of the
// console. Known by name too, since not every system answers GetConsoleMode for a handle opened by one.
bool console_name(const std::string& path) {
    size_t slash = path.find_last_of("/\\:");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name == "CON" || name == "CONOUT$" || name == "CONIN$";
}

// Opened to look at, not to write: folders too, links followed unless asked.
HANDLE open_to_look(const std::wstring& path, DWORD flags = 0) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool id_of(HANDLE handle, FileId& id, BY_HANDLE_FILE_INFORMATION* info_out = nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetFileInformationByHandle(handle, &info))
        return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    if (info_out) *info_out = info;
    return true;
}

bool id_of_path(const std::string& path, FileId& id) {
    HANDLE handle = open_to_look(wide(path));
    bool known = id_of(handle, id);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return known;
}

// Standard output's identity, when it is a file or a pipe that has one.
bool is_standard_output(const FileId& id) {
    FileId out;
    return id_of(GetStdHandle(STD_OUTPUT_HANDLE), out) && out == id;
}

// Where and how a target is written; empty when it can be, otherwise why not.
std::string find_target(const std::string& path, Target& target) {
    if (path.empty()) return "no file name";
    target = Target{};
    target.final_path = path;
    FileId id;
    if (path == "-" || (id_of_path(path, id) && is_standard_output(id))) {
        target.straight = true;
        target.standard_output = true;
        return console_handle(GetStdHandle(STD_OUTPUT_HANDLE)) ? "standard output is a console" : "";
    }
    std::wstring name = wide(path);
    HANDLE link = open_to_look(name, FILE_FLAG_OPEN_REPARSE_POINT);
    if (link == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A new file; its folder is checked when its temporary is made.
        if (error == ERROR_FILE_NOT_FOUND) return "";
        return reason(error);
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool known = id_of(link, id, &info);
    DWORD type = GetFileType(link);
    CloseHandle(link);
    if (!known && type == FILE_TYPE_DISK) return reason(GetLastError());
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A symbolic link stays: what it points to is written, in that file's folder. A link to nothing
        // would make a file in a place nobody named.
        HANDLE pointed = open_to_look(name);
        if (pointed == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "it is a symbolic link to nothing"
                                                                                  : reason(error);
        }
        wchar_t final_path[most_path];
        DWORD length = GetFinalPathNameByHandleW(pointed, final_path, DWORD(most_path), FILE_NAME_NORMALIZED);
        known = id_of(pointed, id, &info);
        type = GetFileType(pointed);
        CloseHandle(pointed);
        if (length == 0 || length >= most_path) return reason(length ? ERROR_FILENAME_EXCED_RANGE : GetLastError());
        if (!known) return reason(GetLastError());
        target.final_path = utf8(final_path);
    }
    if (type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is a folder";
    if (type != FILE_TYPE_DISK) {
        // A pipe or a device (NUL); a console, as a picture's bytes are no text to show, is refused. Opened
        // to write alone: CON opened to read and write is neither of its two halves.
        HANDLE device = CreateFileW(wide(target.final_path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        bool console = (type == FILE_TYPE_CHAR && console_name(target.final_path)) ||
                       (device != INVALID_HANDLE_VALUE && console_handle(device));
        if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
        if (console) return "it is a console";
        target.straight = true;
        return "";
    }
    // Refused as cp refuses a file it may not write, though a move could replace it.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return reason(ERROR_ACCESS_DENIED);
    HANDLE writable = CreateFileW(wide(target.final_path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    if (writable == INVALID_HANDLE_VALUE) return reason(GetLastError());
    CloseHandle(writable);
    target.attributes = info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    // A move would part the file from its other names: it is written into instead, as cp writes it.
    target.copy_in = info.nNumberOfLinks > 1;
    return "";
}

void release_slot(int slot) {
    if (slot >= 0) InterlockedExchange(&slot_used[slot], 0);
}

// Six letters or digits that differ from call to call and from process to process.
std::wstring random_suffix() {
    static unsigned counter = 0;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t mixed = uint64_t(now.QuadPart) ^ uint64_t(GetCurrentProcessId()) << 32 ^ uint64_t(++counter) * 0x9E3779B97F4A7C15u;
    mixed ^= mixed >> 29;
    mixed *= 0xBF58476D1CE4E5B9u;
    mixed ^= mixed >> 32;
    const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring suffix;
    for (int i = 0; i < 6; ++i, mixed /= 36) suffix += letters[mixed % 36];
    return suffix;
}

// Makes a temporary in the folder with CREATE_NEW, which never opens an existing name, and notes it in
// a free slot once it exists. INVALID_HANDLE_VALUE on failure, error saying why.
HANDLE make_temporary_in(const std::string& folder, const char* kind, int& slot, DWORD& error) {
    slot = -1;
    int free_slot = -1;
    for (int i = 0; i < slot_count && free_slot < 0; ++i)
        if (!slot_used[i]) free_slot = i;
    if (free_slot < 0) {
        error = ERROR_TOO_MANY_OPEN_FILES;
        return INVALID_HANDLE_VALUE;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = in_folder(folder, L".velorium-" + wide(kind) + L"-" + random_suffix());
        if (name.size() >= most_path) {
            error = ERROR_FILENAME_EXCED_RANGE;
            return INVALID_HANDLE_VALUE;
        }
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return INVALID_HANDLE_VALUE;
        }
        std::memcpy(temporaries[free_slot], name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        InterlockedExchange(&slot_used[free_slot], 1);
        slot = free_slot;
        return file;
    }
    return INVALID_HANDLE_VALUE;
}

// A stream over the handle, in binary; it owns the handle from then on. Null on failure (handle closed).
// Never on the number of a standard stream that was closed at the start, which the C library's stdout or
// stderr would then write into.
FILE* stream_of(HANDLE handle) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    int held[3], held_count = 0;
    while (fd >= 0 && fd <= 2 && held_count < 3) {
        held[held_count++] = fd;
        fd = _dup(fd);   // its own handle: the one below it can go
    }
    for (int i = 0; i < held_count; ++i) _close(held[i]);
    if (fd < 0) return nullptr;
    FILE* stream = _fdopen(fd, "wb");
    if (!stream) _close(fd);
    return stream;
}

// Writes the finished temporary's bytes into the target: it stays the same file, with all its names.
DWORD copy_into(const wchar_t* from_path, const std::string& path) {
    HANDLE from = CreateFileW(from_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (from == INVALID_HANDLE_VALUE) return GetLastError();
    HANDLE to = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    if (to == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        CloseHandle(from);
        return error;
    }
    static char buffer[65536];
    DWORD error = 0;
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(from, buffer, sizeof buffer, &got, nullptr)) {
            error = GetLastError();
            break;
        }
        if (got == 0) break;
        if (!WriteFile(to, buffer, got, &put, nullptr) || put != got) {
            error = put != got && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
            break;
        }
    }
    if (!error && !SetEndOfFile(to)) error = GetLastError();
    if (!CloseHandle(to) && !error) error = GetLastError();
    CloseHandle(from);
    return error;
}

// A finished file that could be put in place in no way: it stays whole under its temporary name.
std::string kept_as(OutputFile& output, DWORD error) {
    std::string message = reason(error) + "; the finished file is kept as " + quoted(utf8(temporaries[output.slot]));
    release_slot(output.slot);
    output.slot = -1;
    return message;
}

// Flushes and closes the stream: false (error set) when a byte of it was not written.
bool close_stream(OutputFile& output, std::string& error) {
    errno = 0;
    bool written = std::fflush(output.stream) == 0 && !std::ferror(output.stream);
    if (!written) error = stream_reason();
    errno = 0;
    if (std::fclose(output.stream) != 0 && written) {
        written = false;
        error = stream_reason();
    }
    output.stream = nullptr;
    return written;
}

}  // namespace

std::string check_output(const std::string& path) {
    Target target;
    std::string problem = find_target(path, target);
    if (!problem.empty() || target.straight) return problem;
    int slot;
    DWORD error = 0;
    HANDLE file = make_temporary_in(folder_of(target.final_path), "check", slot, error);
    if (file == INVALID_HANDLE_VALUE) return reason(error);
    CloseHandle(file);
    DeleteFileW(temporaries[slot]);
    release_slot(slot);
    return "";
}

std::string open_output(OutputFile& output, const std::string& path, const char* kind) {
    output = OutputFile{};
    Target target;
    std::string problem = find_target(path, target);
    if (!problem.empty()) return problem;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    if (target.standard_output) {
        // A handle of its own: closing it leaves standard output open.
        if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(), &file, 0,
                             FALSE, DUPLICATE_SAME_ACCESS))
            return reason(GetLastError());
    } else if (target.straight) {
        file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
        error = GetLastError();
    } else {
        file = make_temporary_in(folder_of(target.final_path), kind, output.slot, error);
    }
    if (file == INVALID_HANDLE_VALUE) return reason(error);
    output.stream = stream_of(file);
    if (!output.stream) {
        abandon_output(output);
        return stream_reason();
    }
    output.straight = target.straight;
    output.copy_in = target.copy_in;
    output.final_path = target.final_path;
    if (target.attributes && output.slot >= 0) SetFileAttributesW(temporaries[output.slot], target.attributes);
    return "";
}

std::string finish_output(OutputFile& output) {
    if (!output.stream) return "Bad file descriptor";
    std::string problem;
    bool written = close_stream(output, problem);
    if (!written || output.slot < 0) {
        // Straight into the target, or nothing to place: closing is the end.
        if (!written) abandon_output(output);
        return problem;
    }
    // A move refused at the end (the file opened by another program meanwhile, a folder that lets us
    // write no names) falls back on writing into the existing target; where neither can be done the
    // finished file is kept.
    DWORD refusal = 0;
    if (!output.copy_in) {
        if (MoveFileExW(temporaries[output.slot], wide(output.final_path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            release_slot(output.slot);
            output.slot = -1;
            return "";
        }
        refusal = GetLastError();
    }
    bool refused = refusal == ERROR_ACCESS_DENIED || refusal == ERROR_SHARING_VIOLATION ||
                   refusal == ERROR_WRITE_PROTECT;
    DWORD attributes = GetFileAttributesW(wide(output.final_path).c_str());
    bool existing = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    DWORD copy_error = output.copy_in || (refused && existing) ? copy_into(temporaries[output.slot], output.final_path)
                                                               : refusal;
    if (!copy_error) {
        DeleteFileW(temporaries[output.slot]);
        release_slot(output.slot);
        output.slot = -1;
        return "";
    }
    if (copy_error == refusal && !refused) {
        abandon_output(output);
        return reason(refusal);
    }
    return kept_as(output, copy_error);
}

void abandon_output(OutputFile& output) {
    if (output.stream) std::fclose(output.stream);
    output.stream = nullptr;
    if (output.slot >= 0) {
        DeleteFileW(temporaries[output.slot]);
        release_slot(output.slot);
    }
    output.slot = -1;
}

// From any thread: a temporary still open goes when its handle closes (FILE_SHARE_DELETE).
void abandon_all_outputs() {
    for (int i = 0; i < slot_count; ++i)
        if (InterlockedExchange(&slot_used[i], 0)) DeleteFileW(temporaries[i]);
}

bool output_is_standard_output(const std::string& path) {
    FileId id;
    return path == "-" || (id_of_path(path, id) && is_standard_output(id));
}

bool outputs_are_one_file(const std::string& a, const std::string& b) {
    if (a == b || (output_is_standard_output(a) && output_is_standard_output(b))) return true;
    FileId first, second;
    bool first_exists = id_of_path(a, first), second_exists = id_of_path(b, second);
    if (first_exists || second_exists) return first_exists && second_exists && first == second;
    // Two new files: one when their folders are one folder and their names the same, in any case, as
    // Windows compares names.
    auto name_of = [](const std::string& path) {
        size_t slash = path.find_last_of("/\\:");
        return wide(slash == std::string::npos ? path : path.substr(slash + 1));
    };
    std::wstring name_a = name_of(a), name_b = name_of(b);
    return CompareStringOrdinal(name_a.c_str(), int(name_a.size()), name_b.c_str(), int(name_b.size()), TRUE) ==
               CSTR_EQUAL &&
           id_of_path(folder_of(a), first) && id_of_path(folder_of(b), second) && first == second;
}

std::string open_new_file(OutputFile& output, const std::string& folder, const char* kind) {
    output = OutputFile{};
    DWORD error = 0;
    HANDLE file = make_temporary_in(folder, kind, output.slot, error);
    if (file == INVALID_HANDLE_VALUE) return "cannot write in " + quoted(folder) + ": " + reason(error);
    output.stream = stream_of(file);
    if (!output.stream) {
        std::string problem = stream_reason();
        abandon_output(output);
        return "cannot write in " + quoted(folder) + ": " + problem;
    }
    return "";
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces a file: the first free name takes it.
std::string place_new_file(OutputFile& output, const std::vector<std::string>& names, std::string& placed) {
    std::string temporary = output.slot >= 0 ? utf8(temporaries[output.slot]) : "";
    std::string problem;
    bool written = output.stream && close_stream(output, problem);
    if (!written || names.empty()) {
        abandon_output(output);
        return "cannot write " + quoted(temporary) + ": " + (written ? "every name is taken" : problem);
    }
    for (const std::string& name : names) {
        if (MoveFileExW(temporaries[output.slot], wide(name).c_str(), MOVEFILE_WRITE_THROUGH)) {
            release_slot(output.slot);
            output.slot = -1;
            placed = name;
            return "";
        }
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            abandon_output(output);
            return "cannot write " + quoted(name) + ": " + reason(error);
        }
    }
    abandon_output(output);
    return "cannot write " + quoted(names.front()) + ": every name for this second is taken";
}
