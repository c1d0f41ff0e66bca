// image/file.h: files as people name them, for every reader and writer of the program.
// An input must be a regular file (links followed) and is opened without ever waiting. An
// output goes where its name points: a regular file, or a name not yet taken, is replaced
// whole through a temporary file in its own folder renamed over it (synced first, and the
// folder after, where asked), a replaced file's permission bits kept (and its owner and group,
// as far as the process may give them); a symbolic link is followed and the file it names
// replaced the same way (the link stays a link); a device or a pipe is written in place, never
// renamed over or removed. Also the folders a path needs, and the reason for every failure in
// the program's Portuguese.
// Nothing here prints: a failure comes back as an errno value or one of the IMG_E codes
// below, which imgFileReason puts in words.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Failures without an errno value of their own (above every errno value).
constexpr int IMG_ENOTREG = 10001;   // exists, but is no regular file (a pipe, a device)
constexpr int IMG_ENOFOLDER = 10002; // the folder to write in does not exist
constexpr int IMG_ENOREADER = 10003; // a pipe that nobody reads, opened without waiting
constexpr int IMG_EDISK = 10004;     // a block device (a disk, a partition): never written
constexpr int IMG_ESOCKET = 10005;   // a socket, which no file function opens
constexpr int IMG_EWRITE = 10006;    // writing failed and the system gave no reason

// The reason for error (an errno value or an IMG_E code) as one short phrase, without the
// file's name or a line end, in ASCII as the console messages are written: "disco cheio",
// "nao e um arquivo comum". An unknown value gives "erro N do sistema (...)".
const char *imgFileReason(int error);

// The same phrase with its accents, in UTF-8, for the window: "não é um arquivo comum".
const char *imgFileReasonUtf8(int error);

// ---- reading

// Opens fileName for binary reading without ever waiting. Only a regular file (links
// followed) is opened at all: a folder gives EISDIR, and a pipe, a device or a socket
// IMG_ENOTREG at once, before any open (opening a pipe would wait for a writer, and opening
// some devices acts). *size, when not null, receives the file's length. Null with errno set
// on failure.
FILE *imgOpenInput(const char *fileName, unsigned long long *size = nullptr);

// ---- writing

// Writes the contents of one output file into an open stream; 1 on success (errno tells a
// failure when it can).
typedef int (*ImgWriteFn)(FILE *file, const void *context);

// How an output is opened (flags, or-ed; 0 for a picture or a flight).
// A file worth something only whole (a part, a checkpoint, a places file): a name that exists
// and is no regular file is refused (IMG_ENOTREG) instead of written in place.
constexpr int IMG_OUTPUT_WHOLE = 1;
// A pipe is opened without waiting for a reader: with none, the open fails at once
// (IMG_ENOREADER). The writes then wait as usual. For the window's thread.
constexpr int IMG_OUTPUT_NO_WAIT = 2;
// On the disk before the output counts as written: the temporary file is synced before the
// rename and the folder after it, so that a power cut or a crash of the machine leaves the
// new file or the earlier one, never a name without its bytes. For files whose loss costs
// work (parts, checkpoints, places); it waits for the disk (some 10 ms a file here), which
// pictures and frames are spared: a frame cut short is found and traced again.
constexpr int IMG_OUTPUT_DURABLE = 8;
// The writer needs a named file it can seek in (a film, written by a library by its name):
// a name written in place gets the contents through a temporary file in the system's
// temporary folder ($TMPDIR, else /tmp), copied into it at the end.
constexpr int IMG_OUTPUT_SEEKABLE = 4;

// One output under way, from imgOutputOpen to imgOutputClose.
struct ImgOutput;

// Opens the way to fileName by the rules above: a temporary file beside the file the name
// (through its links) gives, or that name itself opened in place. Refused at once, with
// errno set and nothing created: a folder (EISDIR), a block device (IMG_EDISK), a socket
// (IMG_ESOCKET), a missing folder (IMG_ENOFOLDER), a name that is no regular file with
// IMG_OUTPUT_WHOLE (IMG_ENOTREG), and whatever the system refuses (EACCES, EROFS, ENOTDIR,
// ENAMETOOLONG, ELOOP, ...). Without IMG_OUTPUT_NO_WAIT, opening a pipe waits for a reader,
// as any program writing into one does. Null on failure.
ImgOutput *imgOutputOpen(const char *fileName, int flags);

// The stream the contents are written into (the temporary file, or the name in place).
FILE *imgOutputStream(ImgOutput *out);

// The name of the temporary file the contents go into, or null when they are written into
// the name in place (what a writer that opens files by name writes, with IMG_OUTPUT_SEEKABLE).
const char *imgOutputTemporary(const ImgOutput *out);

// 1 when the output is written in place (a device or a pipe), 0 when a file is replaced.
int imgOutputInPlace(const ImgOutput *out);

// Ends the output and releases out. With ok 1 the contents are put in place: the temporary
// file flushed and renamed over the file (synced before, and the folder after, with
// IMG_OUTPUT_DURABLE), or in place the stream flushed; returns 1, or 0 with errno set to the first
// failure's reason and nothing left behind (no temporary file; an earlier file as it was). With ok
// 0 the output is dropped the same way and 0 returned. Null returns 0.
int imgOutputClose(ImgOutput *out, int ok);

// 1 when fileName could be written by the rules with flags, checked without writing it (a
// name in place is not even opened: a pipe would take the check for a writer); 0 with errno
// set otherwise. For a check before long work, not instead of the failures of the writing.
int imgOutputCheck(const char *fileName, int flags);

// imgOutputOpen, write, imgOutputClose: 1 when the whole file was written and put in place,
// 0 with errno set otherwise (nothing left behind).
int imgWriteFile(const char *fileName, int flags, ImgWriteFn write, const void *context);

// Removes the regular file that fileName names, through its links (the links stay): what an
// output that is no longer needed leaves. A name that is no regular file, or missing, is left
// alone. 1 on success (nothing to remove included), 0 with errno set.
int imgRemoveOutput(const char *fileName);

// Makes the folders that lead to fileName (the name's own folder and those above it) where
// they are missing, with the permissions of any new folder; 1 on success, 0 with errno set
// (ENOTDIR when a name on the way is a file). made, when not null, receives each folder made
// here, the topmost first (also those made before a failure).
int imgMakeFolders(const char *fileName, std::vector<std::string> *made = nullptr);
