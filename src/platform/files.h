#pragma once
// File operations the standard library does not offer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

/// Length of an open file (one of open_stream's too); false when it cannot be asked.
bool file_length(std::FILE* file, long& length);
/// A stream of path, opened as fopen's mode "rb", "wb" or "ab" says, whose reads and writes are
/// read(2) and write(2) of our own: a write interrupted by a signal (EINTR) or refused for the
/// moment (EAGAIN) is made again, and the errno of the first read or write that failed is kept
/// for stream_error. After a failed read every later one fails alike: a retry of the C library
/// must not read on past the bytes it lost. nullptr, errno set, when path cannot be opened.
/// Opened and closed (fclose) by one thread at a time.
std::FILE* open_stream(const std::string& path, const char* mode);
/// The errno of the first read or write of a stream of open_stream that failed; 0 when none
/// did, or for a stream of another kind.
int stream_error(std::FILE* file);
/// Creates path anew for binary writing with execute permission (0777 less the umask): a new
/// file renamed over whatever had the name (a link is replaced, not followed); nullptr when it
/// cannot be created or put in place, errno set, and then path is as it was.
std::FILE* create_executable(const char* path);
/// Writes what the stream (one of open_stream's too) holds in its buffer to the file and makes
/// the file's data last on the disk (fdatasync), so that a step after it may rely on them across a
/// power cut. A file that cannot be synced (a device, a pipe) counts as synced; false when a step
/// fails.
bool sync_file(std::FILE* file);
/// Makes the names of the folder that holds path last on the disk as they stand (fsync of the
/// folder): a file renamed or made there is found there after a power cut. False when it fails.
bool sync_folder_of(const std::string& path);
/// For tests: observer is called with the descriptor of every file and folder just before it is
/// synced; nullptr ends that.
void set_sync_observer(void (*observer)(int fd));
/// A file written under a temporary name beside the one it replaces, and renamed over it only
/// when whole, so that the old file stays intact until then.
struct Replacement {
  std::string path;             // the file replaced at the end
  std::string temporary;        // the name it is written under meanwhile
  std::FILE* stream = nullptr;  // open for binary writing; null when it could not be created
};
/// The name begin_replacement writes path under: path, ".tmp" and this process's pid, or in a
/// child of start_forked_work its parent's, so that a save it writes goes where its parent's
/// would.
std::string temporary_name(const std::string& path);
/// The number in those names.
long temporary_owner();
/// In a child of start_forked_work: name the temporaries after owner from now on.
void set_temporary_owner(long owner);
/// Creates the temporary for path (a link of that name is not followed); its stream is null
/// when that fails, and then nothing was made and errno says why.
Replacement begin_replacement(const std::string& path);
/// Flushes, syncs and closes the temporary and renames it over path, when written is true, and
/// syncs the folder so that the new file outlasts a power cut (a folder that cannot be synced
/// does not undo the rename); otherwise, or when a step fails, removes it and returns false, path
/// as it was, errno the failed step's (a write's, when written is false after one).
bool finish_replacement(Replacement& file, bool written);
/// Replaces path by content through a temporary file in the same directory, flushed, synced,
/// renamed and the folder synced; on any failure returns false and path is as it was.
bool replace_file_safely(const std::string& path, const std::string& content);
/// replace_file_safely for each (path, content), the folder of them all synced once at the
/// end: whether each was replaced. For files of one folder that are written together.
std::vector<bool> replace_files_safely(
    const std::vector<std::pair<std::string, std::string>>& files);
/// The same without the syncs, for a file written again and again that is only shown: a reader
/// finds the old file or the new one, whole, never a part, but a power cut may lose the new one.
bool replace_file_whole(const std::string& path, const std::string& content);
/// open(2) of path, leaving the file's access time alone where the system allows it (a file read
/// once and then dropped need not have its inode written for that): the descriptor, or -1.
int open_leaving_access_time(const std::string& path, int flags, int mode = 0);
/// A file opened for reading by name, closed with the object.
struct InputFile {
  /// Opens path for reading with open_leaving_access_time.
  explicit InputFile(const std::string& path);
  /// Takes over fd, open on the file, and reads it from its start whatever its offset; when fd
  /// is -1, opens path as above.
  InputFile(const std::string& path, int fd);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  /// Whether it could be opened.
  bool is_open() const { return fd >= 0; }
  /// Reads up to size bytes into buffer: the count, 0 at the end, -1 on an error.
  long read(char* buffer, std::size_t size);
  /// Reads up to size bytes from offset on, whatever the next read's place: the count, 0 at
  /// the end, -1 on an error.
  long read_at(long long from, char* buffer, std::size_t size);

