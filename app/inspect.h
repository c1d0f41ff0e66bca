// app/inspect.h: the pixel inspector.
#pragma once

// A click on the canvas at (ex, ey), canvas coordinates from the top left; 1 when it
// inspected a pixel (only on a finished trace).
int appInspectClick(int ex, int ey);
void appHideInspector();
