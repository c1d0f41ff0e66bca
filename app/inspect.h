// app/inspect.h: the pixel inspector.
#pragma once

// A click on the canvas at (ex, ey), canvas coordinates from the top left; 1 when it
// inspected a pixel (only on a finished trace).
int appInspectClick(int ex, int ey);
// "Ver > Inspecionar pixel": opens the inspector's window, which says how to inspect a pixel
// (and whether the canvas shows a finished trace to click on) until one is clicked; an open
// window is only brought up, the pixel it shows kept.
void appOpenInspector();
void appHideInspector();
