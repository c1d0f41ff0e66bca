// app/log.h: the line log the GUI tests read: what a test cannot see on screen (the places of
// the controls, the status text, the commands run, the steps of a trace or a load).
#pragma once

// Appends one line to the file named by BREVAN_TEST_LOG, when set; nothing otherwise. Safe
// from any thread: each line goes out in one write.
void appTestLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