  int fd = -1;
  long long offset = -1;  // where the next read begins in a file taken over; -1: read on
};
/// read(2) of up to size bytes of fd into buffer: the count, 0 at the end, -1 with errno set
/// (EINTR after a signal, EAGAIN from a descriptor that does not wait).
long read_descriptor(int fd, char* buffer, std::size_t size);
/// Makes path the current folder; false, errno set, when that fails.
bool change_folder(const std::string& path);
/// Closes a descriptor handed over by another part of the program.
void close_descriptor(int fd);
/// A second descriptor of the open file fd, closed at an exec; -1 when there is none to have.
int duplicate_descriptor(int fd);
/// Writes content over the file at path, created if missing, in place (write_descriptor): written
/// from its start and then cut to content's length (a device or a pipe is only written). Emptying a
/// file first would make the file system write it to the disk at its close. False when a step
/// fails.
bool rewrite_file(const std::string& path, const std::string& content);
/// Cuts the file at path back to its first length bytes; false when that fails.
bool truncate_file(const std::string& path, long long length);
/// Whether path names a regular file (a link is followed) that this process can read.
bool is_readable_file(const std::string& path);
/// Whether the name is a directory (which opens for reading here, but holds no file's data).
bool is_directory(const std::string& path);
/// Whether the file system that holds the folder of path has no room left for a file to grow
/// (less than a block of 64 KiB free to this process); false when it cannot tell.
bool no_space_left(const std::string& path);
/// The current folder's absolute name, or "." when it cannot be had.
std::string current_folder();
/// Whether the name is a regular file itself (a link is not followed).
bool is_regular_file(const std::string& path);
/// The calendar second path was last written; 0 when it cannot be known.
int64_t file_written_at(const std::string& path);
/// Makes the folder path, which must not exist yet; false with errno's value in error otherwise.
bool make_new_folder(const std::string& path, int& error);
/// Renames the file from to to, in the same file system (nothing is copied); false with errno's
/// value in error otherwise.
bool move_file(const std::string& from, const std::string& to, int& error);
/// Removes the folder path when it is empty.
void remove_empty_folder(const std::string& path);
/// Deletes path when it is a regular file itself; a device, a folder or a link stays.
void remove_if_regular_file(const std::string& path);
/// Whether two names lead to the same file: the same file by identity when both exist, else
/// the same place once made absolute with the links of existing folders followed.
bool same_file(const std::string& a, const std::string& b);
/// Where a name leads, taken once to be compared with many others as same_file compares.
struct FilePlace {
  bool exists = false;            // the file is there (a link followed)
  unsigned long long device = 0;  // its identity, when it is there
  unsigned long long inode = 0;
  unsigned long long links = 0;  // its names (hard links), when it is there
  std::string resolved;  // made absolute with every link followed; "" when that cannot be told
};
/// The place of path, for same_file and path_in_folder.
FilePlace file_place(const std::string& path);
/// The same, folder the current folder's place: costs one look where path is a plain name
/// of the folder and no link.
FilePlace file_place(const std::string& path, const FilePlace& folder);
/// Where a plain name of the folder whose place is folder lies, made absolute.
std::string path_in(const FilePlace& folder, const std::string& name);
/// The names in the current folder (but . and ..), as far as it can be read: with a plain
/// reading of the folder, with no path made for each entry.
std::vector<std::string> names_in_current_folder();
/// Reads the current folder's entries once: each name, and whether the listing shows it a
/// regular file itself (a link, a folder or a name of a kind not told is not). False, nothing
/// kept, when the folder cannot be read or holds more than most entries.
bool list_current_folder(std::unordered_map<std::string, bool>& regular, std::size_t most);
/// The names of folder's entries, . and .. left out, in the order the system lists them; false,
/// none kept, when the folder cannot be read.
bool folder_entries(const std::string& folder, std::vector<std::string>& names);
/// same_file of two places taken before.
bool same_file(const FilePlace& a, const FilePlace& b);
/// path_in_current_folder of a place taken before, folder the current folder's place.
std::string path_in_folder(const FilePlace& place, const FilePlace& folder);
/// Where path leads, as a path relative to the current folder, once made absolute with every
/// link followed (the file's own too when it exists); "" when that is outside the current folder
/// or the current folder itself.
std::string path_in_current_folder(const std::string& path);
/// Whether file is the name of a temporary of name: name, ".tmp" and digits.
bool is_temporary_of(const std::string& file, const std::string& name);
/// Deletes the regular files of the current folder named after one of names, ".tmp" and digits
/// (the temporaries a killed run of this program leaves).
void remove_leftover_temporaries(const std::vector<std::string>& names);
/// Locks the current folder for this process until it ends; false when another process holds
/// the lock for half a second more. A folder where locks are not available counts as locked.
bool lock_current_folder();
/// Opens the null device on each of the standard descriptors 0, 1 and 2 that is closed, so that
/// no file opened later takes their place; false when that fails.
bool open_missing_standard_descriptors();
/// Writes size bytes of data to fd, again after an interruption (EINTR) and, once fd takes more,
/// after a refusal for the moment (EAGAIN): the bytes written, size unless a write failed, and
/// then errno says why.
std::size_t write_descriptor(int fd, const char* data, std::size_t size);
/// Writes the whole of text to the descriptor fd as write_descriptor does; false when a write
/// fails.
bool write_all(int fd, const std::string& text);
/// Makes a new folder of ours alone (mode 0700) named stem, our pid and six unique characters
/// (stem.PID.XXXXXX), in $TMPDIR when that is an absolute path, else in /tmp: its path, or ""
/// and error set to the errno that kept it from being made. The folders of that stem a killed
/// process of ours left there (its pid no process's now) are removed first.
std::string make_private_folder(const std::string& stem, int& error);
/// Removes a folder from make_private_folder with everything in it.
void remove_private_folder(const std::string& path);
/// The path of the program name as the shell would find it on $PATH (a name holding a '/' is
/// taken as it is): an executable regular file, or "" when there is none.
std::string find_program(const std::string& name);
