// app/picture.h: what the canvas draws (the stored picture's rows, the preview frame) and the
// pixel projection they are drawn in.
#pragma once

// Asks the preview, when it is the idle action, for a new frame on the next idle call.
void appPreviewChanged();
// The preview's idle step: one frame when something changed, then off the idle list until
// the next change.
void appPreviewIdle(void *);
// One preview frame into the back buffer of the current context (the canvas's), the pixel
// projection kept around it; without a scene, an empty canvas.
void appPreviewFrame();
// Clears the canvas and draws image rows 0 .. rows - 1 from the stored bytes.
void appDrawRows(int rows);
// Draws rows from .. height - 1 of a draft of the picture (of the picture's size), dimmed so
// that it is told apart from the exact rows, over what the canvas holds.
struct Image;
void appDrawDraft(const Image *draft, int from);
// Sets the 2-D projection in which one unit is one image pixel (the arguments, the canvas's
// new size, are not used: the image's size rules).
int resize_cb(int width, int height);
// Redraws the finished trace from the stored image; 0, drawing nothing, in preview mode or
// while the trace is not complete.
int repaint_cb();
