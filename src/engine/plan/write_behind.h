#pragma once

// Gets a large output's data onto the disk while the conversion is still writing it, so that the
// flush before its rename waits only for the last few megabytes instead of the whole file (a
// 345 MB WAV waited about 0.2 s at the end otherwise). One thread of the process's own flushes
// every watched file each time it has grown by a step; it sleeps while nothing is watched.

// Watches the file open as `fd` (which stays open until forget_write_behind(fd)).
void watch_write_behind(int fd);

// Stops watching `fd`, waiting for a flush of it in progress. Answers the error (an errno value)
// of a flush of it that failed, 0 if none did: that flush took the error from the descriptor, so
// the caller's own flush would not see it again.
int forget_write_behind(int fd) noexcept;
