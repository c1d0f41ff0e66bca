// app/trace.h: "RayTrace" on a thread of its own, its display and its progress.
#pragma once

#include <FL/Fl_Widget.H>

#include "image/image.h"

void linha_cb(Fl_Widget *, void *);
// FLTK's side of a running trace, on a timer: brings the canvas and the progress bar up to
// date at a bounded rate and ends the trace after its last row.
void appTraceIdle(void *);
// On the trace thread: traces row currentLine with the toggles as they are now; 1 when the
// row is complete (currentLine then advanced), 0 when the trace was stopped or is done.
int appTraceLine();
// Stops a running trace at once (even in the middle of a row or of a gather) and waits for
// its thread: afterwards nothing touches the scene, the image or the random sequence but
// FLTK's thread. The image keeps the rows traced so far (and what the stopped row stored),
// currentLine the number of complete rows, the sequence its place after them. Does nothing
// when no trace runs.
void appStopTrace();
// 1 while a trace thread runs (started and not yet stopped or ended).
int appTraceRunning();
// Draws what the running trace has done: the complete rows, then the stored pixels of the
// row being traced. Only while appTraceRunning().
void appDrawTrace();
// A trace with the gather estimated to take longer than `seconds` shows a draft of the whole
// picture first (60 unless set; 0: always).
void appSetDraftAfter(double seconds);
// A copy of the image as traced so far by the running trace: its complete rows, the others
// black; *rows receives their number. Null when memory fails.
Image *appTraceSnapshot(int *rows);
