// app/camera_line.h: the current view as a CAMERA line on the clipboard and the console.
#pragma once

// "Copiar câmera": does nothing without a scene.
void appCopyCamera();
